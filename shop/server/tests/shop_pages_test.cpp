// The account pages against a temporary database, read the way the shop's
// client reads them: "OK" and the payload after three characters, fields split
// at ",", "key=value" items found with FindKeyValue and unescaped.
#include "shop/server/shop_pages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "foundation/text/text_utilities.h"
#include "shop/protocol/scrambler.h"
#include "shop/server/shop_database.h"
#include "shop/server/user_credentials.h"

namespace {

// QString already holds UTF-16, so the units are handed over unchanged under another type name.
// The explicit length means that a zero unit inside the text does not cut it short.
CString Wide(const QString& text)
{
    return CString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
}

// The reverse of Wide. This QString constructor makes its own copy of the characters, so the
// result stays valid after the CString is gone.
QString Narrow(const CString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.GetString()), text.GetLength());
}

// The client's response-value lookup: the allowed characters "+-_%." and the
// extra ones; "null" reads as empty. Nullopt when the key is missing.
std::optional<QString> Value(const QString& reply, const char* key, const char16_t* extra = u"")
{
    // Three results must stay apart: nullopt for a key that is not there, an empty text for
    // "null", and the unescaped text otherwise. A comparison with "" therefore fails when the key
    // itself is gone, which is what the tests want to notice.
    CString value;
    const CString allowed = CString(u"+-_%.") + CString(extra);
    if (!FindKeyValue(value, Wide(QLatin1String(key)), Wide(reply), allowed.GetString()))
        return std::nullopt;
    // The comparison comes before the unescaping, so only a literal "null" on the wire reads as
    // empty; it is the raw value that decides.
    if (value == CString(u"null"))
        return QString();
    UnescapeText(value);
    return Narrow(value);
}

// The payload of an accepted reply.
QString Payload(const QString& reply)
{
    // Drops "OK,", and gives an empty text for a bare "OK". The prefix is not looked at: "Error:
    // x" would go on as "or: x", so check the reply first where a refusal is possible.
    return reply.mid(3);
}

// One text with the characters that mean something to SQL (quote, semicolon, comment dashes), to
// the wire format (; , = / %) and to HTML. It is plain ASCII, so fromLatin1 gives exactly these
// characters for the comparisons.
constexpr char kHostile[] = "x'); DROP TABLE users;-- \" ; , = / @ * % <img src=x onerror=alert(1)>";

// Googletest builds a new fixture object for each test, so every test starts from its own database
// file with the same users and products and may change them freely. The totals and amounts
// expected below follow from the data stored in SetUp; a change there has to be carried through to
// the tests.
class ShopPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(database.Open(folder.filePath("shop.sqlite"), error)) << error.toStdString();
        pages = std::make_unique<CShopPages>(database);
        // With a fixed clock, expiry times and the order of publishing depend only on the numbers
        // here and not on when the test runs.
        pages->SetClock(kNow);
        for (const char* name : {"alice_painter", "bob_buyer", "carol_viewer"})
            ASSERT_TRUE(pages->CreateUser(name, "Pass_word1", error)) << error.toStdString();
        // Amounts are kept in cents: bob starts with 100.00 USD. Carol gets no balance and serves
        // as the buyer who cannot pay.
        ASSERT_TRUE(pages->SetBalance("bob_buyer", "USD", 10000));
        // Twenty-five products make one full page of 20 and a second of 5. Product 3 carries the
        // hostile description, and product 2 is the one that is not for sale.
        for (int i = 0; i < 25; ++i) {
            ShopProductRecord record;
            record.id = Id(i);
            record.name = QStringLiteral("Picture %1").arg(i);
            record.discription = i == 3 ? QString::fromLatin1(kHostile) : QStringLiteral("About %1").arg(i);
            record.productor = record.owner = "alice_painter";
            // The remainders fix the filter totals: the even numbers 0 to 24 give 13 "Male" and 12
            // "Female", and the multiples of five give 5 products with two styles and 20 with
            // "Cubism".
            record.sex = i % 2 == 0 ? "Male" : "Female";
            record.style = i % 5 == 0 ? "Cartoon,Realistic" : "Cubism";
            // Creation lies a little over a day before the clock and publishing less than 17
            // minutes before it, so a filter that read the wrong one of the two columns would give
            // another total. Both grow with i, which makes product 24 the newest.
            record.createTime = kNow - 100000 + i;
            record.publishTime = kNow - 1000 + i;
            // In cents: 250 is shown as 2.50 and 5000 as 50.00. The value -100, shown as -1.00,
            // marks a right that is not for sale.
            record.readStructureCents = i == 2 ? -100 : 250;
            record.editCents = i == 2 ? -100 : 5000;
            ASSERT_TRUE(pages->StoreProduct(record));
            ASSERT_TRUE(pages->StoreProductFile(record.id, "lumivor_data", "DOC" + QByteArray::number(i)));
        }
    }

    static QString Id(int i)
    {
        // Pads the number with zeros to the twelve digits of the last group, so Id(3) ends in
        // 000000000003. These ids hold no letters; how letter case is treated is tested with the
        // ids of the publish test.
        return QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QChar(u'0'));
    }

    // Leaves out the user argument for a client that is not logged in. Only the text of the reply
    // comes back; a test that needs loggedInUser calls Answer itself.
    QString Ask(const QString& page, const QMap<QString, QString>& fields, const QString& user = QString())
    {
        return pages->Answer(page, fields, user).text;
    }

    // Every row of every table, to see that a refused request changed nothing.
    QString Dump()
    {
        QString text;
        // A table has to be named here for its changes to be noticed, so a new table belongs in
        // this list.
        for (const char* table : {"users", "balances", "products", "product_files", "rights", "favourites",
                                  "trades", "upload_buffers", "upload_chunks"}) {
            // A table name cannot be a bound parameter in SQL, so it is joined into the statement;
            // the names come only from the fixed list above.
            CShopStatement rows(database, (QByteArray("SELECT * FROM ") + table).constData());
            while (rows.Next()) {
                text += QLatin1String(table) + u':';
                // The bound must stay at or above the widest table's column count, because a
                // change in a later column would not show in the dump.
                for (int c = 0; c < 24; ++c) // past the last column reads as empty
                    text += rows.Text(c) + u'|';
                text += u'\n';
            }
        }
        return text;
    }

    // Seconds since 1970: this is 2027-01-15 08:00:00 UTC, the day that the date filters and the
    // year in the detail page refer to.
    static constexpr int64_t kNow = 1800000000;
    // The order of these members matters. They are destroyed from the last to the first: the pages
    // that use the database go first, then the database, and the folder with its file goes last.
    QTemporaryDir folder;
    CShopDatabase database;
    std::unique_ptr<CShopPages> pages;
};

} // namespace

