#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/crash/emergency_save.h"
#include "app/crash/tests/emergency_doubles.h"
#include "foundation/text/dictionary.h"
#include "foundation/testing/wait_until.h"
#include "platform/time_limits.h"

namespace {

constexpr const char16_t* kSaveCaption = u"Lumivor --  Do you want to emergently save?";
constexpr const char16_t* kSaveText = u"Software may be blocked. Do you want to emergently save to "
                                      u"file?\r\n(If 'No' is selected, Press Ctrl+Alt+s "
                                      u"later can also emergently save, when software blocked.)";
constexpr const char16_t* kWaitCaption = u"Lumivor --  Software may be blocked";
constexpr const char16_t* kWaitText = u"Software may be blocked. Please wait!";

// A time of the fake clock as written for the watchdog's 10 s limit: a build
// with a sanitizer lengthens that limit by its factor, and every time with it
// (the checks stay once a second).
constexpr uint32_t At(uint32_t ms)
{
    return ScaledLimitMs(ms);
}

// The UI thread's hang: its last heartbeat and the next one, in fake
// milliseconds since the first heartbeat.
struct CBlock {
    uint32_t lastBeat;
    uint32_t nextBeat;
};

// The UI thread beats every 100 ms of fake time except within its blocks; the
// watchdog runs on its own thread against the fake clock. Times are counted
// from the first heartbeat, at the clock's origin.
class WatchdogTest : public ::testing::Test {
protected:
    WatchdogTest() : m_keys(m_clock)
    {
        m_clock.onTick = [this](uint32_t at) { BeatUnlessBlocked(at); };
    }
    ~WatchdogTest() override { m_guard.StopWatchdog(); }

    uint32_t Elapsed(uint32_t at) const { return at - m_origin; }

    void BeatUnlessBlocked(uint32_t at)
    {
        const uint32_t elapsed = Elapsed(at);
        if (elapsed % 100 != 0 || elapsed < m_blockedUntil.load())
            return;
        for (const CBlock& block : m_blocks)
            if (elapsed > block.lastBeat && elapsed < block.nextBeat)
                return;
        m_guard.Heartbeat();
    }

    // Starts the watchdog with the first heartbeat at the clock's origin and
    // lets it watch until `until`.
    void RunUntil(uint32_t until)
    {
        m_clock.now.store(m_origin);
        m_guard.Heartbeat();
        ASSERT_TRUE(WaitUntil([&] { return Elapsed(m_clock.now.load()) >= until; }));
        m_guard.StopWatchdog();
    }

