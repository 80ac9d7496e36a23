// The list replies read into records: the four my-account lists, the bill
// and another user's product groups, with hostile and short data.
#include <gtest/gtest.h>

#include "shop/pages/account_records.h"

// The list type picks the record layout. A favourite is id, name and access word, separated by
// commas, with a semicolon after the record. Splitting comes before unescaping, so the %3b in
// "Sun%3b%20set" ends up as a semicolon inside the name and does not start a new record.
TEST(AccountRecords, EachListTypeReadsItsFieldsAndUnescapesItsTexts)
{
    const auto favorites = ReadMyProducts(u"my_favorite", u"p1,Sun%3b%20set,edit;p2,Moon,read_image;");
    ASSERT_EQ(favorites.size(), 2u);
    EXPECT_EQ(favorites[0].id, u"p1");
    EXPECT_EQ(favorites[0].name, u"Sun; set");
    EXPECT_EQ(favorites[0].access, u"edit");
    EXPECT_EQ(favorites[1].access, u"read_image");

    // The order here is id, owner, create time, name, publish time and delete word. The publish
    // field "not_published" clears the published flag while "Tue" sets it, and "no" is not the
    // word "can_be_deleted", so the second record may not be deleted.
    const auto produced = ReadMyProducts(
        u"i_producted", u"p3,kim,Mon%20Oct,A%2cB,not_published,can_be_deleted;p4,kim,t,C,Tue,no");
    ASSERT_EQ(produced.size(), 2u);
    EXPECT_EQ(produced[0].owner, u"kim");
    EXPECT_EQ(produced[0].createTime, u"Mon Oct");
    EXPECT_EQ(produced[0].name, u"A,B");
    EXPECT_FALSE(produced[0].published);
    EXPECT_TRUE(produced[0].deletable);
    EXPECT_TRUE(produced[1].published);
    EXPECT_FALSE(produced[1].deletable);

    // An owned record has the author second and the last trade time fourth. The reader hands on
    // the server's "null" as it came; turning it into words for the user is left to the page.
    const auto owned = ReadMyProducts(u"i_own", u"p5,ann,c,null,published,N%26M,can_be_deleted");
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0].productor, u"ann");
    EXPECT_EQ(owned[0].lastTradeTime, u"null");
    EXPECT_TRUE(owned[0].published);
    EXPECT_EQ(owned[0].name, u"N&M");
    EXPECT_TRUE(owned[0].deletable);

    // This list names its fields as key=value pairs instead of going by position. The semicolon
    // after the last pair must not add an empty second record.
    const auto bought =
        ReadMyProducts(u"my_structure", u"product=p6,seller=bo,trade_time=x,product_name=Q%3c;");
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0].id, u"p6");
    EXPECT_EQ(bought[0].seller, u"bo");
    EXPECT_EQ(bought[0].name, u"Q<");

    // "me" is the user's own profile and not a list, so even a well-formed record yields nothing
    // under that type.
    EXPECT_TRUE(ReadMyProducts(u"me", u"p1,a,edit").empty());
}

TEST(AccountRecords, ShortAndEmptyRecordsNeitherShiftNorInventFields)
{
    // An empty owner keeps the later fields in their places; a record cut
    // short leaves the rest empty; a record without an id is dropped.
    const auto produced = ReadMyProducts(u"i_producted", u"p1,,c,Name;;p2;,x,y");
    // The semicolons cut the reply into four pieces: "p1,,c,Name", an empty one, "p2" and ",x,y".
    // The second and the last have no id, which leaves two.
    ASSERT_EQ(produced.size(), 2u);
    EXPECT_EQ(produced[0].owner, u"");
    EXPECT_EQ(produced[0].name, u"Name");
    EXPECT_EQ(produced[0].publishTime, u"");
    EXPECT_EQ(produced[1].id, u"p2");
    EXPECT_EQ(produced[1].name, u"");
    EXPECT_FALSE(produced[1].deletable);
    EXPECT_TRUE(ReadMyProducts(u"i_own", u"").empty());
}

TEST(AccountRecords, ANameIsFoundByItsIdWhateverItHolds)
{
    // Unescaped, the first name reads "a;delete_product;p2". A search through unescaped text would
    // meet a false record break and the id p2 inside it, so the lookup has to split the raw reply
    // first.
    const CString reply(u"p1,kim,c,a%3bdelete_product%3bp2,t,can_be_deleted;p2,kim,c,Other,t,can_be_deleted");
    EXPECT_EQ(FindMyProductName(u"i_producted", reply, u"p1"), u"a;delete_product;p2");
    EXPECT_EQ(FindMyProductName(u"i_producted", reply, u"p2"), u"Other");
    // An unknown id and a type that is not a list both answer with an empty name, the same as a
    // product whose name is empty.
    EXPECT_EQ(FindMyProductName(u"i_producted", reply, u"p9"), u"");
    EXPECT_EQ(FindMyProductName(u"me", reply, u"p1"), u"");
}

TEST(AccountRecords, TheBillSplitsBalancesFromTrades)
{
    // The first plain slash parts the balances from the trades. The slash in the product name
    // travels as %2f, so it cannot be taken for that separator.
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

    // A lone slash has two empty halves, and neither may turn into a blank record.
    const CBill empty = ReadBill(u"/");
    EXPECT_TRUE(empty.balances.empty());
    EXPECT_TRUE(empty.trades.empty());
    EXPECT_EQ(ReadBill(u"currency=USD,money=1").trades.size(), 0u);
}

TEST(AccountRecords, AccountGroupsGiveCellsWithTheirThreeFlags)
{
    // The product b2 stands in two groups, so six entries must give five cells, with the flags of
    // both groups joined in the one cell.
    const CString reply(
        u"OK;name=kim;productor_and_owner=a1:One;productor=b1:Two%2c%20too,b2:Three;"
        u"own=c1:Four;read_structure=d1:Five;productor_and_read_structure_but_not_owner=b2:Three;"
        u"total_count=5;");
    const auto cells = ReadAccountProducts(reply);
    // The cells keep the order in which their ids first appear. Ownership brings the right to read
    // the structure: a1 and c1 have that flag although no read_structure group names them.
    const struct {
        const char16_t* id;
        const char16_t* name;
        bool productor, owner, readStructure;
    } expected[] = {
        {u"a1", u"One", true, true, true},    {u"b1", u"Two, too", true, false, false},
        {u"b2", u"Three", true, false, true}, {u"c1", u"Four", false, true, true},
        {u"d1", u"Five", false, false, true},
    };
    // This has to be an ASSERT, because the loop below indexes the expected table by the cell
    // count.
    ASSERT_EQ(cells.size(), std::size(expected));
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].id, expected[i].id) << i;
        EXPECT_EQ(cells[i].name, expected[i].name) << i;
        EXPECT_EQ(cells[i].productor, expected[i].productor) << i;
        EXPECT_EQ(cells[i].owner, expected[i].owner) << i;
        EXPECT_EQ(cells[i].readStructure, expected[i].readStructure) << i;
    }
    // A group holding the word "null" and a group with no text both count as having no products.
    EXPECT_TRUE(ReadAccountProducts(u"name=kim;productor=null;own=;").empty());
}
