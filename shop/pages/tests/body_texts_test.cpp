// The texts the page bodies compute from server replies: prices, the price
// check, the membership level and lists, the choices' value texts and the
// bill's operation words.
#include <gtest/gtest.h>

#include "foundation/maths/small_helpers.h"
#include "shop/pages/body_texts.h"
#include "shop/pages/shop_page.h"

// FormatPrice rewrites its argument in place, so the input is copied into a CString first. What
// follows the leading number is dropped, and a text with no leading number becomes zero.
TEST(BodyTexts, FormatPriceWritesTwoDecimalsOfTheLeadingNumber)
{
    // The last case rounds up, so 2.005 giving 2.00 is not plain cutting: the nearest double to
    // 2.005 lies slightly below it.
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"3", u"3.00"}, {u"2.005", u"2.00"}, {u"-1", u"-1.00"},  {u"12.5abc", u"12.50"},
        {u"", u"0.00"},  {u"abc", u"0.00"},   {u"+7.1", u"7.10"}, {u"1999999999.999", u"2000000000.00"},
    };
    for (const auto& c : cases) {
        CString text(c.in);
        FormatPrice(text);
        EXPECT_EQ(text, c.out) << ToUtf8Std(c.in);
    }
}

TEST(BodyTexts, APriceNeedsADigitAndStaysBetweenZeroAndTheLimit)
{
    // Both ends of the range are allowed: 0 and 2000000000 pass, one hundredth beyond either does
    // not. A sign or a point alone has no digit and is invalid, while ".5" has one and passes.
    const struct {
        const char16_t* text;
        EPriceCheck check;
    } cases[] = {
        {u"0", EPriceCheck::kValid},
        {u"12.50", EPriceCheck::kValid},
        {u"+3", EPriceCheck::kValid},
        {u".5", EPriceCheck::kValid},
        {u"2000000000", EPriceCheck::kValid},
        {u"2000000000.01", EPriceCheck::kTooExpensive},
        {u"99999999999999999999", EPriceCheck::kTooExpensive},
        {u"-0.01", EPriceCheck::kNegative},
        {u"-5", EPriceCheck::kNegative},
        {u"+", EPriceCheck::kInvalid},
        {u"-", EPriceCheck::kInvalid},
        {u".", EPriceCheck::kInvalid},
        {u"", EPriceCheck::kInvalid},
        {u"1.2.3", EPriceCheck::kInvalid},
        {u"1e5", EPriceCheck::kInvalid},
        {u" 5", EPriceCheck::kInvalid},
        {u"5;x", EPriceCheck::kInvalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckPrice(c.text), c.check) << ToUtf8Std(c.text);
    EXPECT_EQ(CString(PriceCheckMessage(EPriceCheck::kInvalid)), u"Invalid price!");
    // A valid price has a null message, not an empty one.
    EXPECT_EQ(PriceCheckMessage(EPriceCheck::kValid), nullptr);
}

TEST(BodyTexts, BillOperationsAreWordsOfTheMethod)
{
    // The direction changes the words for ReadStructure and Edit, where money coming in means a
    // sale. An empty method gives empty words.
    const struct {
        const char16_t* method;
        bool moneyIn;
        const char16_t* words;
    } cases[] = {
        {u"BuyVip", true, u"Buy VIP"},
        {u"BuySuperVip", false, u"Buy Super VIP"},
        {u"ReadStructure", true, u"Sell read structure"},
        {u"ReadStructure", false, u"Buy read structure"},
        {u"Edit", true, u"Sell edit"},
        {u"Edit", false, u"Buy edit"},
        {u"ChargeMoney", true, u"Charge money"},
        {u"Withdraw", false, u"Withdraw"},
        {u"", false, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BillOperationText(c.method, c.moneyIn), c.words) << ToUtf8Std(c.method);
}
