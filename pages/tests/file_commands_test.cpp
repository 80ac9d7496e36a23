// The file commands through a real document, its undo history and files in
// the test's folder, with the messages worded by the real pages: the failure
// table, failed saves, the order of save as, the save question, the access
// rights and undo and redo of whole documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

#include "blocks/testing/test_document.h"
#include "document/file/document_file.h"
#include "document/file/file_commands.h"
#include "document/file/tests/picture_fixture.h"
#include "document/model/tests/document_doubles.h"
#include "document/model/tests/document_setup.h"
#include "foundation/text/dictionary.h"
#include "pages/testing/worded_pages.h"

namespace {

// Saves store the fallback preview: no paint thread runs in these tests.
class CNoPreview : public CPreviewSource {
public:
    bool RenderPreview(CLumivor&, CMyFile&) override { return false; }
};

class CCountingAccessQuery : public CAccessQuery {
public:
    void QueueAccessQuery() override { ++queued; }
    int queued = 0;
};

// What the picture shows: every block's type, name and curve points.
std::string Picture(CLumivor& doc)
{
    std::ostringstream out;
    out << "aspect " << doc.aspect;
    for (CBlock* block : doc.AllBlocks()) {
        out << " | " << block->typeCode << " " << ToUtf8Std(block->name.View());
        CCurve* cursor = block->head;
        while (CCurve* curve = block->GetNextItem(cursor)) {
            for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
                out << " (" << p->x << "," << p->y << ")";
        }
    }
    return out.str();
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Replaces every UTF-16 occurrence of `from` by `to` (same length) and sets
// the checksum right, so that only the content is wrong.
void ReplaceAndFixChecksum(std::vector<uint8_t>& bytes, std::u16string_view from, std::u16string_view to)
{
    const size_t n = from.size() * 2;
    for (size_t i = 0; i + n <= bytes.size() - 4; ++i) {
        if (std::memcmp(bytes.data() + i, from.data(), n) == 0)
            std::memcpy(bytes.data() + i, to.data(), n);
    }
    CMyFile memory;
    memory.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size() - 4));
    const uint32_t checksum = memory.GetChecksum(-1);
    std::memcpy(bytes.data() + bytes.size() - 4, &checksum, 4);
}

class FileCommandsTest : public DocumentTest {
protected:
    CLumivor& MakeFileDocument()
    {
        CLumivor& doc = MakeDocument();
        doc.FileCommands().SetPreviewSource(&noPreview);
        doc.FileCommands().SetAccessQuery(&access);
        EXPECT_TRUE(doc.FileCommands().OnFileNew());
        return doc;
    }
    CString PathOf(const char* name) const { return FromUtf8((folder / name).string().c_str()); }
    // An edit recorded in the history: the first point of the first block
    // moves (a block is added when there is none).
    void Edit(CLumivor& doc, double x)
    {
        if (doc.BlockCount() == 0) {
            CBlock* block = doc.AddNewBlock(BlockTypeSolid);
            AddCurve(*block, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}});
            doc.Tree().FindOrAddBlockItem(block);
        }
        CBlock* block = doc.AllBlocks()[0];
        CCurve* cursor = block->head;
        block->GetNextItem(cursor)->points.head->x = x;
        doc.RecordHistory(u"edit");
    }
    // A saved picture of its own, written by another document.
    CString SavedPicture(const char* name, int blocks, bool published = false)
    {
        CLumivor other(shell);
        AddSolidBlocks(other, blocks);
        if (published)
            other.WorkId()[0] = 7;
        const CString path = PathOf(name);
        EXPECT_TRUE(CDocumentFile::Save(other, path, &noPreview));
        return path;
    }
    // A document of two blocks in the tree, the first `marked` of them
    // marked as selected and none the selected block.
    CLumivor& MakeMarkedBlocks(int marked)
    {
        CLumivor& doc = MakeFileDocument();
        AddSolidBlocks(doc, 2);
        for (CBlock* block : doc.AllBlocks())
            doc.Tree().FindOrAddBlockItem(block);
        doc.SetAllSelected(false);
        for (int i = 0; i < marked; ++i)
            doc.AllBlocks()[i]->SetSelected(true);
        return doc;
    }
    CString LastMessageText() const
    {
        return shell.messages.empty() ? CString() : shell.messages.back().text;
    }

    CWordedPages words{shell};
    CNoPreview noPreview;
    CCountingAccessQuery access;
};

