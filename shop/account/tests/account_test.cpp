#include <gtest/gtest.h>

#include <FreeImage.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sys/wait.h>

#include "document/file/image_export.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/testing/wait_until.h"
#include "pages/dialog_page.h"
#include "pages/testing/worded_pages.h"
#include "platform/process.h"
#include "shop/account/account.h"
#include "shop/account/account_requests.h"

namespace {

// The windows as a test scripts them: the dialog's end code, and a log of
// what the account asked for.
class CScriptedAccountShell : public CAccountShell {
public:
    void ShowDialog() override
    {
        endCode = 0;
        Log(u"show");
        if (onShow)
            onShow();
    }
    int32_t GetDialogEndCode() override { return endCode.load(); }
    void CloseDialog() override { Log(u"close"); }
    void SuspendCapture(bool on) override { Log(on ? u"capture off" : u"capture on"); }
    void ShowMessageBox(const CString& title, const CString& text) override
    {
        Log(u"box " + title.Std() + u": " + text.Std());
    }
    std::vector<std::u16string> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

    std::atomic<int32_t> endCode{0};
    // Runs on the account thread when the dialog is shown (set before the
    // request is queued).
    std::function<void()> onShow;

private:
    void Log(const std::u16string& call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(call);
    }
    std::mutex m_lock;
    std::vector<std::u16string> m_calls;
};

// Width and height of a decodable image file; 0, 0 when it does not decode.
std::pair<int, int> DecodedSize(const std::filesystem::path& path)
{
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN)
        return {0, 0};
    FIBITMAP* bitmap = FreeImage_Load(fif, path.c_str(), 0);
    if (bitmap == nullptr)
        return {0, 0};
    const std::pair<int, int> size{static_cast<int>(FreeImage_GetWidth(bitmap)),
                                   static_cast<int>(FreeImage_GetHeight(bitmap))};
    FreeImage_Unload(bitmap);
    return size;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files of the folder besides the expected ones (left-over temporary files).
std::vector<std::string> OtherFiles(const std::filesystem::path& folder, const std::string& expected)
{
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != expected && name != "Configure")
            others.push_back(name);
    }
    return others;
}

// A running document and account thread; exports go to files in the
// fixture's folder.
class AccountTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        CLumivor& doc = MakeDocument();
        doc.Start();
        OnFileExportSize(doc, 64, 1);
        account.SetDocument(&doc);
        account.Start();
    }
    void TearDown() override
    {
        account.Stop();
        document->StopBackgroundThreads();
        DocumentTest::TearDown();
    }
    // Queues an export as the file tab's command does, with the document's
    // order as it is now.
    void QueueExportTo(const CString& path) { account.QueueExport(path, document->ExportOrder()); }
    void Queue(int32_t code, const CString& text)
    {
        CMessage::CRequest request(account, code);
        request.WriteString(text);
    }
    bool WaitForIdle()
    {
        return WaitUntil([&] { return account.IsIdle(); });
    }

    CScriptedAccountShell windows;
    CAccount account{windows};
    CWordedPages worded{shell};
};

TEST_F(AccountTest, ExportCommandWritesTheImageThroughTheAccountThread)
{
    const std::filesystem::path target = folder / "picture.png";
    shell.saveAnswer = CString(target.u16string());
    OnFileExport(*document, account);
    ASSERT_TRUE(WaitForIdle());

    EXPECT_EQ(DecodedSize(target), (std::pair{64, 48}));
    EXPECT_EQ(windows.Calls(),
              (std::vector<std::u16string>{u"show", u"capture off", u"close", u"capture on"}));
    EXPECT_EQ(shell.TextsStartingWith(u"progress2,"), (std::vector<CString>{CString(u"progress2,Export")}));
    EXPECT_TRUE(OtherFiles(folder, "picture.png").empty());
}