    CFakeClock m_clock;
    CFakeKeys m_keys;
    CScriptedPrompt m_prompt;
    CFileDocument m_document{"picture with eleven blocks"};
    uint32_t m_origin = 0;
    std::vector<CBlock> m_blocks;
    // No heartbeat before this elapsed time.
    std::atomic<uint32_t> m_blockedUntil{0};
    // A save that fails finds no folder to fall back to.
    CEmergencySaveGuard m_guard{{&m_prompt,
                                 &m_keys,
                                 &m_clock,
                                 nullptr,
                                 {FromUtf8((::testing::TempDir() + "no_such_folder").c_str())}}};
};

struct CHangCase {
    const char* name;
    bool modified;
    std::vector<CBlock> blocks;
    size_t prompts;
};

// Failures name the case.
void PrintTo(const CHangCase& value, std::ostream* out)
{
    *out << value.name;
}

class WatchdogHangTest : public WatchdogTest, public ::testing::WithParamInterface<CHangCase> {};

// The check runs once a second after the watchdog's start: a hang from the
// beat at 600 to the one at 11100 (10.5 s) is seen by the check at 11000,
// 10400 ms after the last beat. A hang of 9.9 s is never seen, whatever its
// phase against the checks.
TEST_P(WatchdogHangTest, ShowsOnePromptPerHangLongerThanTenSeconds)
{
    const CHangCase& hang = GetParam();
    CFileDocument clean("picture", false);
    m_guard.RegisterDocument(hang.modified ? &m_document : &clean);
    m_blocks = hang.blocks;

    RunUntil(At(60000));

    ASSERT_EQ(m_prompt.asked.size(), hang.prompts);
    for (const CScriptedPrompt::CAsked& asked : m_prompt.asked) {
        if (hang.modified) {
            EXPECT_EQ(asked.kind, CEmergencyPrompt::EKind::Question);
            EXPECT_EQ(asked.caption, kSaveCaption);
            EXPECT_EQ(asked.text, kSaveText);
        } else {
            EXPECT_EQ(asked.kind, CEmergencyPrompt::EKind::Information);
            EXPECT_EQ(asked.caption, kWaitCaption);
            EXPECT_EQ(asked.text, kWaitText);
        }
    }
    EXPECT_TRUE(m_prompt.proposed.empty()) << "No was answered: no Save As dialog";
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, WatchdogHangTest,
    ::testing::Values(
        CHangCase{"blocked_10500ms_with_changes", true, {{At(600), At(11100)}}, 1},
        CHangCase{"blocked_10500ms_nothing_to_save", false, {{At(600), At(11100)}}, 1},
        CHangCase{"blocked_9900ms_from_the_start", true, {{At(0), At(9900)}}, 0},
        CHangCase{"blocked_9900ms_mid_second", false, {{At(500), At(10400)}}, 0},
        CHangCase{"blocked_9900ms_late_in_the_second", true, {{At(600), At(10500)}}, 0},
        CHangCase{"blocked_9900ms_last_beat_before_a_check", true, {{At(900), At(10800)}}, 0},
        CHangCase{"blocked_30s_asks_once", true, {{At(600), At(30600)}}, 1},
        CHangCase{"two_hangs_two_prompts", true, {{At(600), At(11600)}, {At(20000), At(32000)}}, 2},
        CHangCase{"two_notices_for_two_hangs", false, {{At(600), At(11600)}, {At(20000), At(32000)}}, 2}),
    [](const ::testing::TestParamInfo<CHangCase>& info) { return std::string(info.param.name); });

TEST_F(WatchdogTest, YesDuringAHangSavesAndAsksAgainOnlyAfterACancelledDialog)
{
    m_guard.RegisterDocument(&m_document);
    m_document.SetPath(u"/pictures/portrait.lumivor");
    const std::string file = ::testing::TempDir() + "hang_rescue";
    m_prompt.Answer(CEmergencyPrompt::EAnswer::Yes);
    m_prompt.Cancel();
    m_prompt.Answer(CEmergencyPrompt::EAnswer::Yes);
    m_prompt.Choose(FromUtf8(file.c_str()));
    m_blocks = {{At(600), At(15000)}};

    RunUntil(At(30000));

    ASSERT_EQ(m_prompt.asked.size(), 2u);
    EXPECT_EQ(m_prompt.proposed.size(), 2u);
    EXPECT_EQ(CFileDocument::ReadBack(file + ".lumivor"), m_document.Picture());
    EXPECT_EQ(m_document.GetPath(), u"/pictures/portrait.lumivor");
    EXPECT_TRUE(m_document.IsModified()) << "an emergency save must not mark the document saved";
}

// A file that could not be written is no rescue: the user is told and the
// question comes again, so that another place can be chosen.
TEST_F(WatchdogTest, YesDuringAHangAsksAgainWhenTheFileCouldNotBeWritten)
{
    m_guard.RegisterDocument(&m_document);
    const std::string file = ::testing::TempDir() + "hang_rescue_second_place";
    std::remove((file + ".lumivor").c_str());
    m_prompt.Answer(CEmergencyPrompt::EAnswer::Yes);
    m_prompt.Choose(FromUtf8((::testing::TempDir() + "no_such_folder/hang_rescue").c_str()));
    m_prompt.Answer(CEmergencyPrompt::EAnswer::Ok);
    m_prompt.Answer(CEmergencyPrompt::EAnswer::Yes);
    m_prompt.Choose(FromUtf8(file.c_str()));
    m_blocks = {{At(600), At(15000)}};

    RunUntil(At(30000));

    ASSERT_EQ(m_prompt.asked.size(), 3u);
    EXPECT_EQ(m_prompt.asked[0].caption, kSaveCaption);
    EXPECT_EQ(m_prompt.asked[1].kind, CEmergencyPrompt::EKind::Information);
    EXPECT_EQ(m_prompt.asked[2].caption, kSaveCaption);
    EXPECT_EQ(CFileDocument::ReadBack(file + ".lumivor"), m_document.Picture());
}

TEST_F(WatchdogTest, CtrlAltSSavesOnlyWhileTheHangsPromptIsArmed)
{
    m_guard.RegisterDocument(&m_document);
    const std::string file = ::testing::TempDir() + "keys_rescue.lumivor";
    m_prompt.Choose(FromUtf8(file.c_str()));
    m_blocks = {{At(600), At(16000)}};
    m_keys.held = {
        {At(5000), At(5000) + 100},   // before the hang is seen: not armed
        {At(12000), At(12000) + 40},  // after No, still hung: three polls, 20 ms apart
        {At(20000), At(20000) + 100}, // after the recovery: disarmed
    };

    RunUntil(At(30000));

    EXPECT_EQ(m_prompt.asked.size(), 1u);
    EXPECT_EQ(m_prompt.proposed.size(), 3u) << "each poll with the keys held opens the dialog again";
    EXPECT_EQ(CFileDocument::ReadBack(file), m_document.Picture());
    EXPECT_TRUE(m_document.IsModified());
}

struct CRecoveryCase {
    const char* name;
    bool modified;
    const char16_t* caption;
};

// Failures name the case.
void PrintTo(const CRecoveryCase& value, std::ostream* out)
{
    *out << value.name;
}

class WatchdogRecoveryTest : public WatchdogTest, public ::testing::WithParamInterface<CRecoveryCase> {};

// The prompt stays on screen until the UI thread's next heartbeat, which
// closes it by its caption; the watchdog then goes back to watching and the
// same hang does not bring it back.
TEST_P(WatchdogRecoveryTest, HeartbeatClosesTheOpenPrompt)
{
    CFileDocument clean("picture", false);
    m_guard.RegisterDocument(GetParam().modified ? &m_document : &clean);
    m_prompt.waitForDismiss = true;
    m_blockedUntil.store(UINT32_MAX);
    m_guard.Heartbeat();
    ASSERT_TRUE(WaitUntil([&] { return m_prompt.IsOpen(); }));
    EXPECT_TRUE(m_guard.IsSavePromptOpen() || m_guard.IsWaitNoticeOpen());

    // The UI thread recovers while the prompt is open.
    m_blockedUntil.store(Elapsed(m_clock.now.load()));
    m_guard.Heartbeat();

    ASSERT_TRUE(WaitUntil([&] { return !m_prompt.IsOpen(); }));
    const uint32_t recovered = m_clock.now.load();
    ASSERT_TRUE(WaitUntil([&] { return m_clock.now.load() >= recovered + At(20000); }));
    m_guard.StopWatchdog();
    EXPECT_EQ(m_prompt.asked.size(), 1u);
    ASSERT_EQ(m_prompt.dismissed.size(), 1u);
    EXPECT_EQ(m_prompt.dismissed[0], GetParam().caption);
    EXPECT_FALSE(m_guard.IsSavePromptOpen());
    EXPECT_FALSE(m_guard.IsWaitNoticeOpen());
    EXPECT_FALSE(m_guard.IsSavePromptShown());
    EXPECT_FALSE(m_guard.IsWaitNoticeShown());
}

INSTANTIATE_TEST_SUITE_P(Prompts, WatchdogRecoveryTest,
                         ::testing::Values(CRecoveryCase{"save_question", true, kSaveCaption},
                                           CRecoveryCase{"wait_notice", false, kWaitCaption}),
                         [](const ::testing::TestParamInfo<CRecoveryCase>& info) {
                             return std::string(info.param.name);
                         });

// The texts pass through the dictionary: in Chinese the box shows the
// translations, and the recovery finds the box by the translated caption.
TEST_F(WatchdogTest, PromptTextsAndCaptionFollowTheLanguage)
{
    struct CEnglishAgain {
        ~CEnglishAgain() { GetDictionary().SelectLanguage(CDictionary::kEnglish); }
    } englishAgain;
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    m_guard.RegisterDocument(&m_document);
    m_prompt.waitForDismiss = true;
    m_blockedUntil.store(UINT32_MAX);
    m_guard.Heartbeat();
    ASSERT_TRUE(WaitUntil([&] { return m_prompt.IsOpen(); }));
    m_blockedUntil.store(Elapsed(m_clock.now.load()));
    m_guard.Heartbeat();
    ASSERT_TRUE(WaitUntil([&] { return !m_prompt.IsOpen(); }));
    m_guard.StopWatchdog();

    ASSERT_EQ(m_prompt.asked.size(), 1u);
    EXPECT_EQ(m_prompt.asked[0].caption, u"Lumivor -- 是否紧急保存？");
    EXPECT_EQ(m_prompt.asked[0].text, u"软件可能已停止响应。是否紧急保存到文件？\r\n（如果选择“否”，之后软件"
                                      u"停止响应时也可以按 Ctrl+Alt+s 紧急保存。）");
    ASSERT_EQ(m_prompt.dismissed.size(), 1u);
    EXPECT_EQ(m_prompt.dismissed[0], m_prompt.asked[0].caption);
}

TEST_F(WatchdogTest, StopWaitsForTheWatchdogAndANewHeartbeatStartsItAgain)
{
    m_guard.StopWatchdog(); // never started: returns at once
    EXPECT_FALSE(m_guard.IsWatchdogRunning());

    m_guard.Heartbeat();
    EXPECT_TRUE(m_guard.IsWatchdogRunning());
    m_guard.StopWatchdog();
    EXPECT_FALSE(m_guard.IsWatchdogRunning());

    const uint32_t stoppedAt = m_clock.now.load();
    m_guard.Heartbeat();
    EXPECT_TRUE(m_guard.IsWatchdogRunning());
    ASSERT_TRUE(WaitUntil([&] { return m_clock.now.load() > stoppedAt + 100; }))
        << "a stop left for the next start";
    m_guard.StopWatchdog();
    EXPECT_FALSE(m_guard.IsWatchdogRunning());
}

// The tick count wraps after 49.7 days: beats on both sides of the wrap are
// no hang, and a hang across it is seen like any other.
TEST_F(WatchdogTest, TickWrapAroundChangesNothing)
{
    m_guard.RegisterDocument(&m_document);
    m_origin = UINT32_MAX - 4999;
    m_blocks = {{At(20000), At(32000)}};
    RunUntil(At(40000));
    EXPECT_EQ(m_prompt.asked.size(), 1u);
}

// The first heartbeat's reading of the clock, held until the watchdog has
// run on and then stored, would be a beat older than the ones the watchdog
// has seen since: a pause of 1.2 s right after it would pass for a hang.
TEST_F(WatchdogTest, ALateFirstHeartbeatLeavesNoOlderBeatBehind)
{
    m_guard.RegisterDocument(&m_document);
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<int> uiReads{0};
    std::atomic<bool> returned{false};
    m_clock.onRead = [&](uint32_t) {
        if (std::this_thread::get_id() == ui && ++uiReads > 1)
            WaitUntil([&] { return Elapsed(m_clock.now.load()) >= At(10500); });
    };
    // The watchdog's first step waits until the heartbeat has returned or
    // reads the clock again; at 10.5 s it waits until the heartbeat returned.
    m_clock.onTick = [&](uint32_t at) {
        if (Elapsed(at) == 20)
            WaitUntil([&] { return returned.load() || uiReads.load() > 1; });
        if (Elapsed(at) == At(10500))
            WaitUntil([&] { return returned.load(); });
        BeatUnlessBlocked(at);
    };
    m_blocks = {{At(10400), At(11600)}};

    m_clock.now.store(m_origin);
    m_guard.Heartbeat();
    returned.store(true);
    ASSERT_TRUE(WaitUntil([&] { return Elapsed(m_clock.now.load()) >= At(20000); }));
    m_guard.StopWatchdog();
    EXPECT_TRUE(m_prompt.asked.empty());
}

} // namespace