// ---------------------------------------------------------------------------
// Open and its failures

// Whatever is wrong with the file, the picture on screen, its path, title,
// rights and history stay as they were; the box says what went wrong.
TEST_F(FileCommandsTest, FailedOpensKeepTheDocumentAndSayWhy)
{
    const CString good = SavedPicture("good.lumivor", 2);
    std::vector<uint8_t> bytes = ReadBytes(folder / "good.lumivor");
    std::vector<uint8_t> flipped = bytes;
    flipped[flipped.size() / 2] ^= 1;
    WriteBytes(folder / "flipped.lumivor", flipped);
    std::vector<uint8_t> unknownType = bytes;
    ReplaceAndFixChecksum(unknownType, u"solid", u"<b>&'");
    WriteBytes(folder / "type.lumivor", unknownType);
    WriteBytes(folder / "truncated.lumivor",
               std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    WriteBytes(folder / "empty.lumivor", {});
    std::ofstream(folder / "notes.txt") << "Shopping list:\n- brushes\n- paper\n";

    struct SCase {
        const char* file;
        const char16_t* errorText; // the caller's, or null
        CString text;              // the whole text, or its start when `whole` is false
        bool whole;
    };
    const CString missing = PathOf("missing.lumivor");
    const auto notAPicture = [&](const char* file) {
        return CString(u"This is not a Lumivor picture: ") + PathOf(file) + u"<br/>";
    };
    const SCase cases[] = {
        {"missing.lumivor", nullptr, CString(u"Can not open file for read! <br/>\r\n") + missing, true},
        {"missing.lumivor", u"Unable to open <command line>", CString(u"Unable to open &lt;command line&gt;"),
         true},
        {"", nullptr, CString(u"Can not open file for read! <br/>\r\n") + PathOf(""), true},
        {"flipped.lumivor", nullptr, notAPicture("flipped.lumivor") + u"Bad checksum!", true},
        {"type.lumivor", nullptr,
         notAPicture("type.lumivor") + u"&quot;&lt;b&gt;&amp;&#39;&quot; not recognized block type!", true},
        // What the reader finds wrong first is its own affair.
        {"truncated.lumivor", nullptr, notAPicture("truncated.lumivor"), false},
        {"empty.lumivor", nullptr, notAPicture("empty.lumivor"), false},
        {"notes.txt", nullptr, notAPicture("notes.txt"), false},
        {"notes.txt", u"Unable to open file from command line: notes.txt", notAPicture("notes.txt"), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        CLumivor& doc = MakeFileDocument();
        AddSolidBlocks(doc, 3);
        doc.Path() = u"/kept/picture.lumivor";
        doc.History().Add(u"file_save");
        const std::string picture = Picture(doc);
        const std::vector<CString> history = HistoryTexts();
        const size_t titles = shell.titles.size();
        shell.messages.clear();

        const bool opened =
            doc.FileCommands().OnFileOpen(PathOf(c.file), c.errorText ? CString(c.errorText) : CString());

        EXPECT_FALSE(opened);
        ASSERT_EQ(shell.messages.size(), 1u);
        EXPECT_EQ(shell.messages[0].title, u"Error");
        if (c.whole)
            EXPECT_EQ(shell.messages[0].text, c.text);
        else
            EXPECT_TRUE(shell.messages[0].text.View().starts_with(c.text.View()))
                << ToUtf8Std(shell.messages[0].text.View());
        EXPECT_EQ(Picture(doc), picture);
        EXPECT_EQ(doc.BlockCount(), 3);
        EXPECT_EQ(doc.Path(), CString(u"/kept/picture.lumivor"));
        EXPECT_EQ(shell.titles.size(), titles);
        EXPECT_EQ(HistoryTexts(), history);
        EXPECT_FALSE(doc.History().IsModified());
        EXPECT_EQ(doc.AccessState().load(), CFileCommands::kAccessEdit);
    }
    EXPECT_EQ(access.queued, 0);
}

TEST_F(FileCommandsTest, CancelledQuestionsChangeNothing)
{
    CLumivor& doc = MakeFileDocument();
    Edit(doc, 0.3);
    const std::string before = Picture(doc);

    shell.answers = {u"Discard"};
    shell.openAnswer = CString(); // the open dialog is cancelled
    EXPECT_FALSE(doc.FileCommands().OnFileOpen());
    EXPECT_EQ(shell.openFilters, std::vector<CString>{CString(u"Lumivor files|*.lumivor|All files|*.*||")});

    shell.answers = {u"Cancel", u"Cancel"};
    EXPECT_FALSE(doc.FileCommands().OnFileNew());
    EXPECT_FALSE(doc.FileCommands().OnFileOpen(SavedPicture("other.lumivor", 1)));

    EXPECT_EQ(Picture(doc), before);
    EXPECT_TRUE(doc.History().IsModified());
    EXPECT_EQ(doc.History().GetCount(), 2);
    // Only the save question was shown, once before each command.
    ASSERT_EQ(shell.messages.size(), 3u);
    EXPECT_EQ(shell.messages[1].title, u"Save the file?");
    EXPECT_EQ(shell.messages[1].buttons, u"[Save]*Save[Discard]Discard[Cancel]Cancel");
}

TEST_F(FileCommandsTest, OpenTakesThePathTitleAndRightsOfTheWork)
{
    struct SCase {
        bool published;
        bool asked; // the path comes from the open dialog
        int32_t access;
        int queries;
    };
    const SCase cases[] = {
        {false, false, CFileCommands::kAccessEdit, 0},
        {true, true, CFileCommands::kAccessReadImage, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.published);
        CLumivor& doc = MakeFileDocument();
        access.queued = 0;
        CDocumentSetup(doc).SetPanelTab(PanelTabAddBlock);
        const CString path = SavedPicture("work.lumivor", 2, c.published);

        shell.openAnswer = path;
        ASSERT_TRUE(doc.FileCommands().OnFileOpen(c.asked ? CString() : path));

        EXPECT_EQ(doc.BlockCount(), 2);
        EXPECT_EQ(doc.Path(), path);
        EXPECT_EQ(shell.titles.back(), CString(u"Lumivor ") + path);
        EXPECT_EQ(HistoryTexts(), std::vector<CString>{CString(u"file_open;") + path});
        EXPECT_FALSE(doc.History().IsModified());
        EXPECT_EQ(doc.AccessState().load(), c.access);
        EXPECT_EQ(access.queued, c.queries);
        EXPECT_EQ(CDocumentSetup(doc).PanelTab(), c.published ? PanelTabFile : PanelTabAddBlock);
    }
}

TEST_F(FileCommandsTest, MessagesKeepTheirLengthWithoutBrokenEntities)
{
    CLumivor& doc = MakeFileDocument();
    const std::string name = std::string(3000, '<') + ".lumivor"; // too long for a file name: never opens
    EXPECT_FALSE(doc.FileCommands().OnFileOpen(PathOf(name.c_str())));

    ASSERT_EQ(shell.messages.size(), 1u);
    const CString& text = shell.messages[0].text;
    EXPECT_LE(text.GetLength(), dialog_page::kMaxMessageText);
    EXPECT_TRUE(text.View().ends_with(u"&lt;"));
    EXPECT_EQ(text.View().find(u'<', 40), std::u16string_view::npos); // only the text's own "<br/>"
}

// ---------------------------------------------------------------------------
// Save

TEST_F(FileCommandsTest, FailedSaveIsReportedAndKeepsPathTitleAndModifiedState)
{
    CLumivor& doc = MakeFileDocument();
    const CString kept = PathOf("kept.lumivor");
    doc.Path() = kept;
    Edit(doc, 0.2);
    ASSERT_TRUE(doc.FileCommands().OnFileSave());
    Edit(doc, 0.4);
    const std::vector<uint8_t> old = ReadBytes(folder / "kept.lumivor");
    shell.titles.clear();

    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool refused = ::access(folder.c_str(), W_OK) != 0; // root writes anyway
    const bool saved = doc.FileCommands().OnFileSave();
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(saved, !refused);
    if (refused) {
        EXPECT_TRUE(doc.History().IsModified());
        EXPECT_EQ(ReadBytes(folder / "kept.lumivor"), old);
        EXPECT_EQ(shell.messages.back().title, u"Error");
    }

    // A folder that does not exist refuses everyone.
    const CString nowhere = PathOf("no/such/folder/x.lumivor");
    doc.Path() = nowhere;
    Edit(doc, 0.6);
    shell.messages.clear();
    shell.titles.clear();
    EXPECT_FALSE(doc.FileCommands().OnFileSave());
    EXPECT_TRUE(doc.History().IsModified());
    EXPECT_EQ(doc.Path(), nowhere);
    EXPECT_TRUE(shell.titles.empty());
    EXPECT_EQ(HistoryTexts().back(), u"edit");
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].text, CString(u"Can not save file! <br/>\r\n") + nowhere);

    // In the painter's language.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    EXPECT_FALSE(doc.FileCommands().OnFileSave());
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
    ASSERT_EQ(shell.messages.size(), 2u);
    EXPECT_EQ(shell.messages[1].text,
              CString(u"\u65E0\u6CD5\u4FDD\u5B58\u6587\u4EF6\uFF01<br/>\r\n") + nowhere);
}

