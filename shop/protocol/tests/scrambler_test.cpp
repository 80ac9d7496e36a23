#include "shop/protocol/scrambler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/maths/random_table.h"
#include "foundation/text/text_utilities.h"

namespace {

std::string Narrow(const CString& text)
{
    std::string out;
    for (char16_t ch : text.View())
        out += static_cast<char>(ch);
    return out;
}

CString Wide(std::string_view text)
{
    CString out;
    for (char ch : text)
        out.AppendChar(static_cast<char16_t>(static_cast<unsigned char>(ch)));
    return out;
}

CString RandomSymbols(std::mt19937& random, int length)
{
    std::uniform_int_distribution<int> pick(0, 74);
    CString text;
    text.Preallocate(length);
    for (int i = 0; i < length; ++i)
        text.AppendChar(static_cast<char16_t>(kScrambleSymbols[pick(random)]));
    return text;
}

// Puts the scrambler's process-wide state back as a fresh program has it.
class ScramblerState : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        SetScrambleSession(0, 0);
        SetScrambleNetworkTime(0, 0);
    }
};

} // namespace

// Worked by hand from the fixed table (random_table_data.cpp): the first values
// are 0x31CF98E0, 0xE13DC6AC, 0x39B92CC4, 0xCFD67031, 0xF8B03E20. A draw takes
// (value & 0x7FFFFFFF) modulo the items left, as a rank among them.
//  - Permutation seed 0: perm[0] is 0x31CF98E0 % 5625 = 4922 = 47 + 75 * 65,
//    the symbols "L" (value 47) and "_" (value 65); perm[1] is the rank
//    0x613DC6AC % 5624 = 468 among the items left, item 468 = 18 + 75 * 6: "i6".
//  - Permutation seed 1: perm[0] is 0x613DC6AC % 5625 = 2883 = 33 + 75 * 38: "xC".
//  - A shuffle of two characters with seed 3 draws 0x4FD67031 % 2 = 1, then 0,
//    so "01" becomes the body "10", the pair value 1 + 75 * 0 = 1.
TEST(Scrambler, HandComputedVectorsScrambleAndUnscramble)
{
    struct Case {
        const char* clear;
        uint32_t seed1;
        uint32_t seed2;
        const char* scrambled;
    };
    const Case cases[] = {
        {"", 0x12345678u, 0x9abcdef0u, "123456789abcdef000000000"},
        {"00", 0x12345678u, 0, "123456780000000000000002L_"},
        {"0000", 0xfffffffeu, 0, "fffffffe0000000000000004L_L_"},
        {"00", 0x00000001u, 1,
         "0000000100000001"
         "00000002xC"},
        {"01", 3, 0, "000000030000000000000002i6"},
    };
    for (const Case& c : cases) {
        CString text = Wide(c.clear);
        ASSERT_TRUE(ScrambleText(text, c.seed1, c.seed2)) << c.clear;
        EXPECT_EQ(Narrow(text), c.scrambled);

        ScrambleSeeds seeds;
        ASSERT_TRUE(UnscrambleText(text, &seeds)) << c.scrambled;
        EXPECT_EQ(Narrow(text), c.clear);
        EXPECT_EQ(seeds, (ScrambleSeeds{c.seed1, c.seed2}));
    }
}

TEST(Scrambler, UrnDrawsOfTwoItemsFollowTheTable)
{
    ASSERT_TRUE(InitRandomUrn(2, 0));
    EXPECT_EQ(DrawRandomUrn(), 0);
    EXPECT_EQ(DrawRandomUrn(), 1);
    ASSERT_TRUE(InitRandomUrn(2, 3));
    EXPECT_EQ(DrawRandomUrn(), 1);
    EXPECT_EQ(DrawRandomUrn(), 0);
}

