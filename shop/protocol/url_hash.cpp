/*
 * Folds a URL's UTF-16 units into a 64-bit value and spells it as 16 hexadecimal digits in a cache
 * file name.
 */
#include "shop/protocol/url_hash.h"

uint64_t UrlHash(const CString& url)
{
    uint64_t h = 0;
    unsigned shift = 0;
    const char16_t* units = url.GetString();
    const int length = url.GetLength();
    for (int i = 0; i < length; ++i) {
        const uint64_t u = units[i];
        const unsigned k = shift % 8;
        uint64_t t = u << (8 * k);
        // At a shift of 56 bits the line above keeps just the unit's low byte, so 0x0100 alone
        // would add nothing.
        if (u >= 256 && k == 7)
            t |= u >> 8;
        shift += u >= 256 ? 2 : 1;
        switch (i % 3) {
        case 0:
            h -= t;
            break;
        case 1:
            h += t;
            break;
        default:
            h ^= t;
            break;
        }
    }
    return h;
}

CString CacheFileName(const CString& url)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    uint64_t h = UrlHash(url);
    // The seventeenth element stays zero and ends the text for Append.
    char16_t hex[17] = {};
    for (int i = 15; i >= 0; --i) {
        hex[i] = kDigits[h & 0xF];
        h >>= 4;
    }
    CString name(u"tmp");
    name.Append(hex);
    name.Append(u".bin");
    return name;
}
