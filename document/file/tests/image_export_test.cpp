#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "document/model/export_order.h"
#include "document/file/image_export.h"
#include "document/model/tests/document_doubles.h"
#include "document/render/tests/paint_source_double.h"
#include "foundation/queues/message_queue.h"
#include "foundation/stream/object_stream.h"
#include "foundation/testing/sanitizer.h"

namespace {

constexpr CRgba kRed{200, 20, 20, 255};

// A decoded image; pixels are addressed with row 0 at the top.
struct CDecoded {
    explicit CDecoded(CMyFile& file)
    {
        FIMEMORY* memory = FreeImage_OpenMemory(file.GetBuffer(), file.GetLength());
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
        format = static_cast<int>(fif);
        if (fif != FIF_UNKNOWN)
            bitmap = FreeImage_LoadFromMemory(fif, memory, 0);
        FreeImage_CloseMemory(memory);
    }
    ~CDecoded()
    {
        if (bitmap != nullptr)
            FreeImage_Unload(bitmap);
    }
    int Width() const { return static_cast<int>(FreeImage_GetWidth(bitmap)); }
    int Height() const { return static_cast<int>(FreeImage_GetHeight(bitmap)); }
    int Bits() const { return static_cast<int>(FreeImage_GetBPP(bitmap)); }
    CRgba At(int x, int y) const
    {
        const BYTE* line = FreeImage_GetScanLine(bitmap, Height() - 1 - y) + x * (Bits() / 8);
        return CRgba{line[FI_RGBA_RED], line[FI_RGBA_GREEN], line[FI_RGBA_BLUE],
                     Bits() == 32 ? line[FI_RGBA_ALPHA] : uint8_t{255}};
    }
    FIBITMAP* bitmap = nullptr;
    int format = -1;
};

// A stop condition that gives up once told to, and counts its start hook.
class CStopFlag : public CStopExportWait {
public:
    bool ShouldStop() override { return stop.load(); }
    void OnStart() override { ++starts; }
    std::atomic<bool> stop{false};
    int starts = 0;
};

// A paint thread over a picture of the given aspect ratio, with a red block
// in the top left quarter.
class ImageExportTest : public ::testing::Test {
protected:
    void Build(double aspect)
    {
        source = std::make_unique<CPaintSourceDouble>(100, aspect);
        CBlock& block = source->Add<CBlockSolid>(CPaintSourceDouble::Box(0.05, 0.05, 0.3, 0.25), kRed);
        source->roots = {&block};
        thread = std::make_unique<CBackgroundThreadPaint>(*source);
        thread->SetLowestPriority(false);
        thread->Start();
    }
    void TearDown() override
    {
        if (thread)
            thread->Stop();
    }
    // Runs one export to its end and encodes it into `out`.
    bool Export(const CExportSettings& settings, CMyFile& out)
    {
        CImageExport job(*thread, source->background.GetColours());
        CStopFlag stop;
        EXPECT_TRUE(job.StartExport(settings, stop));
        EXPECT_TRUE(WaitUntil([&] { return job.IsFinished(); }));
        out.Open(nullptr, CMyFile::kOpenMemory);
        return job.IsOk() && job.Encode(out);
    }

    std::unique_ptr<CPaintSourceDouble> source;
    std::unique_ptr<CBackgroundThreadPaint> thread;
};

TEST_F(ImageExportTest, TheLongerSideHasTheSizeInBothFormats)
{
    struct {
        double aspect;
        int32_t format;
        int width, height;
    } cases[] = {
        {0.75, kExportFormatPng, 64, 48},  {1.5, kExportFormatPng, 43, 64}, // 42.67 rounds up
        {0.75, kExportFormatJpeg, 64, 48}, {1.5, kExportFormatJpeg, 43, 64}, {1.0, kExportFormatPng, 64, 64},
    };
    for (const auto& c : cases) {
        Build(c.aspect);
        CExportSettings settings;
        settings.size = 64;
        settings.format = c.format;
        CMyFile file;
        ASSERT_TRUE(Export(settings, file)) << c.aspect << " " << c.format;
        CDecoded image(file);
        ASSERT_NE(image.bitmap, nullptr) << "decodes";
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.Width(), c.width) << c.aspect;
        EXPECT_EQ(image.Height(), c.height) << c.aspect;
        thread->Stop();
    }
}

