#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <thread>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "app/crash/emergency_save.h"
#include "app/crash/prompt_process.h"
#include "app/crash/tests/emergency_doubles.h"
#include "app/crash/tests/private_x_server.h"
#include "foundation/testing/sanitizer.h"
#include "foundation/threads/thread_registry.h"
#include "foundation/threads/fatal_error.h"
#include "platform/clock.h"

// Calls its pure virtual function while it is being built. Outside the
// unnamed namespace and called through a pointer the compiler cannot follow,
// so that the call is not resolved at compile time.
struct CHalfBuiltPicture;
CHalfBuiltPicture* volatile g_halfBuilt = nullptr;
void CallThroughGlobal();

struct CHalfBuiltPicture {
    CHalfBuiltPicture()
    {
        g_halfBuilt = this;
        CallThroughGlobal();
    }
    virtual ~CHalfBuiltPicture() = default;
    virtual void Pure() = 0;
};
struct CWholeBuiltPicture : CHalfBuiltPicture {
    void Pure() override {}
};

__attribute__((noinline)) void CallThroughGlobal()
{
    g_halfBuilt->Pure();
}

namespace {

namespace fs = std::filesystem;

// The fatal path ends the process, so each case runs in a child (a death
// test). The child's prompt is scripted; it and the document report what they
// do on stderr, where the parent reads it.
class CReportingPrompt final : public CEmergencyPrompt {
public:
    CScriptedPrompt script;

    EAnswer Ask(EKind kind, const CString& text, const CString& caption) override
    {
        std::fprintf(stderr, "[ask %s: %s]\n", ToUtf8(caption).GetString(), ToUtf8(text).GetString());
        return script.Ask(kind, text, caption);
    }
    void Dismiss(const CString&) override {}
    bool ChooseSavePath(const CString& initialName, CString* chosen) override
    {
        std::fprintf(stderr, "[choose %s]\n", ToUtf8(initialName).GetString());
        return script.ChooseSavePath(initialName, chosen);
    }
};

int* volatile g_nowhere = nullptr;

// The progress limit of the case whose crash thread cannot move.
constexpr uint32_t kShortProgressLimitMs = 1000;

class CReportingDocument final : public CEmergencyDocument {
public:
    explicit CReportingDocument(bool modified) : file("the picture: 3 blocks, 7 curves", modified) {}
    explicit CReportingDocument(bool modified, bool breaksWhileSaving)
        : file("the picture: 3 blocks, 7 curves", modified), m_breaksWhileSaving(breaksWhileSaving)
    {
    }

    bool IsModified() const override { return file.IsModified(); }
    CString GetPath() const override { return file.GetPath(); }
    void SetPath(const CString& path) override { file.SetPath(path); }
    bool Save(bool skipPreview, bool recordSave) override
    {
        if (m_breaksWhileSaving)
            *g_nowhere = 2;
        const bool written = file.Save(skipPreview, recordSave);
        std::fprintf(stderr, "[save %s preview %d%s]\n[modified %d]\n", ToUtf8(file.GetPath()).GetString(),
                     skipPreview ? 0 : 1, written ? "" : " failed", file.IsModified() ? 1 : 0);
        return written;
    }

