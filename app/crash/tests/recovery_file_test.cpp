// The recovery file, the crash document that saves from the undo history's
// published snapshot, and the two ways a termination signal ends the program
// when the user interface thread does not take it (it is hung) or when the
// crash path needs a lock that the failing thread holds.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/crash/emergency_save.h"
#include "app/crash/recovery_file.h"
#include "app/crash/tests/emergency_doubles.h"
#include "document/file/document_file.h"
#include "document/lumivor.h"
#include "foundation/testing/sanitizer.h"
#include "foundation/threads/fatal_error.h"

namespace {

namespace fs = std::filesystem;

class RecoveryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // One name for the parent and the death tests' children.
        m_folder = fs::path(::testing::TempDir()) / "recovery_file_test";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static void WriteBytes(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A document whose history holds one unsaved change: the aspect ratio.
    static void ChangeAspect(CLumivor& document, double aspect)
    {
        document.aspect = aspect;
        document.History().Add(u"set_aspect");
    }

    fs::path m_folder;
};

TEST_F(RecoveryFileTest, WhatIsWrittenReadsBackAndNothingElseDoes)
{
    const CRecoveryFile file(m_folder / "Recovery.bin");
    EXPECT_FALSE(file.Exists());
    std::string path;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(file.Read(&path, &bytes)) << "no file";

    for (const std::string& documentPath :
         {std::string(), std::string("/home/u/Bilder/\xc3\xa4pfel.lumivor")}) {
        const std::vector<uint8_t> snapshot = {1, 2, 0, 255, 7};
        ASSERT_TRUE(file.Write(documentPath, snapshot.data(), snapshot.size()));
        ASSERT_TRUE(file.Read(&path, &bytes));
        EXPECT_EQ(path, documentPath);
        EXPECT_EQ(bytes, snapshot);
    }
    EXPECT_FALSE(fs::exists(m_folder / "Recovery.bin.part")) << "the part file is renamed";

    const std::string header(kRecoveryHeader);
    const struct {
        const char* name;
        std::string bytes;
    } broken[] = {
        {"empty", ""},
        {"another header", "LumivorRecovery9\n" + std::string("\0\0\0\0x", 5)},
        {"path longer than the file", header + std::string("\x09\0\0\0abc", 7)},
        {"no snapshot bytes", header + std::string("\x03\0\0\0abc", 7)},
        {"length cut short", header + std::string("\x03\0", 2)},
    };
    for (const auto& c : broken) {
        WriteBytes(m_folder / "Recovery.bin", c.bytes);
        EXPECT_FALSE(file.Read(&path, &bytes)) << c.name;
    }
    file.Remove();
    EXPECT_FALSE(file.Exists());

    const CRecoveryFile nowhere(m_folder / "missing" / "Recovery.bin");
    const uint8_t one = 1;
    EXPECT_FALSE(nowhere.Write("", &one, 1)) << "a folder that does not exist";
}

// The fatal path writes the history's published state, never the live
// document; the crash document's save builds a document file from it.
TEST_F(RecoveryFileTest, TheCrashPathSavesThePublishedSnapshot)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    document.Path() = u"/home/u/portrait.lumivor";
    CSnapshotEmergencyDocument crashDocument(document.History());
    EXPECT_FALSE(crashDocument.IsModified()) << "nothing published yet";
    ChangeAspect(document, 1.5);
    // A change that the history has not recorded is not in the snapshot.
    document.aspect = 2.5;

    const CRecoveryFile recovery(m_folder / "Recovery.bin");
    CEmergencySaveGuard guard({nullptr, nullptr, nullptr, nullptr, {}});
    EXPECT_FALSE(guard.WriteRecoveryFromSnapshot()) << "no source registered";
    guard.SetRecoverySource(&document.History(), &recovery);
    ASSERT_TRUE(guard.WriteRecoveryFromSnapshot());

    std::string path;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(recovery.Read(&path, &bytes));
    EXPECT_EQ(path, "/home/u/portrait.lumivor");
    CLumivor restored(shell);
    CMyFile memory;
    memory.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CDocumentFile::ReadSnapshot(restored, memory);
    EXPECT_DOUBLE_EQ(restored.aspect, 1.5);

    ASSERT_TRUE(crashDocument.IsModified());
    EXPECT_EQ(crashDocument.GetPath(), u"/home/u/portrait.lumivor");
    const fs::path saved = m_folder / "rescued.lumivor";
    crashDocument.SetPath(CString(saved.u16string()));
    ASSERT_TRUE(crashDocument.Save(true, false));
    CLumivor opened(shell);
    ASSERT_TRUE(CDocumentFile::Open(opened, CString(saved.u16string())).ok);
    EXPECT_DOUBLE_EQ(opened.aspect, 1.5);

