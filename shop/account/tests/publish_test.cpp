// The publish of the open document and the download of a product's document,
// against our real shop server on a loopback port: the account thread renders
// the previews on the document's paint thread, uploads in chunks and opens
// what it downloads; the windows are scripted (the account thread stands in
// for the user-interface thread, which the test thread leaves idle).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "document/file/document_file.h"
#include "document/file/file_commands.h"
#include "document/file/image_export.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/text_utilities.h"
#include "pages/testing/worded_pages.h"
#include "shop/account/publish.h"
#include "shop/account/wire_values.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/account/tests/seeded_shop.h"
#include "shop/protocol/scrambler.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The windows as the test scripts them; the document's own calls (save,
// history, open) are made on the calling thread through its file commands.
class CPublishShell final : public CAccountShell {
public:
    explicit CPublishShell(CFileCommands& commands, CLumivor& document)
        : m_commands(commands), m_document(document)
    {
    }
    void ShowDialog() override
    {
        endCode = 0;
        if (onShow)
            onShow();
    }
    int32_t GetDialogEndCode() override { return endCode.load(); }
    void CloseDialog() override {}
    void SuspendCapture(bool) override {}
    void ShowMessageBox(const CString& title, const CString& text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        boxes.push_back(title.Std() + u": " + text.Std());
    }
    bool SaveDocument() override
    {
        ++saves;
        return refuseSave ? false : m_commands.OnFileSave(!renderPreview);
    }
    bool RecordHistory(const CString& command) override
    {
        m_document.History().Add(command);
        return true;
    }
    bool OpenDocument(const CString& path, const CString& errorText) override
    {
        return m_commands.OnFileOpen(path, errorText);
    }
    std::vector<std::u16string> Boxes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return boxes;
    }

    std::atomic<int32_t> endCode{0};
    std::atomic<int> saves{0};
    bool refuseSave = false;
    // Off: the file keeps the fixed fallback preview (a size that stays).
    bool renderPreview = true;
    std::function<void()> onShow;

private:
    CFileCommands& m_commands;
    CLumivor& m_document;
    std::mutex m_lock;
    std::vector<std::u16string> boxes;
};

bool IsZero(const std::array<uint8_t, 16>& id)
{
    return id == std::array<uint8_t, 16>{};
}

CString IdText(const std::array<uint8_t, 16>& id)
{
    return WorkIdText(id);
}

// Whether the current my-account list holds the product.
bool ListsProduct(const CAccountState& state, const CString& id)
{
    for (const CMyProductRecord& product : state.content.myProducts) {
        if (product.id.CompareNoCase(id.GetString()) == 0)
            return true;
    }
    return false;
}

// A saved document with two blocks and a long description, a logged-in account over the seeded shop.
class PublishTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        ASSERT_TRUE(shop.Started());
        CLumivor& doc = MakeDocument();
        doc.Start();
        doc.AddNew(BlockTypeSolid)->name = u"first";
        doc.AddNew(BlockTypeSolid)->name = u"second";
        commands = std::make_unique<CFileCommands>(doc);
        windows = std::make_unique<CPublishShell>(*commands, doc);
        account = std::make_unique<CAccount>(*windows, &view, &view);
        saved = folder / "picture.lumivor";
        doc.Path() = CString(saved.u16string());
        doc.GetProductInformation().productor.text = u"Anonymous";
        // A description that makes the document several chunks long.
        doc.GetProductInformation().description.text = CString(std::u16string(1500, u'x').c_str());
        ASSERT_TRUE(commands->OnFileSave(false));
        const uint32_t now = static_cast<uint32_t>(time(nullptr));
        SetScrambleNetworkTime(now, now);
        account->SetServerInformation(TestServerInformation(shop.Base(), true));
        account->SetUpdatePaths(folder, folder / "cache");
        account->SetDocument(&doc);
        account->Start();
    }
    void TearDown() override
    {
        account->Stop();
        account->SetDocument(nullptr);
        document->StopBackgroundThreads();
        account.reset();
        DocumentTest::TearDown();
    }
    void Run(const std::function<void()>& queue)
    {
        queue();
        ASSERT_TRUE(WaitUntil([&] { return account->IsIdle(); }));
    }
    void LogIn()
    {
        Run([&] { account->RequestLogin(CString(u"bob_buyer"), CString(u"Pass_word1")); });
        ASSERT_TRUE(account->IsLoggedIn());
    }
    void Fault(const std::string& page, const std::string& mode)
    {
        const std::string fault = "/control/fault?page=" + page + "&mode=" + mode + "&count=1";
        ASSERT_EQ(BodyOf(RawExchange(shop.Port(), GetRequest(fault)).bytes), "OK") << mode;
    }
    // A file of the product as the server gives it out ("" when it does not).
    std::string Download(const CString& id, const char* source)
    {
        const RawReply reply =
            RawExchange(shop.Port(), GetRequest("/kernel_data/download.asp?product=" + ToUtf8Std(id.View()) +
                                                "&source=" + source));
        return reply.bytes.rfind("HTTP/1.1 200", 0) == 0 ? BodyOf(reply.bytes) : std::string();
    }
    // The blocks' names of a document file, opened into a document of its own.
    std::vector<std::u16string> BlockNamesOf(const fs::path& path, std::array<uint8_t, 16>* workId = nullptr)
    {
        CRecordingShell otherShell;
        CLumivor other(otherShell);
        std::vector<std::u16string> names;
        if (!CDocumentFile::Open(other, CString(path.u16string())).ok)
            return names;
        for (CBlock* block : other.AllBlocks())
            names.push_back(block->name.Std());
        if (workId != nullptr)
            *workId = other.GetWorkId();
        return names;
    }

    CSeededShop shop;
    CRecordingView view;
    CWordedPages worded{shell};
    std::unique_ptr<CFileCommands> commands;
    std::unique_ptr<CPublishShell> windows;
    std::unique_ptr<CAccount> account;
    fs::path saved;
    const std::vector<std::u16string> kNames{u"first", u"second"};
};

