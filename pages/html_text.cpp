/*
 * Turns text into HTML content in one pass, replacing five markup characters by entities and
 * stopping at the first piece that would exceed the limit.
 */
#include "pages/html_text.h"

#include <algorithm>
#include <string>
#include <utility>

CString EscapeHtml(std::u16string_view text, size_t maxLength)
{
    static constexpr std::pair<char16_t, std::u16string_view> kEntities[] = {
        {u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}, {u'"', u"&quot;"}, {u'\'', u"&#39;"},
    };
    std::u16string out;
    out.reserve(std::min(text.size(), maxLength));
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        std::u16string_view piece = text.substr(i, 1);
        for (const auto& [unit, entity] : kEntities) {
            if (unit == c)
                piece = entity;
        }
        // A high surrogate goes with its low surrogate or not at all.
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size();
        if (pair)
            piece = text.substr(i, 2);
        // The limit counts escaped units: "ab&c" with maxLength 6 gives "ab", since "&amp;" would
        // make 7. Nothing after that piece is tried, even if it would fit.
        if (out.size() + piece.size() > maxLength)
            break;
        out += piece;
        if (pair)
            ++i;
    }
    return CString(std::move(out));
}