TEST(ShopCredentials, NameAndPasswordRulesAndTheSaltedHash)
{
    // The pairs of rows pin the limits from both sides. A name of 4 characters passes and one of 3
    // does not; 30 passes and 31 does not. A password of 8 passes and one of 7 does not, and it
    // needs a special character, for which "_" is enough, while a digit is not required. A "~"
    // spoils a password even when "!" is there too.
    struct {
        const char* text;
        bool name, password;
    } cases[] = {
        {"abc", false, false},
        {"abcd", true, false},
        {"abc_DEF_123", true, true},
        {"has space", false, false},
        {"Paint_2024!", false, true},
        {"Pass_word1", true, true},
        {"password1", true, false},
        {"pass~word1!", false, false},
        {"a!aaaaaa", false, true},
        {"a!aaaaa", false, false},
        {"abcdefghijklmnopqrstuvwxyz1234", true, false},
        {"abcdefghijklmnopqrstuvwxyz12345", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUserName(c.text), c.name) << c.text;
        EXPECT_EQ(IsValidPassword(c.text), c.password) << c.text;
    }
    const PasswordHash first = HashPassword("Pass_word1", 1000);
    const PasswordHash second = HashPassword("Pass_word1", 1000);
    EXPECT_NE(first.salt, second.salt) << "each hash has a salt of its own";
    EXPECT_NE(first.hash, second.hash);
    EXPECT_TRUE(VerifyPassword("Pass_word1", first));
    EXPECT_FALSE(VerifyPassword("Pass_word2", first));
    // A default-made record holds no real hash and must match no password, rather than let a login
    // through.
    EXPECT_FALSE(VerifyPassword("Pass_word1", PasswordHash{}));
}

// Failures in a row hold a name's next check and a peer's refusals longer
// and longer; other names are never held, a name's turns are taken one after
// another up to a bound, and a correct password or enough time ends it.
TEST(ShopCredentials, FailedLoginsHoldTheNameAndThePeer)
{
    // The time is handed in with each call, so the test steps through long waits without sleeping.
    CFailedLogins failures;
    const int64_t t = 1000000;
    // Two failures are free, then the hold starts at 250 and doubles: 250, 500, 1000, 2000, 4000.
    // The eighth failure would make 8000 but stays at 4000, the upper bound.
    const int64_t expectedHolds[] = {0, 0, 250, 500, 1000, 2000, 4000, 4000};
    for (const int64_t hold : expectedHolds)
        EXPECT_EQ(failures.Failed("alice_painter", "127.0.0.2", t), hold);
    EXPECT_EQ(failures.Failures("alice_painter"), 8);

    // The name's next checks come one delay apart, until they lie too far ahead.
    int turns = 0;
    // Each call to CheckTime takes a turn: the first lies at least 4000 after t and each next one
    // at least 4000 after the turn before. Parallel guesses at one name thus queue up instead of
    // sharing one wait.
    int64_t previous = t;
    while (const std::optional<int64_t> at = failures.CheckTime("alice_painter", t)) {
        EXPECT_GE(*at, previous + 4000) << "turn " << turns;
        previous = *at;
        ++turns;
        // Ends the loop with a failure if CheckTime never answers nullopt, that is, if the queue
        // of turns had no bound.
        ASSERT_LT(turns, 100);
    }
    EXPECT_GT(turns, 1);
    EXPECT_EQ(failures.CheckTime("bob_buyer", t), t) << "another name is checked at once";
    // This is carol's first failure, so the name alone would give 0; the 4000 comes from the eight
    // earlier failures of the same address. Her second failure, from a new address, is still among
    // the free ones and gives 0.
    EXPECT_EQ(failures.Failed("carol_viewer", "127.0.0.2", t), 4000)
        << "the peer's failures hold its refusals";
    EXPECT_EQ(failures.Failed("carol_viewer", "127.0.0.3", t), 0) << "another peer's are not held";

    failures.Succeeded("alice_painter");
    EXPECT_EQ(failures.CheckTime("alice_painter", t), t);
    EXPECT_EQ(failures.Failed("alice_painter", "127.0.0.4", t), 0) << "counted afresh";
    // Sixteen minutes later in milliseconds. The name used next has not failed before, so the
    // answer shows the count of the address alone.
    const int64_t later = t + 16 * 60 * 1000;
    EXPECT_EQ(failures.Failed("dave_guest", "127.0.0.2", later), 0) << "the peer's failures are forgotten";
}

TEST_F(ShopPagesTest, RegistAndLogin)
{
    // The rows run in order and build on each other: the first creates new_user, the second finds
    // the name taken, and the login rows use the account. Moving a row changes what it tests.
    struct {
        const char* page;
        const char* name;
        const char* password;
        bool accepted;
    } cases[] = {
        {"regist", "new_user", "New_pass1", true},
        {"regist", "new_user", "New_pass1", false}, // exists
        {"regist", "ab", "New_pass1", false},
        {"regist", "bad name", "New_pass1", false},
        {"regist", "other_user", "nospecial1", false},
        {"login", "new_user", "New_pass1", true},
        {"login", "new_user", "New_pass2", false},
        {"login", "nobody_here", "New_pass1", false},
        {"login", "x' OR '1'='1", "x' OR '1'='1", false},
    };
    for (const auto& c : cases) {
        const ShopPageReply reply = pages->Answer(c.page, {{"name", c.name}, {"password", c.password}}, {});
        EXPECT_EQ(reply.text.startsWith("OK"), c.accepted)
            << c.page << " " << c.name << ": " << reply.text.toStdString();
        // A successful registration logs the user in as well, so loggedInUser is set for both
        // pages. On a refusal it must stay empty, or the connection would count as logged in.
        EXPECT_EQ(reply.loggedInUser, c.accepted ? QString(c.name) : QString()) << c.page << " " << c.name;
        if (!c.accepted) {
            EXPECT_TRUE(reply.text.startsWith("Error")) << reply.text.toStdString();
        }
    }
    // The account made by the first row was never given any settings, so these are the defaults of
    // a new user.
    const QString settings = Ask("get_language_and_currency", {}, "new_user");
    EXPECT_EQ(Value(settings, "currency"), "USD");
    EXPECT_EQ(Value(settings, "language"), "en-us");
    EXPECT_TRUE(Ask("get_language_and_currency", {}).startsWith("Error")) << "a page of a user needs one";
}