    CFileDocument file;

private:
    bool m_breaksWhileSaving = false;
};

void EndHostProcesses()
{
    std::fprintf(stderr, "[host processes ended]\n");
}

enum class EFault {
    AllocationOnWorker,
    SegfaultOnWorker,
    UncaughtOnMain,
    AbortOnMain,
    PureVirtualCall,
    StackOverflowOnMain,
    StackOverflowOnWorker,
    // SIGSEGV on the main thread while it holds the main arena's lock.
    SegfaultHoldingAllocatorLock,
    // The same with every thread on that one arena: the crash thread blocks
    // on its first allocation, and the progress limit ends the process.
    SegfaultHoldingTheOnlyArena
};

int32_t AllocateTooMuch(void*)
{
    void* volatile block = ::operator new (std::size_t{1} << 62);
    std::fprintf(stderr, "allocated %p\n", block);
    return 0;
}

int32_t WriteThroughNull(void*)
{
    *g_nowhere = 1;
    return 0;
}

void Throw()
{
    throw std::runtime_error("nobody catches this");
}

void ThrowFromNoexcept() noexcept
{
    Throw();
}

// Recurses until the stack runs out; the volatile frame keeps the compiler
// from turning it into a loop, the volatile end from calling it endless.
volatile int g_deepestDepth = -1;

int Recurse(int depth)
{
    if (depth == g_deepestDepth)
        return 0;
    volatile char frame[512];
    frame[depth % sizeof(frame)] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[(depth * 7) % sizeof(frame)];
}

int32_t RecurseOnWorker(void*)
{
    return Recurse(0);
}

// malloc_stats prints each arena to stderr while it holds that arena's lock,
// so a fault raised from the write of a stream put in stderr's place is a
// fault raised inside the allocator. (malloc_info lets the lock go before it
// writes.)
FILE* g_realStderr = nullptr;

ssize_t SegfaultWhileWriting(void*, const char*, size_t)
{
    // The crash path's own reports still reach the parent.
    stderr = g_realStderr;
    raise(SIGSEGV);
    return 0;
}

void SegfaultInsideTheAllocator()
{
    const cookie_io_functions_t io{nullptr, SegfaultWhileWriting, nullptr, nullptr};
    FILE* stream = fopencookie(nullptr, "w", io);
    setvbuf(stream, nullptr, _IONBF, 0);
    g_realStderr = stderr;
    stderr = stream;
    malloc_stats();
}

[[noreturn]] void WaitForever()
{
    for (;;)
        Sleep(1000);
}

void Fail(EFault fault)
{
    switch (fault) {
    case EFault::AllocationOnWorker:
        StartRegisteredThread(AllocateTooMuch, nullptr);
        WaitForever();
    case EFault::SegfaultOnWorker:
        StartRegisteredThread(WriteThroughNull, nullptr);
        WaitForever();
    case EFault::UncaughtOnMain:
        ThrowFromNoexcept();
        break;
    case EFault::AbortOnMain:
        std::abort();
    case EFault::PureVirtualCall: {
        CWholeBuiltPicture built;
        break;
    }
    case EFault::StackOverflowOnMain:
        std::fprintf(stderr, "%d\n", Recurse(0));
        break;
    case EFault::StackOverflowOnWorker:
        StartRegisteredThread(RecurseOnWorker, nullptr);
        WaitForever();
    case EFault::SegfaultHoldingAllocatorLock:
        SegfaultInsideTheAllocator();
        break;
    case EFault::SegfaultHoldingTheOnlyArena:
        CEmergencySave::SetProgressLimit(kShortProgressLimitMs);
        SegfaultInsideTheAllocator();
        break;
    }
    WaitForever();
}

struct CFatalCase {
    const char* name;
    EFault fault;
    bool modified;
    // The scripted dialogue: answers to the boxes, names from the Save As
    // dialog ("" cancels), in order.
    std::vector<CEmergencyPrompt::EAnswer> answers;
    std::vector<std::string> names;
    // What stderr shows, in order, and whether the file is written.
    const char* dialogue;
    bool saves;
    // The second fallback folder exists (the first never does), so that a
    // choice that cannot be written ("unwritable") is saved there.
    bool fallbackWritable = false;
};

// Failures name the case.
void PrintTo(const CFatalCase& value, std::ostream* out)
{
    *out << value.name;
}

using EAnswer = CEmergencyPrompt::EAnswer;

class FatalPathTest : public ::testing::TestWithParam<CFatalCase> {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        m_target = ::testing::TempDir() + "rescued_" + GetParam().name;
        std::remove((m_target + ".lumivor").c_str());
        m_fallback = fs::path(::testing::TempDir()) / ("fallback_" + std::string(GetParam().name));
        fs::remove_all(m_fallback);
        if (GetParam().fallbackWritable)
            fs::create_directories(m_fallback);
    }

