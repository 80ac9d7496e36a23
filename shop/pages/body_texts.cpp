// The texts the page bodies compute from the server's replies. See
// body_texts.h.
#include "shop/pages/body_texts.h"

#include <algorithm>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"
#include "shop/pages/shop_page.h"

void FormatPrice(CString& text)
{
    double value = 0.0;
    // Replaces the text in place: "7.5" becomes "7.50", and "abc" becomes "0.00".
    if (ScanText(text.GetString(), u"%lf", &value) != 1)
        value = 0.0;
    text = FormatText(u"%0.2f", value);
}

EPriceCheck CheckPrice(const CString& text)
{
    // Digits are looked for separately so that a lone sign or point is refused whatever IsNumber
    // says of it.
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
    // Minus zero does not compare below zero, so "-0" is not reported as negative.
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
            // Adding 32 turns an ASCII capital into its small letter, which the range test above
            // guarantees it is.
            words.AppendChar(static_cast<char16_t>(ch + 32));
        } else {
            words.AppendChar(ch);
        }
    }
    // Tests the method, since words is already split. "ReadStructure" has become "Read structure"
    // here and ends as "Sell read structure" when money came in.
    if (method != u"Edit" && method != u"ReadStructure")
        return words;
    // Both methods that get here start with a capital, so adding 32 lowers it correctly.
    if (!words.IsEmpty())
        words.SetAt(0, static_cast<char16_t>(words[0] + 32));
    return CString(moneyIn ? u"Sell " : u"Buy ") + words;
}