TEST_F(ImageExportTest, PngKeepsTransparencyAndTableclothFillsIt)
{
    Build(0.75);
    const CCanvasColours colours = source->background.GetColours();
    struct {
        bool canvas, tablecloth;
        int32_t format;
        int bits;     // 0: either (an opaque picture may be stored without alpha)
        CRgba corner; // the bottom right pixel, outside the block
    } cases[] = {
        {false, false, kExportFormatPng, 32, CRgba{255, 255, 255, 0}},
        {true, false, kExportFormatPng, 0, colours.canvas},
        // The checkerboard square at the corner of a 100 x 75 picture: (4, 3).
        {false, true, kExportFormatPng, 24,
         CRgba{colours.margin1.red, colours.margin1.green, colours.margin1.blue, 255}},
        {false, false, kExportFormatJpeg, 24, CRgba{255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        CExportSettings settings;
        settings.size = 100;
        settings.format = c.format;
        settings.canvas = c.canvas;
        settings.tablecloth = c.tablecloth;
        settings.backgroundImage = false;
        CMyFile file;
        ASSERT_TRUE(Export(settings, file));
        CDecoded image(file);
        ASSERT_NE(image.bitmap, nullptr);
        if (c.bits != 0) {
            EXPECT_EQ(image.Bits(), c.bits) << c.canvas << c.tablecloth << c.format;
        }
        const CRgba corner = image.At(99, 74);
        const int tolerance = c.format == kExportFormatJpeg ? 8 : 0;
        for (auto [got, want] : {std::pair{corner.red, c.corner.red},
                                 {corner.green, c.corner.green},
                                 {corner.blue, c.corner.blue},
                                 {corner.alpha, c.corner.alpha}}) {
            EXPECT_NEAR(got, want, tolerance) << c.canvas << c.tablecloth << c.format;
        }
        // Upright: the block is near the top left, not the bottom left.
        const CRgba block = image.At(15, 10);
        EXPECT_NEAR(block.red, kRed.red, tolerance * 2);
        EXPECT_NEAR(block.blue, kRed.blue, tolerance * 2);
        EXPECT_NE(image.At(15, 64).red, kRed.red);
    }
}

TEST_F(ImageExportTest, AJobThatCanNoLongerRunEndsAsFailed)
{
    Build(0.75);
    CStopFlag stop;
    CExportSettings settings;
    settings.size = 64;

    // Its request dropped before the thread took it: the waiter ends it.
    thread->Pause();
    CImageExport dropped(*thread, source->background.GetColours());
    ASSERT_TRUE(dropped.StartExport(settings, stop));
    EXPECT_FALSE(dropped.IsFinished()) << "still pending while the thread is paused";
    thread->Cancel();
    EXPECT_TRUE(dropped.IsFinished());
    EXPECT_FALSE(dropped.IsOk());

    // Withdrawn before the thread took it.
    CImageExport withdrawn(*thread, source->background.GetColours());
    ASSERT_TRUE(withdrawn.StartExport(settings, stop));
    withdrawn.EndExport();
    EXPECT_TRUE(withdrawn.IsFinished());
    EXPECT_FALSE(withdrawn.IsOk());

    // A screen request over the export's still runs the export.
    CImageExport overwritten(*thread, source->background.GetColours());
    ASSERT_TRUE(overwritten.StartExport(settings, stop));
    thread->Notify(UpdateUrgencyDraft);
    thread->Unpause();
    ASSERT_TRUE(WaitUntil([&] { return overwritten.IsFinished(); }));
    EXPECT_TRUE(overwritten.IsOk());

    // The thread stops with a job queued.
    thread->Pause();
    CImageExport stopped(*thread, source->background.GetColours());
    ASSERT_TRUE(stopped.StartExport(settings, stop));
    thread->Stop();
    EXPECT_TRUE(stopped.IsFinished());
    EXPECT_FALSE(stopped.IsOk());
    EXPECT_EQ(stop.starts, 4);
}

TEST_F(ImageExportTest, AWaiterThatGivesUpQueuesNothing)
{
    Build(0.75);
    thread->Pause();
    CStopFlag stop;
    CExportSettings settings;
    settings.size = 64;
    CImageExport first(*thread, source->background.GetColours());
    ASSERT_TRUE(first.StartExport(settings, stop));

    CStopFlag impatient;
    impatient.stop = true;
    CImageExport second(*thread, source->background.GetColours());
    EXPECT_FALSE(second.StartExport(settings, impatient));
    EXPECT_TRUE(second.IsFinished());
    EXPECT_FALSE(second.IsOk());
    EXPECT_EQ(impatient.starts, 0);
    EXPECT_FALSE(first.IsFinished()) << "the first job keeps the slot";
    thread->Unpause();
    ASSERT_TRUE(WaitUntil([&] { return first.IsFinished(); }));
    EXPECT_TRUE(first.IsOk());
}

// Exports queued among screen requests, dropped requests, pauses and
// withdrawals: every job ends, each exactly once, and no waiter hangs.
TEST_F(ImageExportTest, EveryJobEndsWhateverHappensToItsRequest)
{
    Build(0.75);
    CStopFlag stop;
    CExportSettings settings;
    settings.size = 32;
    int ok = 0;
    for (int i = 0; i < 200; ++i) {
        CImageExport job(*thread, source->background.GetColours());
        ASSERT_TRUE(job.StartExport(settings, stop));
        switch (i % 5) {
        case 0:
            thread->Notify(UpdateUrgencyDraft);
            break;
        case 1:
            thread->Cancel();
            break;
        case 2:
            thread->Pause();
            thread->Cancel();
            thread->Unpause();
            break;
        case 3:
            job.EndExport();
            break;
        default:
            break;
        }
        ASSERT_TRUE(WaitUntil([&] { return job.IsFinished(); })) << i;
        ok += job.IsOk() ? 1 : 0;
    }
    EXPECT_GE(ok, 40) << "the undisturbed ones at least";
}

// The process's resident anonymous memory in bytes: what the allocator holds.
// Pages of files (the libraries' code) are left out: a loaded machine can
// evict them and fault them back in at any time.
size_t ResidentBytes()
{
    size_t kilobytes = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "RssAnon: %zu kB", &kilobytes) == 1)
                break;
        std::fclose(f);
    }
    return kilobytes * 1024;
}