TEST_F(PublishTest, APublishLandsTheWorkWithItsPreviewsInTheShop)
{
    LogIn();
    // The shop's window is out of the way while the progress dialog shows,
    // and back once the publish is over.
    std::vector<std::u16string> shopAtDialog;
    windows->onShow = [&] { shopAtDialog = view.ShopShown(); };
    Run([&] { account->RequestPublish(); });
    EXPECT_TRUE(windows->Boxes().empty()) << ToUtf8Std(windows->Boxes().front());
    EXPECT_EQ(shopAtDialog, (std::vector<std::u16string>{u"hidden"}));
    EXPECT_EQ(view.ShopShown(), (std::vector<std::u16string>{u"hidden", u"shown"}));

    // The work got an id and the user as its producer, and was saved with them.
    const std::array<uint8_t, 16> id = document->GetWorkId();
    ASSERT_FALSE(IsZero(id));
    EXPECT_EQ(document->GetProductInformation().productor.text, u"bob_buyer");
    std::array<uint8_t, 16> storedId{};
    EXPECT_EQ(BlockNamesOf(saved, &storedId), kNames);
    EXPECT_EQ(storedId, id);
    EXPECT_EQ(HistoryTexts().back(), u"set_product_id_and_productor");

    // The shop has the document byte for byte and three JPEG previews.
    const CString idText = IdText(id);
    EXPECT_EQ(Download(idText, "lumivor_data"), ReadAll(saved));
    for (const char* source : {"preview_with_background", "preview_without_background", "big_preview"})
        EXPECT_EQ(Download(idText, source).rfind("\xFF\xD8\xFF", 0), 0u) << source;
    EXPECT_GT(Download(idText, "big_preview").size(), Download(idText, "preview_with_background").size());

    // "My works" lists it; the dialog was told of the publish.
    Run([&] { account->RequestMyAccount(CString(u"i_producted")); });
    EXPECT_TRUE(ListsProduct(account->Snapshot(), idText));
    EXPECT_EQ(shell.TextsStartingWith(u"progress3,"), (std::vector<CString>{CString(u"progress3,Publish")}));
    CPublishProgress progress;
    EXPECT_FALSE(account->GetPublishProgress(progress)) << "the record ends with the publish";
}