TEST_F(ShopPagesTest, SearchPagesAndFilters)
{
    // Takes the fields by value and fills in key_only_in_product_name unless a case sets it
    // itself, so the cases need to name only the filter they are about.
    auto search = [&](QMap<QString, QString> fields) {
        if (!fields.contains("key_only_in_product_name"))
            fields.insert("key_only_in_product_name", "0");
        return Ask("search", fields);
    };
    // Two pages of 20; the newest first.
    const QString first = Payload(search({{"page", "0"}}));
    // The payload is the total and then the ids of one page, all parted by commas: "25,id,id,...".
    // The total counts every match, not just those on the page.
    const qsizetype comma = first.indexOf(u',');
    EXPECT_EQ(first.left(comma), "25");
    const QStringList ids = first.mid(comma + 1).split(u',');
    // Fatal, because front() on an empty list is undefined. The second page then has 1 + 5 fields:
    // the total and the 5 products left over from 25.
    ASSERT_EQ(ids.size(), 20);
    EXPECT_EQ(ids.front(), Id(24));
    EXPECT_EQ(Payload(search({{"page", "1"}})).split(u',').size(), 1 + 5);
    EXPECT_EQ(search({{"page", "7"}}), "OK,25,") << "a page past the end is empty";

    struct {
        QMap<QString, QString> fields;
        // The first create_time row is chosen so that it holds the publish times, from 07:43:20 on
        // the 15th, but no creation time, since those start at 04:13:20 UTC on the 14th. The
        // expected 0 thus shows that creation is what gets compared. The 50.00 edit price likewise
        // lies outside 0 to 10.
        int total;
    } cases[] = {
        {{{"discription", "picture 1"}}, 11}, // 1, 10..19
        {{{"discription", "about 4"}, {"key_only_in_product_name", "1"}}, 0},
        {{{"sex", "Male"}}, 13},
        {{{"sex", "Male/*seperater*/Female"}}, 25},
        {{{"style", "Realistic"}}, 5},
        {{{"style", "(user_defined_not_option)Cubism"}}, 20},
        {{{"productor", "alice_painter"}}, 25},
        {{{"productor", "bob_buyer"}}, 0},
        {{{"read_structure_price", "0,-3"}}, 24}, // not for sale is left out
        {{{"edit_price", "0,10"}}, 0},
        {{{"aspect_ratio", "    0.500000,    1.500000"}}, 25},
        {{{"create_time", "2027-01-15 00:00:00,2027-01-15 07:59:59"}}, 0},
        {{{"create_time", "2020-01-01 00:00:00,2030-01-01 00:00:00"}}, 25},
    };
    for (const auto& c : cases) {
        const QString reply = search(c.fields);
        ASSERT_TRUE(reply.startsWith("OK,")) << reply.toStdString();
        // The number before the first comma is compared, not the count of ids, which stops at 20
        // even when 25 products match.
        EXPECT_EQ(Payload(reply).section(u',', 0, 0).toInt(), c.total) << c.fields.first().toStdString();
    }
    // A negative page, a word and a number with an exponent are all refused; none is quietly taken
    // as page 0.
    for (const char* bad : {"-1", "x", "1e3"})
        EXPECT_TRUE(search({{"page", bad}}).startsWith("Error")) << bad;
    // A date that cannot be read is an error. Were the filter dropped instead, the user would get
    // all products as if they matched.
    EXPECT_TRUE(search({{"create_time", "yesterday"}}).startsWith("Error"));
}