TEST(Scrambler, MalformedScrambledTextsAreRefused)
{
    struct Case {
        const char* name;
        std::u16string text;
        ScrambleSeeds seeds; // what is read before the refusal
    };
    const Case cases[] = {
        {"23 characters", std::u16string(u"12345678abcdef0100000000").substr(0, 23), {}},
        {"length above 65536",
         u"0000000100000002"
         u"00010001",
         {1, 2}},
        {"sign in a seed", u"-000000100000002000000000", {}},
        {"blank in the length", u"0000000100000002 0000000", {}},
        {"0x in the length", u"00000001000000020x000002L_", {}},
        {"body shorter than the length", u"000000010000000200000004L_", {1, 2}},
        {"odd length without its padding", u"000000010000000200000003L_L", {1, 2}},
        {"body symbol outside the 75", u"000000010000000200000002L ", {1, 2}},
        {"body symbol above 8 bits", u"000000010000000200000002L\u014c", {1, 2}},
    };
    for (const Case& c : cases) {
        CString text{std::u16string_view(c.text)};
        ScrambleSeeds seeds{7, 7};
        EXPECT_FALSE(UnscrambleText(text, &seeds)) << c.name;
        EXPECT_TRUE(text.IsEmpty()) << c.name;
        EXPECT_EQ(seeds, c.seeds) << c.name;
    }

    // Upper-case digits are hexadecimal digits too.
    CString upper(u"ABCDEF0000000000"
                  u"00000000");
    ScrambleSeeds seeds;
    EXPECT_TRUE(UnscrambleText(upper, &seeds));
    EXPECT_EQ(seeds.seed1, 0xabcdef00u);
}

TEST(Scrambler, TextsThatCannotBeScrambledAreRefused)
{
    const std::u16string refused[] = {
        u"a b",                                        // a blank
        u"name=\u00e9",                                // low byte 0xE9
        std::u16string(u"\u4e00", 1),                  // low byte 0
        u"\u0120",                                     // low byte a blank
        std::u16string(kMaxScrambledLength + 1, u'a'), // too long
    };
    for (const std::u16string& clear : refused) {
        CString text{std::u16string_view(clear)};
        EXPECT_FALSE(ScrambleText(text, 1, 2)) << clear.size();
        EXPECT_TRUE(text.IsEmpty());
    }
}