    // Saved: nothing to recover.
    document.History().Add(u"file_save");
    EXPECT_FALSE(crashDocument.IsModified());
    recovery.Remove();
    EXPECT_FALSE(guard.WriteRecoveryFromSnapshot());
    EXPECT_FALSE(recovery.Exists());
    guard.SetRecoverySource(nullptr, nullptr);
}

void EndHostProcesses()
{
    std::fprintf(stderr, "[host processes ended]\n");
}

// Runs in a death test's child: an unsaved change, then the signal while the
// interface thread never reads its pipe (it hangs) or after it has claimed
// the termination (it saves and ends the process itself).
[[noreturn]] void TerminateWithUnsavedChange(const fs::path& recoveryPath, int signal, bool interfaceClaims)
{
    CFakeClock clock;
    CSilentDocumentShell shell;
    CLumivor document(shell);
    document.aspect = 1.25;
    document.History().Add(u"set_aspect");
    const CRecoveryFile recovery(recoveryPath);
    CEmergencySaveGuard guard({nullptr, nullptr, &clock, EndHostProcesses, {}});
    guard.SetRecoverySource(&document.History(), &recovery);
    // Only the first claim counts.
    if (interfaceClaims && (!guard.ClaimTermination() || guard.ClaimTermination()))
        _exit(5);
    raise(signal);
    for (;;)
        pause();
}

// A termination while the interface thread hangs: the crash thread takes the
// request over after the grace time, writes the published snapshot and the
// process ends by the signal. When the interface thread has claimed it, the
// crash thread writes nothing and still ends the process.
TEST_F(RecoveryFileTest, ATerminationWhileTheInterfaceHangsKeepsThePicture)
{
    const fs::path recoveryPath = m_folder / "Recovery.bin";
    EXPECT_EXIT(TerminateWithUnsavedChange(recoveryPath, SIGTERM, false), ::testing::KilledBySignal(SIGTERM),
                "\\[host processes ended\\]");
    std::string path;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(CRecoveryFile(recoveryPath).Read(&path, &bytes)) << "no recovery file";

    fs::remove(recoveryPath);
    EXPECT_EXIT(TerminateWithUnsavedChange(recoveryPath, SIGINT, true), ::testing::KilledBySignal(SIGINT),
                "");
    EXPECT_FALSE(fs::exists(recoveryPath));
}

std::mutex g_heldByTheFailingThread;

// A crash document whose save needs the lock that the failing thread held
// when it broke.
class CLockedDocument final : public CEmergencyDocument {
public:
    bool IsModified() const override { return true; }
    CString GetPath() const override { return m_path; }
    void SetPath(const CString& path) override { m_path = path; }
    bool Save(bool, bool) override
    {
        std::fprintf(stderr, "[saving]\n");
        std::lock_guard<std::mutex> lock(g_heldByTheFailingThread);
        return true;
    }

private:
    CString m_path;
};

// A segmentation fault while the faulting thread holds a lock the crash path
// needs: the recovery file is written, the prompt asks, and the save that
// cannot get the lock ends in the fatal exit code within the time limit.
TEST_F(RecoveryFileTest, ACrashHoldingALockTheSaveNeedsEndsWithTheRecoveryFile)
{
    if (kUnderSanitizer)
        GTEST_SKIP() << "the sanitizer handles faults itself";
    const fs::path recoveryPath = m_folder / "Recovery.bin";
    const std::string target = (m_folder / "rescued").string();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            CEmergencySave::SetProgressLimit(500);
            CScriptedPrompt prompt;
            prompt.Answer(CEmergencyPrompt::EAnswer::Yes);
            prompt.Choose(FromUtf8(target.c_str()));
            CSilentDocumentShell shell;
            CLumivor document(shell);
            ChangeAspect(document, 1.25);
            const CRecoveryFile recovery(recoveryPath);
            CLockedDocument locked;
            CEmergencySaveGuard guard({&prompt, nullptr, nullptr, EndHostProcesses, {}});
            guard.SetRecoverySource(&document.History(), &recovery);
            guard.RegisterCrashDocument(&locked);
            g_heldByTheFailingThread.lock();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "\\[saving\\]\n(.*\n)*.*did not finish in time");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
    std::string path;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(CRecoveryFile(recoveryPath).Read(&path, &bytes)) << "no recovery file";
}

} // namespace