TEST_F(FileCommandsTest, SaveAsChangesPathTitleAndNameOnlyAfterTheSave)
{
    CLumivor& doc = MakeFileDocument();
    Edit(doc, 0.3);
    ASSERT_EQ(doc.GetProductInformation().productName.text, u"Unnamed");

    // An unnamed document saves through the dialog, which proposes the name.
    shell.saveAnswer = PathOf("no/such/folder/Tree.lumivor");
    EXPECT_FALSE(doc.FileCommands().OnFileSave());
    ASSERT_EQ(shell.saveQuestions.size(), 1u);
    EXPECT_EQ(shell.saveQuestions[0].proposedName, u"Unnamed.lumivor");
    EXPECT_EQ(shell.saveQuestions[0].defaultExtension, u"lumivor");
    EXPECT_EQ(doc.Path(), CString());
    EXPECT_EQ(doc.GetProductInformation().productName.text, u"Unnamed");
    EXPECT_TRUE(doc.History().IsModified());
    EXPECT_EQ(HistoryTexts().back(), u"edit");

    shell.saveAnswer = PathOf("Tree.lumivor");
    ASSERT_TRUE(doc.FileCommands().OnFileSaveAs());
    EXPECT_EQ(doc.Path(), shell.saveAnswer);
    EXPECT_EQ(shell.titles.back(), CString(u"Lumivor ") + shell.saveAnswer);
    EXPECT_FALSE(doc.History().IsModified());
    EXPECT_EQ(doc.GetProductInformation().productName.text, u"Tree");
    // The file holds the new name, and the path is remembered.
    CLumivor reread(shell);
    ASSERT_TRUE(CDocumentFile::Open(reread, shell.saveAnswer).ok);
    EXPECT_EQ(reread.GetProductInformation().productName.text, u"Tree");
    EXPECT_TRUE(std::filesystem::exists(folder / "Configure" / "LastFilePath.bin"));

    // Cancelling the dialog changes nothing.
    Edit(doc, 0.5);
    shell.saveAnswer = CString();
    EXPECT_FALSE(doc.FileCommands().OnFileSaveAs());
    EXPECT_EQ(doc.Path(), PathOf("Tree.lumivor"));
    EXPECT_TRUE(doc.History().IsModified());
}

