// The texts the page bodies compute from server replies: prices, the price
// check, the membership level and lists, the choices' value texts and the
// bill's operation words.
#include <gtest/gtest.h>

#include "foundation/maths/small_helpers.h"
#include "shop/pages/body_texts.h"
#include "shop/pages/shop_page.h"

TEST(BodyTexts, FormatPriceWritesTwoDecimalsOfTheLeadingNumber)
{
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
    EXPECT_EQ(PriceCheckMessage(EPriceCheck::kValid), nullptr);
}

TEST(BodyTexts, TheLevelIsClampedAndShortListsGiveEmptyEntries)
{
    const struct {
        const char16_t* reply;
        int level;
    } levels[] = {
        {u"name=a;vip_level=1;", 1}, {u"vip_level=2", 2}, {u"vip_level=7", 2},
        {u"vip_level=-1", 0},        {u"name=a", 0},      {u"vip_level=99999999999999", 2},
    };
    for (const auto& c : levels)
        EXPECT_EQ(ReadVipLevel(c.reply), c.level) << ToUtf8Std(c.reply);

    const CString reply(u"OK;space_size=10,20,30;service_charge_discount=0.9;max_edit_price=;vip_level=1;");
    const struct {
        const char16_t* key;
        int index;
        const char16_t* value;
    } entries[] = {
        {u"space_size", 0, u"10"},
        {u"space_size", 2, u"30"},
        {u"space_size", 3, u""},
        {u"space_size", -1, u""},
        {u"service_charge_discount", 0, u"0.9"},
        {u"service_charge_discount", 1, u""},
        {u"max_edit_price", 0, u""},
        {u"missing", 0, u""},
    };
    for (const auto& c : entries)
        EXPECT_EQ(ReadListEntry(reply, c.key, c.index), c.value) << ToUtf8Std(c.key) << c.index;
}

TEST(BodyTexts, AVipChoiceCarriesTheValuesOfItsLevelEscaped)
{
    const CString reply(u"OK;service_charge=0.1;vip_price=9.9;super_vip_price=29.9;space_size=100,500,2000;"
                        u"service_charge_discount=1,0.8,0.5;max_read_structure_price=10,100,1000;"
                        u"max_edit_price=20,200,2000;vip_level=0;");
    auto vip = [](const CString& from, int level, const char16_t* action) {
        CString text;
        BuildVipItemText(text, level, CString(action), from);
        return text;
    };
    EXPECT_EQ(vip(reply, 1, u"Buy"),
              u"name=VIP,space_size=500,service_charge=0.1,service_charge_discount=0.8,"
              u"max_read_structure_price=100,max_edit_price=200,price=9.9,action=Buy,level=1");
    EXPECT_EQ(vip(reply, 2, u"Renew"),
              u"name=Super%20VIP,space_size=2000,service_charge=0.1,service_charge_discount=0.5,"
              u"max_read_structure_price=1000,max_edit_price=2000,price=29.9,action=Renew,level=2");
    // A level outside the choices is clamped; short lists leave their values
    // empty; a server value that unescapes to separators cannot split the
    // text, and reads back as it came.
    const CString hostile(u"OK;vip_price=1%2clevel%3d9;space_size=1;");
    const CString text = vip(hostile, 7, u"Buy");
    EXPECT_EQ(text, u"name=Super%20VIP,space_size=,service_charge=,service_charge_discount=,"
                    u"max_read_structure_price=,max_edit_price=,price=,action=Buy,level=2");
    const CString low = vip(hostile, -1, u"Buy");
    CString price;
    EXPECT_TRUE(GetResponseValue(price, u"price", low));
    EXPECT_EQ(price, u"1,level=9");
    EXPECT_EQ(low.Right(7), u"level=1");
}

TEST(BodyTexts, BillOperationsAreWordsOfTheMethod)
{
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