// A failure while uploading ends the publish once: one message, the work id
// and the producer taken back, the document saved once more, and the file
// still the same picture.
TEST_F(PublishTest, AFailedUploadRollsTheWorkIdBackOnce)
{
    LogIn();
    // The document takes more than one chunk: the failure comes on its
    // first or on a later one.
    ASSERT_GT(fs::file_size(saved), 2048u) << "a document of more than two chunks";
    for (const char* mode : {"500", "500&after=2", "garbage", "not-http", "close&after=1"}) {
        SCOPED_TRACE(mode);
        Fault("publish_file", mode);
        const int saves = windows->saves.load();
        const size_t boxes = windows->Boxes().size();
        view.Clear();
        Run([&] { account->RequestPublish(); });
        const std::vector<std::u16string> shown = windows->Boxes();
        ASSERT_EQ(shown.size(), boxes + 1);
        EXPECT_EQ(view.ShopShown(), (std::vector<std::u16string>{u"hidden", u"shown"}));
        EXPECT_TRUE(shown.back().starts_with(u"Publish error: ")) << ToUtf8Std(shown.back());
        // The save before the publish, with the new id, and after the rollback.
        EXPECT_EQ(windows->saves.load() - saves, 3);
        EXPECT_TRUE(IsZero(document->GetWorkId()));
        EXPECT_EQ(document->GetProductInformation().productor.text, u"Anonymous");
        EXPECT_EQ(HistoryTexts().back(), u"reset_product_id_and_productor");
        std::array<uint8_t, 16> storedId{1};
        EXPECT_EQ(BlockNamesOf(saved, &storedId), kNames);
        EXPECT_TRUE(IsZero(storedId));
        // Nothing after the failure reached the shop: no work was published.
        Run([&] { account->RequestSearch(); });
        EXPECT_EQ(account->Snapshot().totalCount, kSeededProductCount);
    }
    // The next publish goes through.
    Run([&] { account->RequestPublish(); });
    EXPECT_FALSE(IsZero(document->GetWorkId()));
}

TEST_F(PublishTest, AWorkWithAnIdKeepsItsProducer)
{
    LogIn();
    const std::array<uint8_t, 16> id{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x48,
                                     0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01};
    document->SetWorkId(id);
    Run([&] { account->RequestPublish(); });
    EXPECT_TRUE(windows->Boxes().empty());
    EXPECT_EQ(document->GetWorkId(), id);
    EXPECT_EQ(document->GetProductInformation().productor.text, u"Anonymous");
    EXPECT_FALSE(Download(IdText(id), "big_preview").empty());
}

// What stops a publish before it uploads: no user, no saved file, a cancel.
TEST_F(PublishTest, APublishThatCannotOrMayNotRunChangesNothing)
{
    Run([&] { account->RequestPublish(); });
    EXPECT_EQ(windows->Boxes(),
              (std::vector<std::u16string>{u"Not logged in: Please log in before publishing."}));

    LogIn();
    windows->refuseSave = true;
    Run([&] { account->RequestPublish(); });
    EXPECT_EQ(windows->Boxes().back(), u"File not saved: Please save file before publish.");
    windows->refuseSave = false;
    EXPECT_TRUE(view.ShopShown().empty()) << "no publish ran: the shop's window stays";

    // Cancelled while the previews render: silent, and nothing to take back.
    const size_t boxes = windows->Boxes().size();
    windows->onShow = [&] { windows->endCode = 1; };
    Run([&] { account->RequestPublish(); });
    EXPECT_EQ(windows->Boxes().size(), boxes);
    EXPECT_TRUE(IsZero(document->GetWorkId()));
    EXPECT_EQ(document->GetProductInformation().productor.text, u"Anonymous");
    EXPECT_EQ(view.ShopShown(), (std::vector<std::u16string>{u"hidden", u"shown"}));
}

// A download is opened as the document from a file of its own; the file of
// the open document is never written.
TEST_F(PublishTest, ADownloadOpensInAFileOfItsOwn)
{
    LogIn();
    Run([&] { account->RequestPublish(); });
    const CString id = IdText(document->GetWorkId());
    const std::string before = ReadAll(saved);
    // The picture changes before it is downloaded again.
    document->AddNew(BlockTypeSolid)->name = u"third";
    ASSERT_TRUE(commands->OnFileSave(false));
    const std::string edited = ReadAll(saved);

    Run([&] { account->RequestDownload(id); });
    EXPECT_TRUE(windows->Boxes().empty());
    const fs::path first = fs::path(document->Path().Std());
    EXPECT_NE(first, saved);
    EXPECT_EQ(first.parent_path(), folder / "cache");
    EXPECT_EQ(ReadAll(first), before);
    EXPECT_EQ(ReadAll(saved), edited);
    EXPECT_EQ(document->BlockCount(), 2);

    // Again, while the first download is the open document: the new one
    // replaces it, and the first download's file goes.
    Run([&] { account->RequestDownload(id); });
    const fs::path second = fs::path(document->Path().Std());
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(ReadAll(second), before);
}