TEST_F(ShopPagesTest, ProductRecordsAndDetailsCarryHostileTextsIntact)
{
    const QString reply =
        Ask("product_simple_information", {{"product_id", Id(3) + "," + Id(2) + ",bad-id"}});
    ASSERT_TRUE(reply.startsWith("OK,")) << reply.toStdString();
    // Records are parted by ";", which the description of product 3 also contains. Getting exactly
    // 2 records shows that it was escaped; the malformed id is passed over without spoiling the
    // two good ones, which come in the order asked for.
    const QStringList records = Payload(reply).split(u';', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(Value(records[0], "product_id"), Id(3));
    EXPECT_EQ(Value(records[0], "discription"), QString::fromLatin1(kHostile));
    EXPECT_EQ(Value(records[0], "owner"), "alice_painter");
    EXPECT_EQ(Value(records[0], "read_structure_price"), "2.50");
    EXPECT_EQ(Value(records[1], "read_structure_price"), "-1.00");
    EXPECT_EQ(Value(records[1], "edit_price"), "-1.00");
    EXPECT_TRUE(Ask("product_simple_information", {{"product_id", "nothing"}}).startsWith("Error"));

    // The detail page: flags by who asks; every read counts a click.
    struct {
        // A guest may only look at the image and has no flag set. The owner may edit, set prices
        // and collect, but not buy the own work. Another user may buy and collect. Price changing
        // and buying therefore exclude each other in every row.
        const char* user;
        const char* access;
        const char* modify;
        const char* buy;
        const char* collect;
    } cases[] = {
        {"", "read_image", "false", "false", "false"},
        {"alice_painter", "edit", "true", "false", "true"},
        {"bob_buyer", "read_image", "false", "true", "true"},
    };
    for (const auto& c : cases) {
        const QString detail = Ask("product_detail_information", {{"product_id", Id(3).toLower()}}, c.user);
        ASSERT_TRUE(detail.startsWith("OK")) << detail.toStdString();
        EXPECT_EQ(Value(detail, "product"), Id(3));
        EXPECT_EQ(Value(detail, "discription"), QString::fromLatin1(kHostile));
        EXPECT_EQ(Value(detail, "access"), c.access) << c.user;
        EXPECT_EQ(Value(detail, "modify_read_structure_price"), c.modify) << c.user;
        EXPECT_EQ(Value(detail, "modify_edit_price"), c.modify) << c.user;
        EXPECT_EQ(Value(detail, "buy_read_structure"), c.buy) << c.user;
        EXPECT_EQ(Value(detail, "buy_edit"), c.buy) << c.user;
        EXPECT_EQ(Value(detail, "collect"), c.collect) << c.user;
        EXPECT_EQ(Value(detail, "read_structure_price"), "2.50");
        EXPECT_EQ(Value(detail, "edit_price_currency"), "USD");
        EXPECT_TRUE(Value(detail, "create_time")->endsWith("UTC+0000 2027"))
            << Value(detail, "create_time")->toStdString();
    }
    // The three reads in the loop count, the guest's and the owner's among them, and this fourth
    // read already includes itself.
    EXPECT_EQ(Value(Ask("product_detail_information", {{"product_id", Id(3)}}), "clicks"), "4");
    // The detail page writes a right not for sale as "-1", where the record list above writes
    // "-1.00"; both forms are expected as they stand.
    EXPECT_EQ(Value(Ask("product_detail_information", {{"product_id", Id(2)}}), "read_structure_price"),
              "-1");
}

// Long texts of characters that escape to 8 characters each (once for the
// value, once for the wire): a page of records and a product's details still
// fit in one scrambled reply.
TEST_F(ShopPagesTest, LongTextsStillFitOneScrambledReply)
{
    QStringList ids;
    for (int i = 0; i < 20; ++i) {
        ShopProductRecord record;
        // The first group starts with 1, so these ids cannot collide with the 25 products of the
        // fixture.
        record.id = QStringLiteral("10000000-0000-0000-0000-%1").arg(i, 12, 10, QChar(u'0'));
        record.name = QString(200, QChar(0x20AC));
        // Each record is given 200 + 2000 + 1000 = 3200 such characters. At 8 characters each that
        // would be 25,600 for one record and 512,000 for a page of 20, if all of it were sent.
        record.discription = QString(2000, QChar(0x4E2D));
        record.sex = QString(1000, QChar(0x4E2D));
        record.productor = record.owner = "alice_painter";
        record.publishTime = kNow;
        ASSERT_TRUE(pages->StoreProduct(record));
        ids.append(record.id);
    }
    for (const QString& reply : {Ask("product_simple_information", {{"product_id", ids.join(u',')}}),
                                 Ask("product_detail_information", {{"product_id", ids[0]}})}) {
        ASSERT_TRUE(reply.startsWith("OK")) << reply.left(80).toStdString();
        CString wire = Wide(reply);
        // The reply holds values that are already escaped; this second pass is the one for the
        // wire, and the limit applies to its result. Measuring the reply itself would give too
        // small a length.
        EscapeText(wire);
        EXPECT_LE(wire.GetLength(), kMaxScrambledLength);
    }
}

TEST_F(ShopPagesTest, BuyingMovesMoneyRightsAndOwnership)
{
    const QString before = Dump();
    // Refusals change nothing: not for sale, too poor, the owner's own, unknown.
    EXPECT_TRUE(Ask("buy_read_structure", {{"product", Id(2)}}, "bob_buyer").startsWith("Error"));
    // Carol has no money, alice owns the work, and the last id belongs to no product. The access
    // page calls such an unknown id the user's own, but there is still nothing to buy.
    EXPECT_TRUE(Ask("buy_edit", {{"product", Id(1)}}, "carol_viewer").startsWith("Error"));
    EXPECT_TRUE(Ask("buy_edit", {{"product", Id(1)}}, "alice_painter").startsWith("Error"));
    EXPECT_TRUE(Ask("buy_edit", {{"product", "00000000-0000-0000-0000-999999999999"}}, "bob_buyer")
                    .startsWith("Error"));
    // Compares every row, so a purchase that stopped halfway, with money taken but no right given,
    // would show here.
    EXPECT_EQ(Dump(), before);

    EXPECT_EQ(Ask("buy_read_structure", {{"product", Id(1)}}, "bob_buyer"), "OK");
    EXPECT_EQ(Ask("access", {{"product", Id(1)}}, "bob_buyer"), "OK,read_structure");
    EXPECT_TRUE(Ask("buy_read_structure", {{"product", Id(1)}}, "bob_buyer").startsWith("Error"))
        << "bought once";
    // Buying the edit right hands over the work itself: bob becomes the owner, and alice drops
    // from editing to reading. Buying the reading right, as above, leaves the owner as it was.
    EXPECT_EQ(Ask("buy_edit", {{"product", Id(4)}}, "bob_buyer"), "OK");
    EXPECT_EQ(Ask("access", {{"product", Id(4)}}, "bob_buyer"), "OK,edit");
    EXPECT_EQ(Ask("access", {{"product", Id(4)}}, "alice_painter"), "OK,read_structure")
        << "the seller keeps reading";
    EXPECT_EQ(Ask("access", {{"product", Id(5)}}, "bob_buyer"), "OK,read_image");
    EXPECT_EQ(Ask("access", {{"product", "11111111-2222-3333-4444-555555555555"}}, "bob_buyer"), "OK,edit")
        << "a work the shop does not know is the user's own";

    // The bill: 100.00 - 2.50 - 50.00; the seller got the price less 5 %.
    const QString bill = Ask("my_account", {{"type", "account_bill"}, {"page", "0"}}, "bob_buyer");
    ASSERT_TRUE(bill.startsWith("OK,")) << bill.toStdString();
    const QString payload = Payload(bill);
    // The bill reads "total;balances/trade;trade". The total ends at the first ";", the balances
    // at the first "/", and the rest splits into trades at each ";".
    EXPECT_EQ(payload.section(u';', 0, 0), "2");
    const QString lists = payload.mid(payload.indexOf(u';') + 1);
    EXPECT_EQ(Value(lists.section(u'/', 0, 0), "money"), "47.50");
    const QStringList trades = lists.section(u'/', 1).split(u';');
    // The later trade comes first, so trades[0] is the purchase of product 4. Its balance is what
    // was left after it: 10000 - 250 - 5000 = 4750 cents.
    ASSERT_EQ(trades.size(), 2);
    EXPECT_EQ(Value(trades[0], "method"), "Edit");
    EXPECT_EQ(Value(trades[0], "money_direction"), "out");
    EXPECT_EQ(Value(trades[0], "counter"), "alice_painter");
    EXPECT_EQ(Value(trades[0], "balance"), "47.50");
    const QString sellerBill =
        Payload(Ask("my_account", {{"type", "account_bill"}, {"page", "0"}}, "alice_painter"));
    // The sellers' share is rounded for each trade: 250 * 0.95 = 237.5 cents counts as 238, and
    // 5000 * 0.95 is 4750, together 4988.
    EXPECT_EQ(Value(sellerBill.section(u'/', 0, 0), "money"),
              "49.88"); // 2.50 * 0.95 + 50.00 * 0.95, in cents

    // The new owner sets the price; the old one may not any more.
    EXPECT_EQ(Ask("modify_edit_price", {{"product_id", Id(4)}, {"currency", "EUR"}, {"price", "12.5"}},
                  "bob_buyer"),
              "OK");
    EXPECT_TRUE(Ask("modify_edit_price", {{"product_id", Id(4)}, {"currency", "EUR"}, {"price", "1"}},
                    "alice_painter")
                    .startsWith("Error"));
    const QString detail = Ask("product_detail_information", {{"product_id", Id(4)}}, "bob_buyer");
    EXPECT_EQ(Value(detail, "edit_price"), "12.50");
    EXPECT_EQ(Value(detail, "edit_price_currency"), "EUR");
    EXPECT_EQ(Value(detail, "owner"), "bob_buyer");
    EXPECT_EQ(Value(detail, "productor"), "alice_painter");
}

TEST_F(ShopPagesTest, PricesAndMembershipAreChecked)
{
    // The value -1 takes the work off sale and 0 is a valid price, but -2 is refused. At most two
    // decimals are allowed. The limit includes 100 itself, and one cent more is too much. Currency
    // codes are accepted in lower case too.
    struct {
        const char* currency;
        const char* price;
        bool accepted;
    } prices[] = {
        {"USD", "-1", true},
        {"USD", "0", true},
        {"cny", "99.99", true},
        {"USD", "100", true},
        {"USD", "100.01", false}, // above an ordinary member's limit
        {"USD", "-2", false},
        {"USD", "1.234", false},
        {"USD", "1.2.3", false},
        {"US", "1", false},
        {"U$D", "1", false},
        {"USD", "", false},
        {"USD", "1e3", false},
        // Only the codes of the client's currency table.
        {"XXX", "1", false},
        {"ZZZ", "1", false},
        {"usx", "1", false},
        {"EURO", "1", false},
        {"VND", "1", true},
        {"thb", "1", true},
        {"GBP", "1", true},
    };
    for (const auto& c : prices) {
        const QString reply =
            Ask("modify_read_structure_price",
                {{"product_id", Id(0)}, {"currency", c.currency}, {"price", c.price}}, "alice_painter");
        // Only the exact text "OK" counts as accepted. All rows set the price of the same product,
        // so each accepted one replaces the last.
        EXPECT_EQ(reply == "OK", c.accepted) << c.currency << " " << c.price << ": " << reply.toStdString();
    }

    // Taken after the price changes above, so the comparison covers only the refused purchases of
    // a membership.
    const QString before = Dump();
    for (const char* level : {"0", "3", "-1", "1 OR 1=1", ""})
        EXPECT_TRUE(Ask("buy_vip", {{"level", level}}, "bob_buyer").startsWith("Error")) << level;
    EXPECT_TRUE(Ask("buy_vip", {{"level", "1"}}, "carol_viewer").startsWith("Error")) << "no money";
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Ask("buy_vip", {{"level", "2"}}, "bob_buyer"), "OK");
    QString me = Payload(Ask("my_account", {{"type", "me"}, {"page", "0"}}, "bob_buyer"));
    EXPECT_EQ(Value(me, "vip_level"), "2");
    EXPECT_FALSE(Value(me, "vip_expire")->isEmpty());
    // The comma must be allowed as an extra character here, because the value is itself a list;
    // otherwise the lookup would end after "20".
    EXPECT_EQ(Value(me, "space_size", u","), "20,100,500");

    // A level stored out of the table reads as the nearest one; an expired
    // membership as none.
    database.Execute("UPDATE users SET vip_level = 7 WHERE name = 'bob_buyer'");
    EXPECT_EQ(Value(Payload(Ask("my_account", {{"type", "me"}}, "bob_buyer")), "vip_level"), "2");
    database.Execute("UPDATE users SET vip_level = -5 WHERE name = 'bob_buyer'");
    EXPECT_EQ(Value(Payload(Ask("my_account", {{"type", "me"}}, "bob_buyer")), "vip_level"), "0");
    // One second before the fixed clock is already expired: the level reads as 0 and the date as
    // empty, although the row still holds a 1.
    database.Execute("UPDATE users SET vip_level = 1, vip_expire = ? WHERE name = 'bob_buyer'",
                     {qlonglong(kNow - 1)});
    me = Payload(Ask("my_account", {{"type", "me"}}, "bob_buyer"));
    EXPECT_EQ(Value(me, "vip_level"), "0");
    EXPECT_EQ(Value(me, "vip_expire"), "");
}