TEST_F(FileCommandsTest, SaveQuestionActsOnEachAnswer)
{
    struct SCase {
        const char16_t* answer;
        bool goesOn;
        bool saves;
    };
    const SCase cases[] = {
        {u"Cancel", false, false},  {u"Discard", true, false},
        {u"Save", true, true},      {u"", false, false}, // closed without a button (no box to ask in)
        {u"Unknown", false, false},                      // only the two buttons that say so act
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(ToUtf8Std(std::u16string_view(c.answer)));
        CLumivor& doc = MakeFileDocument();
        std::filesystem::remove(folder / "asked.lumivor");
        doc.Path() = PathOf("asked.lumivor");
        EXPECT_TRUE(doc.FileCommands().QuerySaveModified()); // unmodified: nothing asked
        EXPECT_TRUE(shell.messages.empty());

        Edit(doc, 0.7);
        shell.answers = {c.answer};
        EXPECT_EQ(doc.FileCommands().QuerySaveModified(), c.goesOn);
        ASSERT_EQ(shell.messages.size(), 1u);
        EXPECT_EQ(shell.messages[0].text, u"The file is modified, save it?");
        EXPECT_EQ(std::filesystem::exists(folder / "asked.lumivor"), c.saves);
        EXPECT_EQ(doc.History().IsModified(), !c.saves);
        shell.messages.clear();
    }
}