// The bytes of each written file are the format its extension names.
TEST_F(AccountTest, TheTargetsExtensionChoosesTheFormat)
{
    struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
    } cases[] = {{"picture.png", FIF_PNG}, {"picture.jpg", FIF_JPEG}, {"picture.JPEG", FIF_JPEG}};
    for (const auto& c : cases) {
        const std::filesystem::path target = folder / c.name;
        QueueExportTo(CString(target.u16string()));
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(FreeImage_GetFileType(target.c_str(), 0), c.format) << c.name;
        EXPECT_EQ(DecodedSize(target), (std::pair{64, 48})) << c.name;
    }
    for (const std::u16string& call : windows.Calls())
        EXPECT_FALSE(call.starts_with(u"box")) << "no failure shown";
}

// The export runs with the order copied when it was queued: a change of the
// settings while it starts does not reach it.
TEST_F(AccountTest, TheExportUsesTheSettingsOfItsRequest)
{
    const std::filesystem::path target = folder / "picture.png";
    windows.onShow = [&] { OnFileExportSize(*document, 96, 1); };
    QueueExportTo(CString(target.u16string()));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(DecodedSize(target), (std::pair{64, 48}));
}

// A request without its order (too short) is taken without effect.
TEST_F(AccountTest, AnExportRequestWithoutItsOrderDoesNothing)
{
    const std::filesystem::path target = folder / "picture.png";
    Queue(static_cast<int32_t>(EAccountRequest::ExportImageToFile), CString(target.u16string()));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(windows.Calls().empty());
    EXPECT_TRUE(OtherFiles(folder, "").empty()) << "no file written";
}

TEST_F(AccountTest, ATargetOfAnotherTypeIsRefusedAndNothingIsWritten)
{
    const std::filesystem::path target = folder / "picture.bmp";
    QueueExportTo(CString(target.u16string()));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(windows.Calls(),
              (std::vector<std::u16string>{u"box Export: " + dialog_page::UnwritableTypeText().Std()}));
    EXPECT_TRUE(OtherFiles(folder, "").empty()) << "no file written";
}

TEST_F(AccountTest, CancelledExportKeepsTheOldFile)
{
    const std::filesystem::path target = folder / "picture.png";
    std::ofstream(target) << "old content";
    document->PaintThread().Pause(); // the export cannot run before the cancel
    QueueExportTo(CString(target.u16string()));
    ASSERT_TRUE(WaitUntil([&] { return !windows.Calls().empty(); }));
    windows.endCode = 1;
    ASSERT_TRUE(WaitForIdle());
    document->PaintThread().Unpause();

    EXPECT_EQ(ReadAll(target), "old content");
    EXPECT_TRUE(OtherFiles(folder, "picture.png").empty()) << "the temporary file is deleted";
    EXPECT_EQ(windows.Calls(), (std::vector<std::u16string>{u"show", u"capture off", u"capture on"}));
}