TEST_F(ShopPagesTest, MyAccountListsAsTheClientSplitsThem)
{
    // Gives bob one favourite, one bought structure and a contact text; the lists below are
    // expected to show exactly these.
    ASSERT_EQ(Ask("set_collect", {{"product", Id(7)}}, "bob_buyer"), "OK");
    ASSERT_EQ(Ask("buy_read_structure", {{"product", Id(7)}}, "bob_buyer"), "OK");
    ASSERT_EQ(Ask("set_introduction_contact", {{"introduction", kHostile}, {"contact", "bob@example.org"}},
                  "bob_buyer"),
              "OK");
    // The client's rule for the list types: "/" at j, then the total before
    // the ";" that follows, then the records.
    auto list = [&](const char* type, const QString& user) -> std::pair<int, QStringList> {
        const QString reply = Ask("my_account", {{"type", type}, {"page", "0"}}, user);
        // A refusal comes back as total -1 with the whole reply as the only record, so that the
        // error texts can be read from second[0].
        if (!reply.startsWith("OK"))
            return {-1, {reply}};
        const QString payload = Payload(reply);
        const qsizetype j = payload.indexOf(u'/');
        const QString rest = payload.mid(j + 1);
        const qsizetype k = rest.indexOf(u';');
        // For the payload "/1;rec" j is 0, the rest is "1;rec" and k is 1, which gives the total 1
        // and the one record. Text before the "/" would go in front of the records.
        return {rest.left(k).toInt(), (payload.left(j) + rest.mid(k + 1)).split(u';', Qt::SkipEmptyParts)};
    };
    auto [favourites, favouriteRecords] = list("my_favorite", "bob_buyer");
    EXPECT_EQ(favourites, 1);
    ASSERT_EQ(favouriteRecords.size(), 1);
    // The record is compared as sent, without unescaping, so the space is still "%20". The last
    // field is bob's own access to the work, which he gained by buying it.
    EXPECT_EQ(favouriteRecords[0], Id(7) + ",Picture%207,read_structure");
    auto [produced, producedRecords] = list("i_producted", "alice_painter");
    EXPECT_EQ(produced, 25);
    EXPECT_EQ(producedRecords.size(), 20);
    const QStringList fields = producedRecords[0].split(u',');
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields[1], "alice_painter");
    auto [owned, ownedRecords] = list("i_own", "alice_painter");
    EXPECT_EQ(owned, 25);
    // The owner's list has one field more than the producer's. Clients read the fields by
    // position, so an unused one is filled with "null" and not left out.
    EXPECT_EQ(ownedRecords[0].split(u',').size(), 7);
    EXPECT_EQ(ownedRecords[0].split(u',')[3], "null") << "never traded";
    auto [structures, structureRecords] = list("my_structure", "bob_buyer");
    EXPECT_EQ(structures, 1);
    // Records of this list are key=value items, unlike the plain fields of the three lists above,
    // so they are read with Value.
    EXPECT_EQ(Value(structureRecords[0], "seller"), "alice_painter");
    EXPECT_EQ(Value(structureRecords[0], "product_name"), "Picture 7");
    // Empty lists are refused with the texts the pages look for.
    EXPECT_EQ(list("my_favorite", "carol_viewer").second[0], "Error: no favorite found!");
    EXPECT_EQ(list("i_own", "carol_viewer").second[0], "Error: no product found!");
    // Unlike the other lists, a bill without trades is no error: the total is 0 and both the
    // balances and the trades are empty.
    EXPECT_EQ(Ask("my_account", {{"type", "account_bill"}}, "carol_viewer"), "OK,0;/");
    EXPECT_TRUE(Ask("my_account", {{"type", "yours"}}, "bob_buyer").startsWith("Error"));

    const QString me = Payload(Ask("my_account", {{"type", "me"}}, "bob_buyer"));
    EXPECT_EQ(Value(me, "name"), "bob_buyer");
    EXPECT_EQ(Value(me, "introduction"), QString::fromLatin1(kHostile));
    EXPECT_EQ(Value(me, "contact"), "bob@example.org");
    EXPECT_EQ(Value(me, "service_charge_discount", u","), "1,0.8,0.5");

    // The account page of another user: groups of "id:name" items.
    const QString shown = Ask("display_account", {{"name", "alice_painter"}, {"page", "0"}});
    ASSERT_TRUE(shown.startsWith("OK")) << shown.toStdString();
    // The default characters are joined with ":" because the groups of this page use it. The total
    // again counts all 25 products, while the group below holds one page of 20.
    EXPECT_EQ(Value(shown, "total_count", u"+-_%.:"), "25");
    // Both separators must be allowed, or the value would end inside the first item. Splitting
    // after unescaping works here because no product name contains a comma.
    const QStringList items = Value(shown, "productor_and_owner", u":,")->split(u',');
    EXPECT_EQ(items.size(), 20);
    const QString bobs = Ask("display_account", {{"name", "bob_buyer"}, {"page", "0"}});
    EXPECT_EQ(Value(bobs, "read_structure", u":,"), Id(7) + ":Picture 7");
    EXPECT_EQ(Value(bobs, "introduction"), QString::fromLatin1(kHostile));
    EXPECT_TRUE(Ask("display_account", {{"name", "nobody_here"}}).startsWith("Error"));
}