// A download that was not opened goes at once, one that was replaced when
// the next opens, unless the user saved work into it.
TEST_F(PublishTest, DownloadsNotOpenedOrReplacedAreRemoved)
{
    LogIn();
    Run([&] { account->RequestPublish(); });
    const CString id = IdText(document->GetWorkId());
    const auto downloads = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder / "cache"))
            if (entry.path().filename().string().rfind("download_", 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    // The picture was changed, and the save question is cancelled. Edits go
    // through the edit bracket, as the document's workers may run.
    document->BeginEdit(nullptr, nullptr);
    document->AddNew(BlockTypeSolid)->name = u"unsaved";
    document->EndEdit();
    document->History().Add(CString(u"add_block"));
    ASSERT_TRUE(document->History().IsModified());
    shell.answers = {CString(u"Cancel")};
    Run([&] { account->RequestDownload(id); });
    EXPECT_EQ(fs::path(document->Path().Std()), saved);
    EXPECT_TRUE(downloads().empty());

    // Opened, then saved into: the next download keeps it.
    shell.answers = {CString(u"Discard")};
    Run([&] { account->RequestDownload(id); });
    const fs::path first = fs::path(document->Path().Std());
    ASSERT_EQ(downloads(), std::vector<fs::path>{first});
    document->BeginEdit(nullptr, nullptr);
    document->AddNew(BlockTypeSolid)->name = u"mine";
    document->EndEdit();
    document->History().Add(CString(u"add_block"));
    ASSERT_TRUE(commands->OnFileSave(false));
    const std::string mine = ReadAll(first);
    shell.answers.clear();
    Run([&] { account->RequestDownload(id); });
    const fs::path second = fs::path(document->Path().Std());
    EXPECT_NE(second, first);
    EXPECT_EQ(ReadAll(first), mine);

    // Untouched, it goes when a third download replaces it.
    Run([&] { account->RequestDownload(id); });
    const fs::path third = fs::path(document->Path().Std());
    EXPECT_NE(third, second);
    EXPECT_FALSE(fs::exists(second));
    std::vector<fs::path> left = downloads();
    std::sort(left.begin(), left.end());
    std::vector<fs::path> expected{first, third};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// A download that is not a whole document says so and leaves the open
// picture as it was.
TEST_F(PublishTest, ABrokenDownloadKeepsTheOpenPicture)
{
    LogIn();
    Run([&] { account->RequestPublish(); });
    const CString id = IdText(document->GetWorkId());
    for (const char* mode : {"truncated", "garbage", "not-http", "500", "close"}) {
        SCOPED_TRACE(mode);
        Fault("download", mode);
        const size_t boxes = windows->Boxes().size();
        Run([&] { account->RequestDownload(id); });
        ASSERT_EQ(windows->Boxes().size(), boxes + 1);
        EXPECT_EQ(windows->Boxes().back(),
                  u"Error: Unable to download Lumivor file with product id = &quot;" + id.Std() + u"&quot;.");
        EXPECT_EQ(fs::path(document->Path().Std()), saved);
        EXPECT_EQ(document->BlockCount(), 2);
    }
    // An unknown product is no document either.
    Run([&] { account->RequestDownload(CString(u"00000000-0000-0000-0000-000000000000")); });
    EXPECT_EQ(fs::path(document->Path().Std()), saved);
}

// The document goes in chunks of 1024 bytes: a last short one, or, for a
// whole number of chunks, none more (the empty read ends it unposted).
TEST_F(PublishTest, TheDocumentGoesInWholeChunksAndNoEmptyOne)
{
    CScriptedShop scripted;
    scripted.SetReply("login", "OK,5,7");
    scripted.SetCookieName("login", "bob_buyer");
    scripted.SetReply("get_language_and_currency", "OK,currency=USD");
    scripted.SetReply("search", "OK,0,");
    account->SetServerInformation(TestServerInformation(scripted.Base(), false));
    Run([&] { account->RequestLogin(CString(u"bob_buyer"), CString(u"Pass_word1")); });
    ASSERT_TRUE(account->IsLoggedIn());
    // A work id already: the publish saves the file once, as it is.
    document->SetWorkId({1, 2, 3, 4, 5, 6, 7, 0x48, 9, 10, 11, 12, 13, 14, 15, 16});
    windows->renderPreview = false;
    struct {
        uintmax_t size;
        int posts;
    } cases[] = {{3070, 3}, {3072, 3}, {3074, 4}, {4096, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The description's length sets the file's size, a few bytes a letter.
        const auto sizeWith = [&](size_t letters) {
            document->GetProductInformation().description.text =
                CString(std::u16string(letters, u'x').c_str());
            EXPECT_TRUE(commands->OnFileSave(true));
            return fs::file_size(saved);
        };
        const uintmax_t none = sizeWith(0);
        const uintmax_t perLetter = sizeWith(1) - none;
        ASSERT_GT(perLetter, 0u);
        ASSERT_EQ(sizeWith(static_cast<size_t>((c.size - none) / perLetter)), c.size)
            << "no description gives that size";
        scripted.ClearRequests();
        Run([&] { account->RequestPublish(); });
        ASSERT_TRUE(windows->Boxes().empty()) << ToUtf8Std(windows->Boxes().front());
        ASSERT_EQ(fs::file_size(saved), c.size);
        // The document's item: opened, its chunks, moved.
        const std::vector<std::string> pages = scripted.Pages();
        const auto first = std::find(pages.begin(), pages.end(), "publish");
        ASSERT_NE(first, pages.end());
        const auto moved = std::find(first + 1, pages.end(), "publish");
        EXPECT_EQ(std::count(first, moved, "publish_file"), c.posts);
        EXPECT_EQ(moved - first, c.posts + 1);
    }
}

// The two small requests on the document's work id: registered, it may be
// edited; removed while empty, the shop forgets it; refused, a message.
TEST_F(PublishTest, AWorkIdIsRegisteredAndRemovedWhileEmpty)
{
    LogIn();
    const std::array<uint8_t, 16> id{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x48,
                                     0x89, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f, 0x20};
    document->SetWorkId(id);
    const auto listed = [&] {
        Run([&] { account->RequestMyAccount(CString(u"i_producted")); });
        return ListsProduct(account->Snapshot(), IdText(id));
    };
    document->SetAccess(CFileCommands::kAccessReadImage);
    Run([&] { account->Post(account_request::CNewFileId{}); });
    EXPECT_TRUE(windows->Boxes().empty());
    EXPECT_EQ(document->Access(), CFileCommands::kAccessEdit);
    EXPECT_TRUE(listed());

    Run([&] { account->Post(account_request::CRemoveEmptyFile{}); });
    EXPECT_FALSE(listed());

    // Another user's work cannot be registered again.
    document->SetWorkId(
        {0xcd, 0xab, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    const CString seeded = IdText(document->GetWorkId());
    Run([&] { account->Post(account_request::CNewFileId{}); });
    EXPECT_EQ(windows->Boxes(),
              (std::vector<std::u16string>{u"Error: New file not registered to the server!"}))
        << ToUtf8Std(seeded.View());
}

TEST(PublishPieces, ChunkBodiesAreLowerCaseHexAfterTheirName)
{
    const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x7e};
    EXPECT_EQ(PublishChunkBody(bytes, 5), u"buffer=000fa0ff7e");
    EXPECT_EQ(PublishChunkBody(bytes, 0), u"buffer=");
}

TEST(PublishPieces, OnlyAWholeDocumentLooksLikeOne)
{
    CRecordingShell shell;
    CLumivor document(shell);
    document.AddNew(BlockTypeSolid);
    CMyFile file;
    file.Open(nullptr, CMyFile::kOpenMemory | CMyFile::kOpenRead | CMyFile::kOpenWrite);
    CDocumentFile::WriteFileBytes(document, file, nullptr);
    const std::string whole(reinterpret_cast<const char*>(file.GetBuffer()), file.GetLength());
    const auto looks = [](const std::string& bytes) {
        return LooksLikeDocument(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size()));
    };
    EXPECT_TRUE(looks(whole));
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x40;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut short", whole.substr(0, whole.size() - 10)},
        {"a byte changed", flipped},
        {"the preview alone", whole.substr(0, 8)},
        {"text", std::string("Error: no such file!")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(looks(c.bytes)) << c.what;
}

} // namespace