    // Runs in the child: builds the guard and the document, then fails.
    void BreakDown()
    {
        const CFatalCase& fatal = GetParam();
        // Before any thread allocates: every thread then shares the main arena.
        if (fatal.fault == EFault::SegfaultHoldingTheOnlyArena)
            mallopt(M_ARENA_MAX, 1);
        CReportingPrompt prompt;
        for (EAnswer answer : fatal.answers)
            prompt.script.Answer(answer);
        for (const std::string& name : fatal.names) {
            if (name.empty())
                prompt.script.Cancel();
            else if (name == "unwritable")
                prompt.script.Choose(FromUtf8(Unwritable().c_str()));
            else
                prompt.script.Choose(FromUtf8(name == "target" ? m_target.c_str() : name.c_str()));
        }
        CReportingDocument document(fatal.modified);
        document.SetPath(u"/home/user/portrait.lumivor");
        RegisterCurrentThread();
        const std::string missing = ::testing::TempDir() + "no_folder";
        CEmergencySaveGuard guard({&prompt,
                                   nullptr,
                                   nullptr,
                                   EndHostProcesses,
                                   {FromUtf8(missing.c_str()), FromUtf8(m_fallback.string().c_str())}});
        guard.RegisterDocument(&document);
        Fail(fatal.fault);
    }

    // The target's name in a folder that does not exist.
    std::string Unwritable() const { return ::testing::TempDir() + "gone_folder/rescued_" + GetParam().name; }

    std::string m_target;
    fs::path m_fallback;
};

// A crash is no normal end: the status tells whoever started the program.
TEST_P(FatalPathTest, EndsInThePromptAndExitsWithTheFatalCode)
{
    const CFatalCase& fatal = GetParam();
    if (kUnderSanitizer && fatal.fault != EFault::UncaughtOnMain)
        GTEST_SKIP() << "the sanitizer handles failed allocations and faults itself";

    EXPECT_EXIT(BreakDown(), ::testing::ExitedWithCode(kFatalErrorExitCode), fatal.dialogue);

    const std::string written = CFileDocument::ReadBack(m_target + ".lumivor");
    if (fatal.saves)
        EXPECT_EQ(written, "the picture: 3 blocks, 7 curves") << "the rescued file reads back as the picture";
    else
        EXPECT_TRUE(written.empty());
    const std::string rescued =
        CFileDocument::ReadBack((m_fallback / ("rescued_" + std::string(fatal.name) + ".lumivor")).string());
    if (fatal.fallbackWritable)
        EXPECT_EQ(rescued, "the picture: 3 blocks, 7 curves") << "the fallback folder holds the picture";
    else
        EXPECT_TRUE(rescued.empty());
}

constexpr const char* kAskSave = "\\[ask Do you want to emergently save\\?: Software may be crashed\\. Do "
                                 "you want to emergently save to file\\?\\]";
constexpr const char* kAskExit = "\\[ask Error: Software may be crashed\\. Exiting\\.\\.\\.\\]";
constexpr const char* kChoose = "\\[choose /home/user/portrait\\.lumivor\\]";
constexpr const char* kSaveTarget = "\\[save [^]]*rescued_[a-z_]*\\.lumivor preview 0\\]\n\\[modified 1\\]";
constexpr const char* kHostEnded = "\\[host processes ended\\]";
constexpr const char* kSaveFailed = "\\[save [^]]*gone_folder/rescued_[a-z_]*\\.lumivor preview 0 failed\\]";
constexpr const char* kSaveFallback = "\\[save [^]]*fallback_[a-z_]*/rescued_[a-z_]*\\.lumivor preview 0\\]";
constexpr const char* kToldWhere =
    "\\[ask Emergency save: The file could not be written:[^]]*gone_folder[^]]*"
    "The picture was saved to:[^]]*fallback_[a-z_]*/rescued_[a-z_]*\\.lumivor\\]";
constexpr const char* kToldNowhere =
    "\\[ask Emergency save: The file could not be written:[^]]*Nor could the picture be saved[^]]*\\]";

