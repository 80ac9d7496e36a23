// The replies read into values: the four my-account lists, the bill, another
// user's product groups, the own account's levels and membership choices,
// with hostile and short data.
#include <gtest/gtest.h>

#include "foundation/maths/small_helpers.h"
#include "shop/account/shop_records.h"

// The list type decides which place or key each field is read from. Records are split at ';' and
// fields at ',' while the texts are still escaped, so "Sun%3b%20set" stays one name and becomes
// "Sun; set" only afterwards.
TEST(AccountRecords, EachListTypeReadsItsFieldsAndUnescapesItsTexts)
{
    const auto favorites = ReadMyProducts(u"my_favorite", u"p1,Sun%3b%20set,edit;p2,Moon,read_image;");
    ASSERT_EQ(favorites.size(), 2u);
    EXPECT_EQ(favorites[0].id, u"p1");
    EXPECT_EQ(favorites[0].name, u"Sun; set");
    EXPECT_EQ(favorites[0].access, u"edit");
    EXPECT_EQ(favorites[1].access, u"read_image");

    const auto produced = ReadMyProducts(
        u"i_producted", u"p3,kim,Mon%20Oct,A%2cB,not_published,can_be_deleted;p4,kim,t,C,Tue,no");
    // The size is asserted, not just expected, because the lines below index into the list. The
    // second record also shows that the last one needs no closing ';'.
    ASSERT_EQ(produced.size(), 2u);
    EXPECT_EQ(produced[0].owner, u"kim");
    EXPECT_EQ(produced[0].createTime, u"Mon Oct");
    EXPECT_EQ(produced[0].name, u"A,B");
    EXPECT_FALSE(produced[0].published);
    EXPECT_TRUE(produced[0].deletable);
    // The fifth field does double duty: "not_published" clears the flag, while a time such as
    // "Tue" sets it.
    EXPECT_TRUE(produced[1].published);
    EXPECT_FALSE(produced[1].deletable);

    // This list has its own order, with the name in sixth place after the published field. The
    // word "null" is kept as plain text.
    const auto owned = ReadMyProducts(u"i_own", u"p5,ann,c,null,published,N%26M,can_be_deleted");
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0].productor, u"ann");
    EXPECT_EQ(owned[0].lastTradeTime, u"null");
    EXPECT_TRUE(owned[0].published);
    EXPECT_EQ(owned[0].name, u"N&M");
    EXPECT_TRUE(owned[0].deletable);

    // Here the fields are key=value pairs, so they are found by key and not by position: "product"
    // gives the id and "product_name" the name.
    const auto bought =
        ReadMyProducts(u"my_structure", u"product=p6,seller=bo,trade_time=x,product_name=Q%3c;");
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0].id, u"p6");
    EXPECT_EQ(bought[0].seller, u"bo");
    EXPECT_EQ(bought[0].name, u"Q<");

    // An unknown list type gives an empty list even though the record itself is well formed.
    EXPECT_TRUE(ReadMyProducts(u"me", u"p1,a,edit").empty());
}

TEST(AccountRecords, ShortAndEmptyRecordsNeitherShiftNorInventFields)
{
    // An empty owner keeps the later fields in their places; a record cut
    // short leaves the rest empty; a record without an id is dropped.
    const auto produced = ReadMyProducts(u"i_producted", u"p1,,c,Name;;p2;,x,y");
    // The text splits into "p1,,c,Name", an empty record, "p2" and ",x,y"; only the first and
    // third have an id.
    ASSERT_EQ(produced.size(), 2u);
    EXPECT_EQ(produced[0].owner, u"");
    EXPECT_EQ(produced[0].name, u"Name");
    EXPECT_EQ(produced[0].publishTime, u"");
    EXPECT_EQ(produced[1].id, u"p2");
    EXPECT_EQ(produced[1].name, u"");
    // A flag whose field is missing reads as false, so a truncated record never offers deletion.
    EXPECT_FALSE(produced[1].deletable);
    EXPECT_TRUE(ReadMyProducts(u"i_own", u"").empty());
}

TEST(AccountRecords, ANameIsFoundByItsIdWhateverItHolds)
{
    // The first name hides separators, a command word and the other id behind %3b. Unescaping
    // before the split would make a false record "p2,t,can_be_deleted" and spoil the lookup of p2.
    const CString reply(u"p1,kim,c,a%3bdelete_product%3bp2,t,can_be_deleted;p2,kim,c,Other,t,can_be_deleted");
    EXPECT_EQ(FindMyProductName(u"i_producted", reply, u"p1"), u"a;delete_product;p2");
    EXPECT_EQ(FindMyProductName(u"i_producted", reply, u"p2"), u"Other");
    EXPECT_EQ(FindMyProductName(u"i_producted", reply, u"p9"), u"");
    // The id exists in the reply, but the unknown list type yields no records to look through.
    EXPECT_EQ(FindMyProductName(u"me", reply, u"p1"), u"");
}