TEST_F(ShopPagesTest, PublishUploadsTheFilesAndListsTheProduct)
{
    const QString id = "abcdef01-2345-6ABC-abcd-ef0123456789";
    // The third group goes to lower case and the others to upper case, whatever the client sent.
    // Pages take either form of the id, but answers and the search use this one.
    const QString stored = NormalizeProductId(id);
    EXPECT_EQ(stored, "ABCDEF01-2345-6abc-ABCD-EF0123456789") << "the form of the client's work ids";
    EXPECT_EQ(pages->PublishFile("bob_buyer", "buffer=00"), "Error: no upload started!");
    // Starts an empty upload for the user and ties the id to him, which is why the chunk sent
    // before it was refused and why carol cannot start one with the same id.
    ASSERT_EQ(Ask("publish", {{"command", "clear_buffer"}, {"product_id", id}}, "bob_buyer"), "OK");
    EXPECT_TRUE(
        Ask("publish", {{"command", "clear_buffer"}, {"product_id", id}}, "carol_viewer").startsWith("Error"))
        << "the id is bob's now";
    // An odd number of hex digits, letters that are not hex, a wrong key and an empty body. None
    // may leave bytes in the buffer, or the download at the end would not match.
    for (const char* bad : {"buffer=0", "buffer=zz", "bufer=00", ""})
        EXPECT_TRUE(pages->PublishFile("bob_buyer", bad).startsWith("Error")) << bad;
    // Two chunks of hex bytes, "Lum" and "ivor", which the server appends in the order they
    // arrive. The move_buffer command then stores the whole under the file name in dest, and only
    // known names are accepted there.
    EXPECT_EQ(pages->PublishFile("bob_buyer", "buffer=4c756d"), "OK");
    EXPECT_EQ(pages->PublishFile("bob_buyer", "buffer=69766f72"), "OK");
    EXPECT_EQ(Ask("publish", {{"command", "move_buffer"}, {"dest", "lumivor_data"}, {"product_id", id}},
                  "bob_buyer"),
              "OK");
    EXPECT_TRUE(
        Ask("publish", {{"command", "move_buffer"}, {"dest", "../etc"}, {"product_id", id}}, "bob_buyer")
            .startsWith("Error"));
    EXPECT_FALSE(pages->Download(id, "lumivor_data")) << "not published yet";

    // Not listed until its small items arrive.
    EXPECT_EQ(Ask("search", {{"productor", "bob_buyer"}}), "OK,0,");
    QMap<QString, QString> items = {{"command", "small_items"},
                                    {"product_name", "Bob's <b>first</b>"},
                                    {"discription", kHostile},
                                    {"sex", "Female"},
                                    {"age_group", "Youth"},
                                    {"occupation", "Artist"},
                                    {"race", "Fairy"},
                                    {"style", "Cubism"},
                                    {"aspect_ratio", "0.750000000000"},
                                    {"product_id", id}};
    // The refused attempt must not use up the upload: the same items with a valid ratio are
    // accepted right after it.
    items["aspect_ratio"] = "0";
    EXPECT_TRUE(Ask("publish", items, "bob_buyer").startsWith("Error"));
    items["aspect_ratio"] = "0.750000000000";
    EXPECT_EQ(Ask("publish", items, "bob_buyer"), "OK");
    EXPECT_EQ(Ask("search", {{"productor", "bob_buyer"}}), "OK,1," + stored);
    // Asked with the id as first typed and not in its stored form, and the bytes are still found.
    // A name that is not one of a product's files, even that of a table, gives nothing.
    EXPECT_EQ(pages->Download(id, "lumivor_data"), QByteArray("Lumivor"));
    EXPECT_FALSE(pages->Download(id, "users"));
    const QString detail = Ask("product_detail_information", {{"product_id", id}});
    EXPECT_EQ(Value(detail, "product_name"), "Bob's <b>first</b>");
    EXPECT_EQ(Value(detail, "read_structure_price"), "-1") << "not for sale until the owner sets a price";

    // Empty files are registered and removed; published ones stay.
    const QString empty = "12345678-1234-1234-1234-123456789ABC";
    EXPECT_EQ(Ask("file_new", {{"product", empty}}, "carol_viewer"), "OK");
    // An unknown id also answers "edit", so this line alone does not prove the registration; the
    // refusal of bob's file_new for the same id does.
    EXPECT_EQ(Ask("access", {{"product", empty}}, "carol_viewer"), "OK,edit");
    EXPECT_TRUE(Ask("file_new", {{"product", empty}}, "bob_buyer").startsWith("Error"));
    EXPECT_EQ(Ask("remove_empty_file_by_id", {{"product", empty}}, "carol_viewer"), "OK");
    EXPECT_TRUE(Ask("remove_empty_file_by_id", {{"product", id}}, "bob_buyer").startsWith("Error"));
    // Only a product nobody bought can go.
    EXPECT_EQ(Ask("delete_product", {{"product", id}}, "bob_buyer"), "OK");
    EXPECT_FALSE(pages->Download(id, "lumivor_data"));
    // A purchase gives bob a right that deleting the work would take away, so even its owner can
    // no longer delete it. Product 8 is refused for another reason: bob does not own it.
    ASSERT_EQ(Ask("buy_read_structure", {{"product", Id(9)}}, "bob_buyer"), "OK");
    EXPECT_TRUE(Ask("delete_product", {{"product", Id(9)}}, "alice_painter").startsWith("Error"));
    EXPECT_TRUE(Ask("delete_product", {{"product", Id(8)}}, "bob_buyer").startsWith("Error"));
}