std::string Sequence(std::initializer_list<const char*> parts)
{
    std::string pattern;
    for (const char* part : parts)
        pattern += (pattern.empty() ? "" : "\n(.*\n)?") + std::string(part);
    return pattern;
}

const std::string kSavedAndEnded = Sequence({kAskSave, kChoose, kSaveTarget, kHostEnded});
const std::string kCancelledThenNo = Sequence({kAskSave, kChoose, kAskSave, kHostEnded});
const std::string kExitNotice = Sequence({kAskExit, kHostEnded});
const std::string kSavedInFallback =
    Sequence({kAskSave, kChoose, kSaveFailed, kSaveFallback, kToldWhere, kHostEnded});
const std::string kOutOfTime =
    Sequence({"Fatal error: segmentation fault\\. Software may be crashed\\. Exiting\\.\\.\\.",
              "The emergency save did not finish in time\\. Exiting"});
const std::string kSavedNowhere =
    Sequence({kAskSave, kChoose, kSaveFailed, kToldNowhere, kAskSave, kHostEnded});

INSTANTIATE_TEST_SUITE_P(
    Faults, FatalPathTest,
    ::testing::Values(
        CFatalCase{"allocation_on_worker",
                   EFault::AllocationOnWorker,
                   true,
                   {EAnswer::Yes},
                   {"target"},
                   kSavedAndEnded.c_str(),
                   true},
        CFatalCase{"segfault_on_worker",
                   EFault::SegfaultOnWorker,
                   true,
                   {EAnswer::Yes},
                   {"target"},
                   kSavedAndEnded.c_str(),
                   true},
        CFatalCase{"uncaught_on_main",
                   EFault::UncaughtOnMain,
                   true,
                   {EAnswer::Yes},
                   {"target"},
                   kSavedAndEnded.c_str(),
                   true},
        CFatalCase{"cancelled_dialog_asks_again",
                   EFault::AbortOnMain,
                   true,
                   {EAnswer::Yes, EAnswer::No},
                   {""},
                   kCancelledThenNo.c_str(),
                   false},
        CFatalCase{"nothing_to_save", EFault::SegfaultOnWorker, false, {}, {}, kExitNotice.c_str(), false},
        CFatalCase{"pure_virtual_call", EFault::PureVirtualCall, false, {}, {}, kExitNotice.c_str(), false},
        CFatalCase{"stack_overflow_on_worker",
                   EFault::StackOverflowOnWorker,
                   true,
                   {EAnswer::Yes},
                   {"target"},
                   kSavedAndEnded.c_str(),
                   true},
        CFatalCase{"stack_overflow_on_main",
                   EFault::StackOverflowOnMain,
                   true,
                   {EAnswer::Yes},
                   {"target"},
                   kSavedAndEnded.c_str(),
                   true},
        CFatalCase{"unwritable_choice_saved_in_fallback",
                   EFault::SegfaultOnWorker,
                   true,
                   {EAnswer::Yes, EAnswer::Ok},
                   {"unwritable"},
                   kSavedInFallback.c_str(),
                   false,
                   true},
        CFatalCase{"written_nowhere_asks_again",
                   EFault::AbortOnMain,
                   true,
                   {EAnswer::Yes, EAnswer::Ok, EAnswer::No},
                   {"unwritable"},
                   kSavedNowhere.c_str(),
                   false},
        CFatalCase{"segfault_holding_allocator_lock",
                   EFault::SegfaultHoldingAllocatorLock,
                   true,
                   {EAnswer::Yes},
                   {"target"},
                   kSavedAndEnded.c_str(),
                   true},
        CFatalCase{"segfault_holding_the_only_arena",
                   EFault::SegfaultHoldingTheOnlyArena,
                   true,
                   {EAnswer::Yes},
                   {"target"},
                   kOutOfTime.c_str(),
                   false}),
    [](const ::testing::TestParamInfo<CFatalCase>& info) { return std::string(info.param.name); });