TEST_F(FileCommandsTest, NewEmptiesTheDocumentAndItsRights)
{
    CLumivor& doc = MakeFileDocument();
    Edit(doc, 0.3);
    doc.WorkId()[3] = 1;
    doc.AccessState() = CFileCommands::kAccessReadImage;
    doc.Path() = u"/old.lumivor";
    shell.answers = {u"Discard"};

    ASSERT_TRUE(doc.FileCommands().OnFileNew());

    EXPECT_EQ(doc.BlockCount(), 0);
    EXPECT_EQ(doc.WorkId(), (std::array<uint8_t, 16>{}));
    EXPECT_EQ(doc.Path(), CString());
    EXPECT_EQ(doc.AccessState().load(), CFileCommands::kAccessEdit);
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{CString(u"file_new")});
    EXPECT_FALSE(doc.History().IsModified());
}

// ---------------------------------------------------------------------------
// Access rights

TEST_F(FileCommandsTest, PanelFollowsTheAccessLevel)
{
    struct SCase {
        int32_t level;
        int32_t tab;
        int32_t mode;
        int32_t tabAfter;
        int32_t modeAfter;
    };
    const SCase cases[] = {
        {2, PanelTabAddBlock, ToolModeMove, PanelTabAddBlock, ToolModeMove},
        {1, PanelTabAddBlock, ToolModeMove, PanelTabFile, ToolModeNone},
        {1, PanelTabEditTool, ToolModeFixCurve, PanelTabFile, ToolModeFixCurve},
        {1, PanelTabSelection, ToolModeMove, PanelTabSelection, ToolModeMove},
        {0, PanelTabSelection, ToolModeMove, PanelTabFile, ToolModeNone},
        {0, PanelTabTree, ToolModeNewDefault, PanelTabFile, ToolModeNewDefault},
        {0, PanelTabDisplay, ToolModeMove, PanelTabDisplay, ToolModeMove},
    };
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.tab << " " << c.mode);
        doc.AccessState() = c.level;
        CDocumentSetup(doc).SetPanelTab(c.tab);
        CDocumentSetup(doc).SetToolMode(c.mode);
        doc.FileCommands().RefreshPanelForAccess();
        EXPECT_EQ(CDocumentSetup(doc).PanelTab(), c.tabAfter);
        EXPECT_EQ(CDocumentSetup(doc).ToolMode(), c.modeAfter);
    }
}

// ---------------------------------------------------------------------------
// Undo and redo through the document

TEST_F(FileCommandsTest, HundredStepsUndoneAndRedoneRestoreBothEnds)
{
    CLumivor& doc = MakeFileDocument();
    const std::string start = Picture(doc);
    for (int i = 1; i < CHistory::kEntries; ++i)
        Edit(doc, 0.001 * i);
    const std::string end = Picture(doc);
    ASSERT_EQ(doc.History().GetCount(), CHistory::kEntries);

    for (int n = doc.History().GetCurrent() - 1; n >= 0; --n)
        doc.History().GoTo(n);
    EXPECT_EQ(Picture(doc), start);
    EXPECT_EQ(doc.History().GetCurrent(), 0);
    EXPECT_FALSE(doc.History().BuildList().canUndo);

    for (int n = 1; n < CHistory::kEntries; ++n)
        doc.History().GoTo(n);
    EXPECT_EQ(Picture(doc), end);
    EXPECT_FALSE(doc.History().BuildList().canRedo);
    EXPECT_EQ(doc.History().GetCount(), CHistory::kEntries);
    EXPECT_TRUE(shell.messages.empty());
}

// A restored state is made of new objects; its snapshot must still equal the
// entry it came from, so a command that changes nothing after an undo adds no
// entry and keeps redo.
TEST_F(FileCommandsTest, ACommandThatChangesNothingAfterUndoKeepsRedo)
{
    CLumivor& doc = MakeFileDocument();
    Edit(doc, 0.2);
    Edit(doc, 0.4);
    const int32_t count = doc.History().GetCount();
    doc.History().GoTo(count - 2);

    doc.History().Add(u"tool_block_show;0x1;1");

    EXPECT_EQ(doc.History().GetCount(), count);
    EXPECT_EQ(doc.History().GetCurrent(), count - 2);
    EXPECT_TRUE(doc.History().BuildList().canRedo);
}