// Every page with SQL and wire metacharacters in every field: an error reply
// or the text kept as data, and no other change.
TEST_F(ShopPagesTest, HostileFieldsInEveryPage)
{
    const QString hostile = QString::fromLatin1(kHostile);
    // Every field name that a page reads should stand here. A page with a new field would
    // otherwise be tested without it and could answer with an error for that reason alone.
    const char* keys[] = {"name",         "password",
                          "discription",  "key_only_in_product_name",
                          "productor",    "sex",
                          "age_group",    "occupation",
                          "race",         "style",
                          "create_time",  "last_modify_time",
                          "aspect_ratio", "read_structure_price",
                          "edit_price",   "page",
                          "product_id",   "type",
                          "language",     "currency",
                          "introduction", "contact",
                          "price",        "product",
                          "level",        "command",
                          "dest",         "product_name"};
    QMap<QString, QString> fields;
    for (const char* key : keys)
        fields.insert(key, hostile);
    // Pages whose fields are free texts keep them as data.
    const QStringList pagesThatStore = {"set_introduction_contact"};
    const QStringList pageNames = CShopPages::PageNames() << "no_such_page";
    for (const QString& page : pageNames) {
        if (pagesThatStore.contains(page))
            continue;
        // No user, a real one, and a name that is itself hostile, since the user name also reaches
        // the queries.
        for (const QString& user : {QString(), QStringLiteral("bob_buyer"), hostile}) {
            // Taken anew for each request, so a change is reported with the page that made it and
            // does not fail all later ones.
            const QString before = Dump();
            const QString reply = Ask(page, fields, user);
            // The one page that reads no field answers a logged-in user.
            const bool reads = page == "get_language_and_currency" && user == "bob_buyer";
            EXPECT_EQ(reply.startsWith("Error"), !reads) << page.toStdString() << ": " << reply.toStdString();
            EXPECT_EQ(Dump(), before) << page.toStdString();
        }
    }
    // These pages must accept the text and give it back unchanged, which is the proof that it was
    // kept as data. They come last because they do change the database.
    for (const QString& page : pagesThatStore) {
        EXPECT_EQ(Ask(page, fields, "bob_buyer"), "OK");
        const QString me = Payload(Ask("my_account", {{"type", "me"}}, "bob_buyer"));
        EXPECT_EQ(Value(me, "introduction"), hostile);
        EXPECT_EQ(Value(me, "contact"), hostile);
    }
    EXPECT_EQ(Ask("search", {{"page", "0"}}).section(u',', 1, 1), "25") << "the tables are all there";
}