// A fault inside the emergency save enters the fatal path again on the same
// thread, which then ends the process at once instead of asking again.
TEST(FatalPathNestedTest, FaultWhileSavingEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (kUnderSanitizer)
        GTEST_SKIP() << "the sanitizer handles faults itself";
    const std::string target = ::testing::TempDir() + "rescued_nested";
    EXPECT_EXIT(
        {
            CReportingPrompt prompt;
            prompt.script.Answer(EAnswer::Yes);
            prompt.script.Choose(FromUtf8(target.c_str()));
            CReportingDocument document(true, true);
            CEmergencySaveGuard guard({&prompt, nullptr, nullptr, EndHostProcesses, {}});
            guard.RegisterDocument(&document);
            std::abort();
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode),
        Sequence({kAskSave, "\\[choose \\]", "Fatal error while handling a fatal error"}));
}

// The whole road with the real prompt program on a private X server: a
// worker breaks, the user answers Yes with Alt+Y and types a name into the
// Save As dialog, and the file reads back as the picture.
class FatalPathWithRealPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (kUnderSanitizer)
            GTEST_SKIP() << "the sanitizer handles faults itself";
        if (!CPrivateXServer::IsAvailable())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        if (const char* platform = std::getenv("QT_QPA_PLATFORM"))
            m_previousPlatform = platform;
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_platformSet = true;
    }
    void TearDown() override
    {
        // A skipped test set nothing and must leave the platform alone: the
        // prompt programs later tests start inherit it.
        if (!m_platformSet)
            return;
        if (m_previousPlatform)
            setenv("QT_QPA_PLATFORM", m_previousPlatform->c_str(), 1);
        else
            unsetenv("QT_QPA_PLATFORM");
    }

    // Presses `keys` until a window named `next` shows up.
    static bool PressUntil(const char16_t* keys, const char16_t* next)
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            CPrivateXServer::Xdo({CString(u"key"), CString(keys)});
            if (CPrivateXServer::Xdo({CString(u"search"), CString(u"--name"), CString(next)}) == 0)
                return true;
            Sleep(250);
        }
        return false;
    }

    // Plays the user: Yes in the crash prompt, then the name in Save As.
    static void AnswerAsTheUser(const std::string& name)
    {
        CPrivateXServer::Xdo({CString(u"search"), CString(u"--sync"), CString(u"--name"),
                              CString(u"Do you want to emergently save")});
        if (!PressUntil(u"alt+y", u"Save As"))
            return;
        Sleep(300);
        CPrivateXServer::Xdo({CString(u"key"), CString(u"ctrl+a")});
        CPrivateXServer::Xdo({CString(u"type"), FromUtf8(name.c_str())});
        CPrivateXServer::Xdo({CString(u"key"), CString(u"Return")});
    }

    std::optional<std::string> m_previousPlatform;
    bool m_platformSet = false;
};

TEST_F(FatalPathWithRealPromptTest, SegfaultOnWorkerAnsweredYesWritesThePicture)
{
    CPrivateXServer server;
    ASSERT_TRUE(server.Start());
    const std::string target = ::testing::TempDir() + "rescued_by_hand";
    std::remove((target + ".lumivor").c_str());
    // Only the parent plays the user; the death test's child passes here too.
    std::thread user;
    if (server.IsOwner())
        user = std::thread(AnswerAsTheUser, target);

    EXPECT_EXIT(
        {
            RegisterCurrentThread();
            CPromptProcess prompt(PromptProgramPath());
            CReportingDocument document(true);
            CEmergencySaveGuard guard({&prompt, nullptr, nullptr, EndHostProcesses, {}});
            guard.RegisterDocument(&document);
            StartRegisteredThread(WriteThroughNull, nullptr);
            WaitForever();
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "\\[save .*rescued_by_hand\\.lumivor preview 0\\]");
    if (user.joinable())
        user.join();

    EXPECT_EQ(CFileDocument::ReadBack(target + ".lumivor"), "the picture: 3 blocks, 7 curves");
}

} // namespace