TEST(AccountRecords, TheBillSplitsBalancesFromTrades)
{
    // The first '/' parts balances from trades, and each side is then split into records of
    // key=value pairs. The slash inside the product name travels as %2f, so it can't be taken for
    // that divider.
    const CBill bill =
        ReadBill(u"currency=USD,money=10.5;currency=CNY,money=3/"
                 u"product=p1,method=ReadStructure,currency=USD,price=2,counter=bo,balance=10.5,"
                 u"money_direction=in,trade_time=t,product_name=A%2fB;");
    ASSERT_EQ(bill.balances.size(), 2u);
    EXPECT_EQ(bill.balances[1].currency, u"CNY");
    EXPECT_EQ(bill.balances[1].money, u"3");
    ASSERT_EQ(bill.trades.size(), 1u);
    EXPECT_EQ(bill.trades[0].method, u"ReadStructure");
    EXPECT_EQ(bill.trades[0].moneyDirection, u"in");
    EXPECT_EQ(bill.trades[0].counter, u"bo");
    EXPECT_EQ(bill.trades[0].productName, u"A/B");

    const CBill empty = ReadBill(u"/");
    EXPECT_TRUE(empty.balances.empty());
    EXPECT_TRUE(empty.trades.empty());
    // Without a '/' there is no trade part, and the list of trades is simply empty.
    EXPECT_EQ(ReadBill(u"currency=USD,money=1").trades.size(), 0u);
}

TEST(AccountRecords, AccountGroupsGiveCellsWithTheirThreeFlags)
{
    // The group a product stands in sets its flags: productor_and_owner sets all three, own sets
    // owner and readStructure, productor and read_structure just their own. b2 stands in two
    // groups, so six entries make five cells, and b2 ends up with productor and readStructure but
    // not owner.
    const CString reply(
        u"OK;name=kim;productor_and_owner=a1:One;productor=b1:Two%2c%20too,b2:Three;"
        u"own=c1:Four;read_structure=d1:Five;productor_and_read_structure_but_not_owner=b2:Three;"
        u"total_count=5;");
    const auto cells = ReadAccountProducts(reply);
    const struct {
        const char16_t* id;
        const char16_t* name;
        bool productor, owner, readStructure;
    } expected[] = {
        {u"a1", u"One", true, true, true},    {u"b1", u"Two, too", true, false, false},
        {u"b2", u"Three", true, false, true}, {u"c1", u"Four", false, true, true},
        {u"d1", u"Five", false, false, true},
    };
    // Equal sizes must be certain before the loop indexes both arrays. Cells are expected in the
    // order in which their ids first appear.
    ASSERT_EQ(cells.size(), std::size(expected));
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].id, expected[i].id) << i;
        EXPECT_EQ(cells[i].name, expected[i].name) << i;
        EXPECT_EQ(cells[i].productor, expected[i].productor) << i;
        EXPECT_EQ(cells[i].owner, expected[i].owner) << i;
        EXPECT_EQ(cells[i].readStructure, expected[i].readStructure) << i;
    }
    // Both the word "null" and an empty value stand for a group without products.
    EXPECT_TRUE(ReadAccountProducts(u"name=kim;productor=null;own=;").empty());
}

TEST(ShopRecords, TheLevelIsClampedAndShortListsGiveEmptyEntries)
{
    // Levels are held within 0 to 2, and a missing key counts as 0. The last value doesn't fit in
    // 32 bits and must still end at 2 instead of wrapping round.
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
    // Indexes count from 0, and a value without commas is a list of one. An index past the end or
    // below 0, an empty value and a missing key all give the empty text, so callers need no range
    // check of their own.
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

TEST(ShopRecords, AVipChoiceCarriesTheValuesOfItsLevelEscaped)
{
    // The comma lists hold one value per level, starting at level 0. The price isn't in such a
    // list: level 1 takes vip_price and level 2 super_vip_price, while service_charge is the same
    // for both.
    const CString reply(u"OK;service_charge=0.1;vip_price=9.9;super_vip_price=29.9;space_size=100,500,2000;"
                        u"service_charge_discount=1,0.8,0.5;max_read_structure_price=10,100,1000;"
                        u"max_edit_price=20,200,2000;vip_level=0;");
    // Each call starts from a fresh text, so nothing from an earlier result can carry over into
    // the next.
    auto vip = [](const CString& from, int level, const char16_t* action) {
        CString text;
        BuildVipItemText(text, level, CString(action), from);
        return text;
    };
    // Level 1 takes the second entry of each list: 500 from "100,500,2000" and 0.8 from
    // "1,0.8,0.5".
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
    // Level 7 becomes 2. The single space_size entry has no third value, and the price stays empty
    // because super_vip_price is absent; vip_price is not used in its place.
    const CString text = vip(hostile, 7, u"Buy");
    EXPECT_EQ(text, u"name=Super%20VIP,space_size=,service_charge=,service_charge_discount=,"
                    u"max_read_structure_price=,max_edit_price=,price=,action=Buy,level=2");
    // Level -1 becomes 1, not 0, since level 0 isn't a choice on offer. That makes vip_price the
    // source of the price.
    const CString low = vip(hostile, -1, u"Buy");
    CString price;
    // The price has to be escaped again when written: as a bare "1,level=9" it would add a second
    // level field and be cut at the comma. Reading it back gives the whole text, and the real
    // level still closes the item.
    EXPECT_TRUE(GetResponseValue(price, u"price", low));
    EXPECT_EQ(price, u"1,level=9");
    EXPECT_EQ(low.Right(7), u"level=1");
}