// Only the pages a client uses before it logs in answer without a user; every
// other page of the tables refuses such a client and changes nothing.
TEST_F(ShopPagesTest, OnlyTheOpenPagesAnswerAClientThatIsNotLoggedIn)
{
    const QStringList open = {"check_server",
                              "regist",
                              "login",
                              "search",
                              "product_simple_information",
                              "product_detail_information",
                              "display_account"};
    const QStringList names = CShopPages::PageNames();
    // The fixed count makes a newly added page fail here until someone decides whether it belongs
    // in the open list. With 7 open pages, 16 need a user.
    EXPECT_EQ(names.size(), 23) << names.join(u',').toStdString();
    EXPECT_FALSE(CShopPages::IsPage("no_such_page"));
    const QString before = Dump();
    for (const QString& page : names) {
        EXPECT_TRUE(CShopPages::IsPage(page)) << page.toStdString();
        EXPECT_EQ(CShopPages::NeedsUser(page), !open.contains(page)) << page.toStdString();
        if (!open.contains(page)) {
            // The fields name a real product and a valid level, and the exact text is compared, so
            // the refusal must come from the login check and not from a bad field.
            EXPECT_EQ(Ask(page, {{"product", Id(1)}, {"product_id", Id(1)}, {"level", "1"}}),
                      "Error: not logged in!")
                << page.toStdString();
        }
    }
    EXPECT_EQ(Dump(), before);
    QStringList unique = names;
    unique.removeDuplicates();
    EXPECT_EQ(unique.size(), names.size()) << "a page is in two rows";
}

TEST(ShopDatabaseData, KeptAcrossReopening)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("shop.sqlite");
    QString error;
    {
        // The inner block closes the database before the file is opened again, so what the second
        // part reads must have come from the file.
        CShopDatabase database;
        ASSERT_TRUE(database.Open(path, error)) << error.toStdString();
        CShopPages pages(database);
        ASSERT_TRUE(pages.CreateUser("kept_user", "Kept_pass1", error));
        ASSERT_EQ(pages.Answer("set_currency", {{"currency", "eur"}}, "kept_user").text, "OK");
        // Codes that are unknown, too short or not plain ASCII. Upper-casing turns the dotless i
        // (U+0131) into an ordinary I, so a check made only after that step would not see it. None
        // of them may replace the EUR stored just before, which the last line confirms.
        for (const char* code : {"XXX", "ZZZ", "E", "EU\u00d8", "\u0131PY"})
            EXPECT_TRUE(pages.Answer("set_currency", {{"currency", QString::fromUtf8(code)}}, "kept_user")
                            .text.startsWith("Error"))
                << code;
    }
    CShopDatabase database;
    ASSERT_TRUE(database.Open(path, error)) << error.toStdString();
    CShopPages pages(database);
    EXPECT_EQ(pages.Answer("login", {{"name", "kept_user"}, {"password", "Kept_pass1"}}, {}).loggedInUser,
              "kept_user");
    EXPECT_EQ(Value(pages.Answer("get_language_and_currency", {}, "kept_user").text, "currency"), "EUR");
}

// A file of the older form kept a user's upload whole in one row: opened
// again, the upload is the first chunk, and chunks sent after it follow it.
TEST(ShopDatabaseData, AnUploadOfAnOlderFileGoesOn)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("shop.sqlite");
    const QString id = "abcdef01-2345-6ABC-abcd-ef0123456789";
    QString error;
    {
        CShopDatabase database;
        ASSERT_TRUE(database.Open(path, error)) << error.toStdString();
        CShopPages pages(database);
        ASSERT_TRUE(pages.CreateUser("old_user", "Kept_pass1", error));
        // Creates the row in upload_buffers that the UPDATE below fills; without it the statement
        // would match nothing and there would be no old upload to carry over.
        ASSERT_EQ(pages.Answer("publish", {{"command", "clear_buffer"}, {"product_id", id}}, "old_user").text,
                  "OK");
        ASSERT_TRUE(database.Execute("UPDATE upload_buffers SET data = x'4c756d' WHERE user = 'old_user'"));
        // Setting the number back makes the next Open treat the file as version 2 and upgrade it.
        // The upload bytes "Lum" were put into the single row for the same reason.
        ASSERT_TRUE(database.Execute("UPDATE schema_version SET version = 2"));
    }
    CShopDatabase database;
    ASSERT_TRUE(database.Open(path, error)) << error.toStdString();
    EXPECT_EQ(database.SchemaVersion(), kShopSchemaVersion);
    CShopPages pages(database);
    // No clear_buffer is sent after reopening, since the point is that the begun upload continues
    // with this chunk.
    EXPECT_EQ(pages.PublishFile("old_user", "buffer=69766f72"), "OK");
    ASSERT_EQ(pages
                  .Answer("publish",
                          {{"command", "move_buffer"}, {"dest", "lumivor_data"}, {"product_id", id}},
                          "old_user")
                  .text,
              "OK");
    ASSERT_EQ(pages
                  .Answer("publish", {{"command", "small_items"}, {"aspect_ratio", "1"}, {"product_id", id}},
                          "old_user")
                  .text,
              "OK");
    // "Lum" from the old row and "ivor" from the new chunk, in this order; a lost or misplaced
    // first part would give other bytes.
    EXPECT_EQ(pages.Download(id, "lumivor_data"), QByteArray("Lumivor"));
}