// A wide character goes as its low byte: the text scrambles as its low bytes
// would, and unscrambles to them.
TEST(Scrambler, WideCharactersGoAsTheirLowByte)
{
    const struct {
        std::u16string_view wide;
        const char* low;
    } cases[] = {
        {u"\u0141", "A"},
        {u"\u0130x", "0x"},
        {u"name=\u4e2d", "name=-"},
        {u"\uff21\u0142\u0125%", "!B%%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        CString wide{c.wide};
        CString low = Wide(c.low);
        ASSERT_TRUE(ScrambleText(wide, 0x0badf00du, 0x12345678u));
        ASSERT_TRUE(ScrambleText(low, 0x0badf00du, 0x12345678u));
        EXPECT_EQ(Narrow(wide), Narrow(low));
        ASSERT_TRUE(UnscrambleText(wide, nullptr));
        EXPECT_EQ(Narrow(wide), c.low);
    }
}

// Only the body the length announces is read: what follows it is ignored.
TEST(Scrambler, TextAfterTheBodyIsIgnored)
{
    CString body(u"000000010000000200000003L_x_");
    ASSERT_TRUE(UnscrambleText(body, nullptr));
    const std::u16string_view tails[] = {u"\r\n", u"L_L_", u" and more", u"\u014c",
                                         std::u16string_view(u"\0z", 2)};
    for (const std::u16string_view tail : tails) {
        CString text(u"000000010000000200000003L_x_");
        text.Append(CString(tail));
        ScrambleSeeds seeds;
        ASSERT_TRUE(UnscrambleText(text, &seeds)) << tail.size();
        EXPECT_TRUE(text == body);
        EXPECT_EQ(seeds, (ScrambleSeeds{1, 2}));
    }
}

TEST(Scrambler, RandomTextsRoundTrip)
{
    std::mt19937 random(20261213);
    const int lengths[] = {
        0, 1, 2, 3, 74, 75, 1023, 1024, 1025, 5625, 40000, kMaxScrambledLength - 1, kMaxScrambledLength};
    for (const int length : lengths) {
        const CString clear = RandomSymbols(random, length);
        const ScrambleSeeds seeds{static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};
        CString text = clear;
        ASSERT_TRUE(ScrambleText(text, seeds.seed1, seeds.seed2));
        ASSERT_EQ(text.GetLength(), kScrambleHeaderLength + ((length + 1) & ~1));
        for (int i = kScrambleHeaderLength; i < text.GetLength(); ++i)
            ASSERT_GE(ScrambleSymbolValue(text[i]), 0);
        ScrambleSeeds read;
        ASSERT_TRUE(UnscrambleText(text, &read)) << length;
        EXPECT_EQ(read, seeds);
        EXPECT_TRUE(text == clear) << length;
    }
}

TEST_F(ScramblerState, ReplyCheckWantsTheRequestSeedsThenUnescapes)
{
    const ScrambleSeeds seeds{0x6553f102u, 0x04030206u};
    auto scrambledReply = [&](const char16_t* clear) {
        CString text(clear);
        EscapeText(text);
        EXPECT_TRUE(ScrambleText(text, seeds.seed1, seeds.seed2));
        return text;
    };

    CString reply = scrambledReply(u"OK,0x1234,3.2,3.2,site text,\u5e7f\u544a");
    EXPECT_TRUE(CheckScrambledReply(reply, seeds));
    EXPECT_TRUE(reply == CString(u"OK,0x1234,3.2,3.2,site text,\u5e7f\u544a"));

    struct Case {
        const char* name;
        CString reply;
        ScrambleSeeds expected;
    };
    const Case refused[] = {
        {"other seed 1", scrambledReply(u"OK"), {seeds.seed1 + 1, seeds.seed2}},
        {"other seed 2", scrambledReply(u"OK"), {seeds.seed1, seeds.seed2 + 1}},
        {"23 characters", CString(u"6553f10204030206000000"), seeds},
        {"plain text", CString(u"OK,1,2"), seeds},
    };
    for (const Case& c : refused) {
        CString text = c.reply;
        EXPECT_FALSE(CheckScrambledReply(text, c.expected)) << c.name;
        EXPECT_TRUE(text == CString(kChecksumErrorReply)) << c.name;
    }
}

// The seed mark example: network time 0x6553F100, 57 s since the sync, tick 6,
// no mouse movement: 0x6553F100 + 57 rounded down to a multiple of 100 is
// 0x6553F100 (1700000000), and the mark is 6 % 4 = 2: bit 0 clear ("11"), bit 1
// set ("l"). Session 5 and 0x01020304: 0x04030201 + 5.
TEST_F(ScramblerState, RequestUrlCarriesTheMarkAndTheSessionSeeds)
{
    SetScrambleNetworkTime(0x6553F100u, 1000);
    SetScrambleSession(5, 0x01020304);
    std::string agent = "GET %s HTTP/1.1\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1;)\r\n";
    CString url(u"http://127.0.0.1:8080/kernel_data/check_server.asp?key=0x00001234");
    ScrambleSeeds seeds;
    ASSERT_TRUE(ScrambleRequestUrl(agent, url, 1057, 6, &seeds));

    EXPECT_EQ(seeds, (ScrambleSeeds{0x6553F102u, 0x04030206u}));
    EXPECT_EQ(LastScrambleSeeds(), seeds);
    EXPECT_EQ(agent, "GET %s HTTP/1.1\r\nUser-Agent: Mozi11a/5.0 (Windows NT 6.l;)\r\n");
    EXPECT_EQ(ReadSeedMark(agent), 2);
    int32_t session1 = 0;
    int32_t session2 = 0;
    GetScrambleSession(session1, session2);
    EXPECT_EQ(session1, 5);
    EXPECT_EQ(session2, 0x01020305);

    CString query = url.Mid(url.Find(u'?') + 1);
    EXPECT_EQ(Narrow(url.Left(url.Find(u'?') + 1)), "http://127.0.0.1:8080/kernel_data/check_server.asp?");
    ScrambleSeeds read;
    ASSERT_TRUE(UnscrambleText(query, &read));
    EXPECT_EQ(Narrow(query), "key=0x00001234");
    EXPECT_EQ(read, seeds);

    // The next request of the session uses the next seed 2.
    std::string agent2 = "Mozilla/5.0 (Windows NT 6.1;)";
    CString url2(u"http://h/kernel_data/search.asp?page=1");
    ASSERT_TRUE(ScrambleRequestUrl(agent2, url2, 1057, 7, &seeds));
    EXPECT_EQ(seeds, (ScrambleSeeds{0x6553F103u, 0x05030206u}));
    EXPECT_EQ(agent2, "Mozilla/5.0 (Windows NT 6.l;)");
    EXPECT_EQ(ReadSeedMark(agent2), 3);
}

TEST_F(ScramblerState, LoggedOutSessionAndUrlWithoutQuery)
{
    std::string agent = "Mozilla/5.0 (Windows NT 6.1;)";
    CString url(u"http://h/kernel_data/get_language_and_currency.asp");
    ScrambleSeeds seeds;
    ASSERT_TRUE(ScrambleRequestUrl(agent, url, 250, 4, &seeds));
    EXPECT_EQ(seeds, (ScrambleSeeds{200, 0}));
    EXPECT_EQ(Narrow(url), "http://h/kernel_data/get_language_and_currency.asp?"
                           "000000c8"
                           "00000000"
                           "00000000");
    EXPECT_EQ(agent, "Mozi11a/5.0 (Windows NT 6.1;)");
    int32_t session1 = -1;
    int32_t session2 = -1;
    GetScrambleSession(session1, session2);
    EXPECT_EQ(session2, 0); // a logged-out session stays at 0

    // A query that is not escaped is refused and the URL kept.
    CString bad(u"http://h/kernel_data/login.asp?name=a b");
    EXPECT_FALSE(ScrambleRequestUrl(agent, bad, 250, 4));
    EXPECT_EQ(Narrow(bad), "http://h/kernel_data/login.asp?name=a b");
}

TEST(Scrambler, SeedMarkReadingRefusesOtherAgents)
{
    struct Case {
        const char* agent;
        int mark;
    };
    const Case cases[] = {
        {"Mozi11a/5.0 (Windows NT 6.1;)", 0},
        {"Mozilla/5.0 (Windows NT 6.1;)", 1},
        {"Mozi11a/5.0 (Windows NT 6.l;)", 2},
        {"Mozilla/5.0 (Windows NT 6.l;)", 3},
        {"Mozi1la/5.0 (Windows NT 6.1;)", -1},
        {"Mozilla/5.0 (Windows NT 6.2;)", -1},
        {"curl/7.88.1", -1},
        {"Mozilla/5.0 (Windows NT 6.", -1},
        {"Mozi", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadSeedMark(c.agent), c.mark) << c.agent;
}

TEST(Scrambler, SeedArithmeticWraps)
{
    EXPECT_EQ(MakeFirstSeed(1700000000u, 0, 0, 1, 0), 1700000001u);
    // The server's time is taken modulo 2^32 before it is rounded.
    EXPECT_EQ(MakeFirstSeed(0xFFFFFFF0u, 0x100000000ull, 0x100000020ull, 0, 0), 0u);
    EXPECT_EQ(MakeFirstSeed(0, 0, 0, 0xFFFFFFFFu, 2), 1u);
    EXPECT_EQ(MakeSecondSeed(-1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(MakeSecondSeed(1, static_cast<int32_t>(0xFF000000u)), 0x100u);
}

// The mouse sums are two 16-bit counters: an x sum that wraps does not carry
// into the y sum, which would change the mark's bits.
TEST_F(ScramblerState, MouseSumsMoveTheMarkAndWrapEachHalfOnItsOwn)
{
    auto markAtTick4 = [] {
        std::string agent = "Mozilla/5.0 (Windows NT 6.1;)";
        CString url(u"http://h/p.asp");
        ScrambleSeeds seeds;
        EXPECT_TRUE(ScrambleRequestUrl(agent, url, 0, 4, &seeds));
        EXPECT_EQ(ReadSeedMark(agent), static_cast<int>(seeds.seed1 % 4));
        return seeds.seed1 % 4;
    };
    const uint32_t before = markAtTick4();
    AddScrambleMouseSums(0xFFFF, 3);
    EXPECT_EQ(markAtTick4(), (before + 0xFFFFu) % 4);
    AddScrambleMouseSums(1, -3); // x wraps to where it was, y goes back
    EXPECT_EQ(markAtTick4(), before);
}

// Two threads scrambling and unscrambling at once get the results a single
// thread gets: the urn and the permutation are shared, so without the lock one
// thread's draws land in the other's text (and ThreadSanitizer reports the race).
TEST(Scrambler, TwoThreadsScrambleAtOnce)
{
    std::mt19937 random(7);
    const CString clear[2] = {RandomSymbols(random, 3000), RandomSymbols(random, 2999)};
    const ScrambleSeeds seeds[2] = {{11, 12}, {0xdeadbeefu, 0x01020304u}};
    CString expected[2];
    for (int t = 0; t < 2; ++t) {
        expected[t] = clear[t];
        ASSERT_TRUE(ScrambleText(expected[t], seeds[t].seed1, seeds[t].seed2));
    }

    int failures[2] = {0, 0};
    auto work = [&](int t) {
        for (int round = 0; round < 60; ++round) {
            CString text = clear[t];
            ScrambleText(text, seeds[t].seed1, seeds[t].seed2);
            if (!(text == expected[t]))
                ++failures[t];
            ScrambleSeeds read;
            if (!UnscrambleText(text, &read) || !(text == clear[t]) || !(read == seeds[t]))
                ++failures[t];
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
}