TEST_F(AccountTest, DetachingTheDocumentEndsARunningExport)
{
    const std::filesystem::path target = folder / "picture.png";
    std::ofstream(target) << "old content";
    document->PaintThread().Pause();
    QueueExportTo(CString(target.u16string()));
    ASSERT_TRUE(WaitUntil([&] { return !windows.Calls().empty(); }));
    auto detached = std::async(std::launch::async, [&] { account.SetDocument(nullptr); });
    ASSERT_EQ(detached.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(WaitForIdle());
    document->PaintThread().Unpause();

    EXPECT_EQ(ReadAll(target), "old content");
    EXPECT_TRUE(OtherFiles(folder, "picture.png").empty());
    EXPECT_EQ(windows.Calls(), (std::vector<std::u16string>{u"show", u"capture off", u"capture on"}));

    // Without a document a request does nothing.
    QueueExportTo(CString(target.u16string()));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(windows.Calls().size(), 3u);
    EXPECT_TRUE(OtherFiles(folder, "picture.png").empty());
}

TEST_F(AccountTest, AnUnwritableTargetStartsNoExport)
{
    for (const std::filesystem::path& target : {folder / "missing" / "x.png", folder}) {
        const CString path(target.u16string());
        QueueExportTo(path);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(windows.Calls().back(), u"box Can not open file: " + path.Std());
    }
    EXPECT_EQ(windows.Calls().size(), 2u) << "no dialog shown";
}

// The box shows HTML: a path that holds markup is shown as it is written.
TEST_F(AccountTest, AnUnwritableTargetIsNamedEscaped)
{
    const CString folderText(folder.u16string());
    QueueExportTo(folderText + u"/<b>&'/x.png");
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(windows.Calls().size(), 1u);
    EXPECT_EQ(windows.Calls().back(),
              u"box Can not open file: " + folderText.Std() + u"/&lt;b&gt;&amp;&#39;/x.png");
}

TEST_F(AccountTest, RequestsWithoutHandlerAreTakenWithoutEffect)
{
    for (int32_t code : {-1, 7, 31, 1000})
        Queue(code, CString(u"ignored"));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(account.GetPendingCount(), 0);
    EXPECT_TRUE(windows.Calls().empty());
}

// The child side of the kill test: exports to the target over and over,
// alternating two sizes, until it is killed. Runs only when started by the
// test below.
TEST_F(AccountTest, DISABLED_KilledExportChild)
{
    const char* target = std::getenv("LUMIVOR_KILLED_EXPORT_TARGET");
    if (target == nullptr)
        GTEST_SKIP() << "started by KillingAnExportLeavesTheOldOrTheNewFile";
    for (int i = 0; i < 100000; ++i) {
        OnFileExportSize(*document, i % 2 == 0 ? 64 : 96, 1);
        QueueExportTo(CString(FromUtf8(target)));
        ASSERT_TRUE(WaitForIdle());
    }
}

TEST(AccountKillTest, KillingAnExportLeavesTheOldOrTheNewFile)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumivor_killed_export_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "picture.png";
    {
        // The old file: a small image of its own size.
        CPaint old;
        old.SetSize(10, 10);
        CMyFile file;
        ASSERT_TRUE(file.Open(CString(target.u16string()), CMyFile::kOpenWrite | CMyFile::kOpenCreate));
        ASSERT_TRUE(old.SaveImage(file, kExportFormatPng));
    }
    ASSERT_EQ(DecodedSize(target), (std::pair{10, 10}));

    std::mt19937 random(12345);
    setenv("LUMIVOR_KILLED_EXPORT_TARGET", target.c_str(), 1);
    const std::vector<CString> argv{CString(u"/proc/self/exe"),
                                    CString(u"--gtest_filter=AccountTest.DISABLED_KilledExportChild"),
                                    CString(u"--gtest_also_run_disabled_tests")};
    const uint32_t start = GetTickCount();
    int kills = 0;
    std::set<int> widths;
    // Kills at random moments for a while; the last child is killed only
    // once it has replaced the old file, however slow the machine.
    for (bool last = false; !last;) {
        last = GetTickCount() - start >= 2500;
        CChildProcess child;
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(child.Start(argv, false, devNull), 0);
        ::close(devNull);
        if (last) {
            WaitUntil(
                [&] {
                    const int width = DecodedSize(target).first;
                    return width == 64 || width == 96;
                },
                60000);
        } else
            Sleep(std::uniform_int_distribution<uint32_t>(20, 150)(random));
        ::kill(child.GetPid(), SIGKILL);
        child.Kill();
        ++kills;
        const auto [width, height] = DecodedSize(target);
        ASSERT_TRUE(width == 10 || width == 64 || width == 96) << "after kill " << kills << ": " << width;
        widths.insert(width);
    }
    unsetenv("LUMIVOR_KILLED_EXPORT_TARGET");
    EXPECT_GE(kills, 5);
    // Not vacuous: some kill found a file that an export had written (each
    // child's first export is 64 wide, so a fast machine may only ever show 64).
    EXPECT_TRUE(widths.count(64) != 0 || widths.count(96) != 0) << "no export replaced the old file";
    std::filesystem::remove_all(folder);
}

} // namespace