// Large exports one after the other, as a painter makes them: what each
// needed (about 65 MB at this size) is given back to the system once it has
// ended, where it used to stay with the allocator and the paint thread.
// Measured in a process of its own: in a suite's process, what earlier tests
// left to their threads and the allocator came and went by 20 MB while this
// one measured.
TEST_F(ImageExportTest, MemoryIsGivenBackAfterLargeExports)
{
    if (kUnderSanitizer)
        GTEST_SKIP() << "a sanitizer's allocator keeps what it frees";
    const auto measure = [this] {
        Build(0.75);
        // The block renders on the paint thread alone: each pool thread
        // keeps work grids of its own, and which thread takes the block
        // depends on the scheduler.
        thread->SetRenderThreads(0);
        CExportSettings settings;
        settings.size = 2000;
        const auto exportEachKind = [&] {
            for (const auto& [format, tablecloth] :
                 {std::pair{kExportFormatPng, false}, {kExportFormatJpeg, false}, {kExportFormatPng, true}}) {
                settings.format = format;
                settings.tablecloth = tablecloth;
                CMyFile file;
                if (!Export(settings, file))
                    return false;
            }
            return true;
        };
        // The first round loads the encoders and sizes the work grids the
        // paint thread keeps between renders (about 25 MB at this size); the
        // exports' pictures and surfaces must not stay. Later rounds must not
        // add to it.
        constexpr size_t kMegabyte = size_t{1} << 20;
        const size_t base = ResidentBytes();
        const bool exported = exportEachKind();
        const size_t before = ResidentBytes();
        const bool exportedAgain = exportEachKind();
        const size_t after = ResidentBytes();
        thread->Stop();
        std::fprintf(stderr, "resident %zu MB at first, %zu MB after one round, %zu MB after two\n",
                     base / kMegabyte, before / kMegabyte, after / kMegabyte);
        const bool kept = before >= base + 40 * kMegabyte || after >= before + 12 * kMegabyte;
        _exit(exported && exportedAgain && !kept ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(measure(), ::testing::ExitedWithCode(0), "");
}

TEST(ImageExportNames, ProposedNameFollowsTheDocumentFile)
{
    struct {
        const char16_t* path;
        const char16_t* name;
    } cases[] = {
        {u"", u"LumivorExport"},
        {u"/home/a/b.lumivor", u"b_export"},
        {u"b.lumivor", u"b_export"},
        {u"/x/y.z/b", u"b_export"},
        {u"C:\\pictures\\face.v2.lumivor", u"face.v2_export"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetProposedExportName(CString(c.path)), CString(c.name))
            << CStringA(CString(c.path)).GetString();
}

TEST(ImageExportNames, TheExtensionChoosesTheFormat)
{
    struct {
        const char16_t* path;
        int32_t format;
    } cases[] = {
        {u"/tmp/a.png", kExportFormatPng},
        {u"a.PNG", kExportFormatPng},
        {u"/tmp/a.jpg", kExportFormatJpeg},
        {u"a.Jpg", kExportFormatJpeg},
        {u"/tmp/a.jpeg", kExportFormatJpeg},
        {u"a.JPEG", kExportFormatJpeg},
        {u"/tmp/a.bmp", 0},
        {u"/tmp/a", 0},
        {u"/tmp/a.", 0},
        {u"/tmp/a.png.txt", 0},
        {u"/tmp/x.png/a", 0},
        {u"C:\\x.jpg\\a", 0},
        {u"/tmp/a.jpgx", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetExportFormatOfPath(CString(c.path)), c.format) << CStringA(CString(c.path)).GetString();
}

} // namespace

// ---------------------------------------------------------------------------
// The export commands

namespace {

// An export queue that records the paths and orders it is handed.
class CRecordingQueue : public CExportQueue {
public:
    void QueueExport(const CString& path, const CExportOrder& order) override
    {
        taken.push_back(path);
        orders.push_back(order);
    }
    std::vector<CString> taken;
    std::vector<CExportOrder> orders;
};

using ExportCommandTest = DocumentTest;

TEST_F(ExportCommandTest, ExportSizeIsClampedAndRebuildsThePanelOnlyWhenFinal)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    struct {
        int32_t size, flag, stored;
        bool rebuilt;
    } cases[] = {
        {500, 2, 500, true},
        {700, 4, 700, false},
        {kExportSizeMin - 1, 2, kExportSizeMin, true},
        {-5, 2, kExportSizeMin, true},
        {kExportSizeMax + 1, 2, kExportSizeMax, true},
        {INT32_MAX, 1, kExportSizeMax, false},
    };
    for (const auto& c : cases) {
        fakes[1].Cancel();
        OnFileExportSize(doc, c.size, c.flag);
        EXPECT_EQ(doc.ExportSettings().size, c.stored) << c.size;
        EXPECT_EQ(fakes[1].GetPending() != 0, c.rebuilt) << c.size << " " << c.flag;
    }
}

TEST_F(ExportCommandTest, ExportOptionsAreStoredAndKept)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    OnFileExportWithTablecloth(doc, 0);
    OnFileExportWithCanvas(doc, 0);
    OnFileExportWithBackgroundImage(doc, 1);
    EXPECT_FALSE(doc.ExportSettings().tablecloth);
    EXPECT_FALSE(doc.ExportSettings().canvas);
    EXPECT_TRUE(doc.ExportSettings().backgroundImage);
    EXPECT_NE(fakes[1].GetPending(), 0);
    OnFileExportWithBackgroundImage(doc, 0);

    CLumivor& next = MakeDocument();
    EXPECT_FALSE(next.ExportSettings().tablecloth);
    EXPECT_FALSE(next.ExportSettings().canvas);
    EXPECT_FALSE(next.ExportSettings().backgroundImage);
}

TEST_F(ExportCommandTest, ExportAsksForTheFileAndQueuesTheAccountRequest)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CRecordingQueue account;

    OnFileExport(doc, account); // cancelled
    doc.Path() = u"/home/a/portrait.lumivor";
    shell.saveAnswer = u"/tmp/out.png";
    OnFileExport(doc, account);

    ASSERT_EQ(shell.saveQuestions.size(), 2u);
    EXPECT_EQ(shell.saveQuestions[0].proposedName, CString(u"LumivorExport"));
    EXPECT_EQ(shell.saveQuestions[1].proposedName, CString(u"portrait_export"));
    EXPECT_EQ(shell.saveQuestions[1].defaultExtension, CString(u"png"));
    EXPECT_EQ(shell.saveQuestions[1].filter,
              CString(u"Png files|*.png|JPEG files|*.jpg;*.jpeg|All files|*.*||"));
    ASSERT_EQ(account.taken.size(), 1u) << "nothing queued for the cancelled dialog";
    EXPECT_EQ(account.taken[0], CString(u"/tmp/out.png"));
}

// The thread that runs the export never reads the document: the order
// carries the settings and the colours as they were when the command ran.
TEST_F(ExportCommandTest, TheQueuedOrderCarriesTheSettingsAndColoursOfTheCommand)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CRecordingQueue account;
    OnFileExportSize(doc, 300, 1);
    OnFileExportWithCanvas(doc, 0);
    CCanvasColours colours;
    colours.canvas = CRgba{1, 2, 3, 4};
    doc.Background().SetColours(colours);
    shell.saveAnswer = u"/tmp/out.png";
    OnFileExport(doc, account);
    OnFileExportSize(doc, 500, 1);
    OnFileExportWithCanvas(doc, 1);

    ASSERT_EQ(account.orders.size(), 1u);
    EXPECT_EQ(account.orders[0].settings.size, 300);
    EXPECT_FALSE(account.orders[0].settings.canvas);
    EXPECT_EQ(account.orders[0].settings.tablecloth, doc.ExportSettings().tablecloth);
    EXPECT_EQ(account.orders[0].colours, colours);
}

} // namespace