TEST_F(FileCommandsTest, UndoOfAPublishedWorkKeepsItsRightsAndAsksNothing)
{
    CLumivor& doc = MakeFileDocument();
    ASSERT_TRUE(doc.FileCommands().OnFileOpen(SavedPicture("published.lumivor", 1, true)));
    ASSERT_EQ(access.queued, 1);
    doc.AccessState() = CFileCommands::kAccessEdit; // the server granted editing
    const CString path = doc.Path();
    Edit(doc, 0.2);
    Edit(doc, 0.4);

    doc.History().GoTo(1);
    doc.History().GoTo(0);
    doc.History().GoTo(2);

    EXPECT_EQ(access.queued, 1);
    EXPECT_EQ(doc.AccessState().load(), CFileCommands::kAccessEdit);
    EXPECT_EQ(doc.Path(), path);
    EXPECT_EQ(doc.WorkId()[0], 7);
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_EQ(doc.History().GetCount(), 3);
}

TEST_F(FileCommandsTest, EditsAfterUndoingPastTheSavedEntryLeaveTheDocumentModified)
{
    CLumivor& doc = MakeFileDocument();
    doc.Path() = PathOf("saved.lumivor");
    for (int i = 1; i <= 5; ++i)
        Edit(doc, 0.1 * i);
    ASSERT_TRUE(doc.FileCommands().OnFileSave());
    ASSERT_EQ(doc.History().GetSaved(), 5);

    doc.History().GoTo(4);
    doc.History().GoTo(3);
    Edit(doc, 0.77);
    Edit(doc, 0.66);

    EXPECT_EQ(doc.History().GetCurrent(), 5);
    EXPECT_TRUE(doc.History().IsModified());
    EXPECT_TRUE(shell.titles.back().View().ends_with(u" *"));
}

TEST_F(FileCommandsTest, SnapshotThatFailsToReadLeavesANewDocument)
{
    CLumivor& doc = MakeFileDocument();
    Edit(doc, 0.3);
    CMyFile broken;
    broken.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    const uint8_t junk[] = {12, 0, 0, 0, 'L', 'u', 'x', 0, 0, 0, 0, 0};
    broken.Write(junk, sizeof(junk));
    broken.SeekToBegin();

    EXPECT_FALSE(doc.RestoreSnapshot(broken, nullptr));

    EXPECT_EQ(doc.BlockCount(), 0);
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{CString(u"file_new")});
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_EQ(shell.messages[0].title, u"Fatal error!");
}

} // namespace

// After a history step the blocks carry the selection marks they were stored
// with, and the block tree shows those as picked rows. A single marked block
// is the document's selected block again, so the panel shows it and the first
// click on its row keeps it selected; several marked blocks stay marks only.
TEST_F(FileCommandsTest, AHistoryStepSelectsTheOneBlockTheTreeShowsPicked)
{
    for (const int marked : {1, 2}) {
        SCOPED_TRACE(marked);
        CLumivor& doc = MakeMarkedBlocks(marked);
        doc.RecordHistory(u"edit");
        Edit(doc, 0.3);
        doc.History().GoTo(doc.History().GetCurrent() - 1);

        CBlock* first = doc.AllBlocks()[0];
        EXPECT_EQ(CDocumentSetup(doc).SelectedBlock(), marked == 1 ? first : nullptr);
        EXPECT_TRUE(first->selected.load());

        doc.Tree().OnItemClick(doc.Tree().FindOrAddBlockItem(first), false, false);
        EXPECT_EQ(CDocumentSetup(doc).SelectedBlock(), first);
        EXPECT_TRUE(first->selected.load());
        EXPECT_FALSE(doc.AllBlocks()[1]->selected.load());
    }
}

// A block stored as selected is selected again when the file is opened, so
// the panel shows its properties as the tree shows it picked; several stored
// marks stay marks only, as after a history step.
TEST_F(FileCommandsTest, AnOpenedFileSelectsTheOneBlockStoredAsSelected)
{
    for (const int marked : {1, 2}) {
        SCOPED_TRACE(marked);
        CLumivor& doc = MakeMarkedBlocks(marked);
        const CString path = PathOf("selected.lumivor");
        ASSERT_TRUE(CDocumentFile::Save(doc, path, &noPreview));

        CLumivor& reopened = MakeFileDocument();
        ASSERT_TRUE(reopened.FileCommands().OnFileOpen(path));

        CBlock* first = reopened.AllBlocks()[0];
        EXPECT_TRUE(first->selected.load());
        EXPECT_EQ(CDocumentSetup(reopened).SelectedBlock(), marked == 1 ? first : nullptr);
        EXPECT_EQ(reopened.AllBlocks()[1]->selected.load(), marked == 2);
    }
}
