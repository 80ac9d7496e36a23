// The texts the page bodies compute from the server's replies. See
// body_texts.h.
#include "shop/pages/body_texts.h"

#include <algorithm>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"
#include "shop/pages/shop_page.h"

CString ReadReplyValue(const CString& reply, const char16_t* key, const char16_t* extra)
{
    CString value;
    GetResponseValue(value, CString(key), reply, extra);
    return value;
}

void FormatPrice(CString& text)
{
    double value = 0.0;
    if (ScanText(text.GetString(), u"%lf", &value) != 1)
        value = 0.0;
    text = FormatText(u"%0.2f", value);
}

EPriceCheck CheckPrice(const CString& text)
{
    bool digit = false;
    for (int i = 0; i < text.GetLength(); ++i)
        digit = digit || (text[i] >= u'0' && text[i] <= u'9');
    if (!digit || !IsNumber(text))
        return EPriceCheck::kInvalid;
    double value = 0.0;
    if (ScanText(text.GetString(), u"%lf", &value) != 1)
        return EPriceCheck::kInvalid;
    if (value > kMaxPrice)
        return EPriceCheck::kTooExpensive;
    if (value < 0.0)
        return EPriceCheck::kNegative;
    return EPriceCheck::kValid;
}

const char16_t* PriceCheckMessage(EPriceCheck check)
{
    switch (check) {
    case EPriceCheck::kInvalid:
        return u"Invalid price!";
    case EPriceCheck::kTooExpensive:
        return u"Too expensive!";
    case EPriceCheck::kNegative:
        return u"Price can not be negative!";
    case EPriceCheck::kValid:
        break;
    }
    return nullptr;
}

int ReadVipLevel(const CString& reply)
{
    int level = 0;
    GetVipLevel(level, reply);
    return std::clamp(level, 0, kMaxVipLevel);
}

CString ReadListEntry(const CString& reply, const CString& key, int index)
{
    CString list;
    if (index < 0 || !GetResponseValue(list, key, reply, u","))
        return CString();
    int start = 0;
    for (int n = 0; n < index; ++n) {
        start = list.Find(u',', start);
        if (start < 0)
            return CString();
        ++start;
    }
    const int end = list.Find(u',', start);
    return end < 0 ? list.Mid(start) : list.Mid(start, end - start);
}

namespace {

// A value of the choice's text: escaped, so that no "," or "=" of the
// server's splits the text that the choice reports.
CString Escaped(const CString& text)
{
    CString escaped = text;
    EscapeText(escaped);
    return escaped;
}

CString EscapedValue(const CString& reply, const char16_t* key)
{
    return Escaped(ReadReplyValue(reply, key));
}

} // namespace

void BuildVipItemText(CString& text, int32_t level, const CString& action, const CString& reply)
{
    level = std::clamp(level, 1, kMaxVipLevel);
    const bool super = level == 2;
    auto entry = [&](const char16_t* key) { return Escaped(ReadListEntry(reply, CString(key), level)); };
    text = FormatText(u"name=%s,space_size=%s,service_charge=%s,service_charge_discount=%s,"
                      u"max_read_structure_price=%s,max_edit_price=%s,price=%s,action=%s,level=%d",
                      Escaped(CString(super ? u"Super VIP" : u"VIP")), entry(u"space_size"),
                      EscapedValue(reply, u"service_charge"), entry(u"service_charge_discount"),
                      entry(u"max_read_structure_price"), entry(u"max_edit_price"),
                      EscapedValue(reply, super ? u"super_vip_price" : u"vip_price"), Escaped(action), level);
}

CString BillOperationText(const CString& method, bool moneyIn)
{
    if (method == u"BuyVip")
        return CString(u"Buy VIP");
    if (method == u"BuySuperVip")
        return CString(u"Buy Super VIP");
    CString words;
    for (int i = 0; i < method.GetLength(); ++i) {
        const char16_t ch = method[i];
        if (i > 0 && ch >= u'A' && ch <= u'Z') {
            words.AppendChar(u' ');
            words.AppendChar(static_cast<char16_t>(ch + 32));
        } else {
            words.AppendChar(ch);
        }
    }
    if (method != u"Edit" && method != u"ReadStructure")
        return words;
    if (!words.IsEmpty())
        words.SetAt(0, static_cast<char16_t>(words[0] + 32));
    return CString(moneyIn ? u"Sell " : u"Buy ") + words;
}
