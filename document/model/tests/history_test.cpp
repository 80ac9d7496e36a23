// Tests of the undo history against a document double whose whole state is
// one text: the ring, identical states, the saved entry and the title, going
// to entries, the HTML list and the texts of the record helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "blocks/types/solid_block.h"
#include "document/model/history.h"
#include "document/model/tests/history_fixture.h"
#include "foundation/curves/curve.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

// ---------------------------------------------------------------------------
// Recording

// The crash path reads the newest snapshot while the user interface thread
// may go on recording: what a reader holds outlives later publications (a
// freed one is caught by the address sanitizer).
TEST_F(HistoryTest, APublishedSnapshotStaysWhileItIsRead)
{
    Edit("first", u"one");
    const CPublishedSnapshotReader reader(history);
    ASSERT_NE(reader.Get(), nullptr);
    const std::vector<uint8_t> held = reader.Get()->bytes;
    ASSERT_FALSE(held.empty());
    for (int i = 0; i < 5; ++i)
        Edit("later " + std::to_string(i), u"more");
    EXPECT_EQ(reader.Get()->bytes, held);
    const CPublishedSnapshotReader newest(history);
    ASSERT_NE(newest.Get(), nullptr);
    EXPECT_NE(newest.Get()->bytes, held);
}

// The hang watchdog asks whether the picture is modified from its own thread
// while the user interface thread, only slow, goes on recording and saving (a
// plain read is a data race the thread sanitizer reports).
TEST_F(HistoryTest, ModifiedIsReadFromAnotherThreadWhileRecording)
{
    NewAndEdits(1);
    std::atomic<bool> done{false};
    std::atomic<int> modifiedReads{0};
    std::thread watchdog([&] {
        do
            modifiedReads += history.IsModified() ? 1 : 0;
        while (!done.load());
    });
    for (int i = 0; i < 200; ++i) {
        Edit("edit " + std::to_string(i), u"edit");
        if (i % 10 == 0)
            history.Add(u"file_save");
    }
    done = true;
    watchdog.join();
    EXPECT_TRUE(history.IsModified());
}

TEST_F(HistoryTest, IdenticalStatesAddOneEntry)
{
    NewAndEdits(1);
    Edit("1", u"select");
    Edit("1", u"select again");
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_EQ(history.GetText(1), CString(u"edit 1"));

    // A state equal to an older entry, but not to the current one, is new.
    Edit("new", u"back");
    EXPECT_EQ(history.GetCount(), 3);
    // Same length, different bytes.
    Edit("wen", u"swap");
    EXPECT_EQ(history.GetCount(), 4);
}

// An integer slider records every value it passes while dragged. The values
// of one drag and its final value make one entry, so one undo takes the whole
// drag back; the next drag of the same control, another command in between,
// an undo or a save each end the drag's entry.
TEST_F(HistoryTest, ValuesOfOneDragMakeOneEntry)
{
    CString last; // the newest value's text
    const auto drag = [&](const char16_t* control, std::initializer_list<int> values) {
        for (const int value : values) {
            document.state = ToUtf8Std(CString(control).View()) + " " + std::to_string(value);
            last = FormatText(u"%s;%d", control, value);
            history.AddDragValue(last);
        }
    };
    const auto release = [&] { history.Add(last); };
    Edit("new", u"file_new");
    drag(u"Layers;0x2;0x7", {9, 6, 3});
    release();
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_EQ(history.GetText(1), CString(u"Layers;0x2;0x7;3"));

    // The same control again, then another control, then the first again
    // with a recorded command in the middle of its drag.
    drag(u"Layers;0x2;0x7", {4, 5});
    release();
    drag(u"Extra;0x2;0x6", {1, 2});
    drag(u"Layers;0x2;0x7", {7});
    Edit("other", u"tree_on_rename;x");
    drag(u"Layers;0x2;0x7", {8});
    EXPECT_EQ(HistoryTexts(),
              (std::vector<std::string>{"file_new", "Layers;0x2;0x7;3", "Layers;0x2;0x7;5", "Extra;0x2;0x6;2",
                                        "Layers;0x2;0x7;7", "tree_on_rename;x", "Layers;0x2;0x7;8"}));

    // Undo in the middle of a drag ends its entry; the state of each entry is
    // the drag's last value.
    history.GoTo(5);
    drag(u"Layers;0x2;0x7", {9});
    EXPECT_EQ(history.GetCount(), 7);
    history.GoTo(3);
    EXPECT_EQ(document.state, "Extra;0x2;0x6 2");

    // A save during a drag keeps the saved entry as saved.
    drag(u"Layers;0x2;0x7", {1});
    history.Add(u"file_save");
    drag(u"Layers;0x2;0x7", {2});
    EXPECT_EQ(history.GetCount(), 6);
    EXPECT_EQ(history.GetSaved(), 4);
    EXPECT_TRUE(history.IsModified());
}

TEST_F(HistoryTest, FileCommandsClearOrMarkSaved)
{
    struct Case {
        const char16_t* text;
        int32_t count; // after three edits from entry 0
        int32_t current;
        int32_t saved;
    };
    const Case cases[] = {
        {u"file_new", 1, 0, 0},
        {u"file_open;/home/a.lumivor", 1, 0, 0},
        {u"file_save", 4, 3, 3},
        {u"file_save_as;/home/b.lumivor", 4, 3, 3},
        // Longer names are other commands: a snapshot like any edit.
        {u"file_newer", 5, 4, 0},
        {u"file_saves", 5, 4, 0},
        {u"file_save_as_copy", 5, 4, 0},
    };
    for (const Case& c : cases) {
        CTextDocument fresh;
        CHistory h(fresh);
        fresh.history = &h;
        fresh.state = "new";
        h.Add(u"file_new");
        for (int i = 1; i <= 3; ++i) {
            fresh.state = std::to_string(i);
            h.Add(u"edit");
        }
        fresh.state = "after";
        h.Add(c.text);
        EXPECT_EQ(h.GetCount(), c.count) << CStringA(c.text).GetString();
        EXPECT_EQ(h.GetCurrent(), c.current) << CStringA(c.text).GetString();
        EXPECT_EQ(h.GetSaved(), c.saved) << CStringA(c.text).GetString();
    }
}

TEST_F(HistoryTest, SavingTwiceChangesOnlyTheTitle)
{
    NewAndEdits(2);
    history.Add(u"file_save");
    const size_t titles = document.shell.titles.size();
    history.Add(u"file_save");
    EXPECT_EQ(history.GetCount(), 3);
    EXPECT_EQ(history.GetSaved(), 2);
    EXPECT_EQ(document.shell.titles.size(), titles + 1);
    EXPECT_FALSE(history.IsModified());
}

// ---------------------------------------------------------------------------
// The saved entry

TEST_F(HistoryTest, SavedEntryDroppedWithRedoMeansModified)
{
    // Save at entry 5, undo twice, make two edits: the new entry 5 is not
    // what was saved.
    NewAndEdits(5);
    history.Add(u"file_save");
    EXPECT_FALSE(history.IsModified());
    history.GoTo(4);
    history.GoTo(3);
    EXPECT_TRUE(history.IsModified());
    Edit("other 4");
    Edit("other 5");
    EXPECT_EQ(history.GetCurrent(), 5);
    EXPECT_EQ(history.GetSaved(), -1);
    EXPECT_TRUE(history.IsModified());
    EXPECT_EQ(LastTitle(), CString(u"Lumivor  *"));
}

TEST_F(HistoryTest, SavedEntryBeforeTheDroppedRangeStays)
{
    NewAndEdits(5);
    history.GoTo(3);
    history.Add(u"file_save");
    history.GoTo(5);
    history.GoTo(3);
    EXPECT_FALSE(history.IsModified());
    // Drops entries 4 and 5 only; entry 3 is still what was saved.
    Edit("other 4");
    EXPECT_EQ(history.GetSaved(), 3);
    EXPECT_TRUE(history.IsModified());
    history.GoTo(3);
    EXPECT_FALSE(history.IsModified());
    EXPECT_EQ(LastTitle(), CString(u"Lumivor "));
}

TEST_F(HistoryTest, SavedEntryOutsideTheRingStillCounts)
{
    NewAndEdits(0);
    history.Add(u"file_save");
    for (int i = 1; i <= 120; ++i)
        Edit(std::to_string(i));
    EXPECT_EQ(history.GetSaved(), 0);
    EXPECT_FALSE(history.IsValid(0));
    EXPECT_TRUE(history.IsModified());
}

TEST_F(HistoryTest, TitleShowsPathAndStar)
{
    struct Case {
        const char16_t* path;
        bool modified;
        const char16_t* title;
    };
    const Case cases[] = {
        {u"", true, u"Lumivor  *"},
        {u"", false, u"Lumivor "},
        {u"/home/me/Tree.lumivor", true, u"Lumivor /home/me/Tree.lumivor *"},
        {u"/home/me/Tree.lumivor", false, u"Lumivor /home/me/Tree.lumivor"},
    };
    for (const Case& c : cases) {
        document.path = c.path;
        NewAndEdits(c.modified ? 1 : 0);
        EXPECT_EQ(LastTitle(), CString(c.title));
    }
}

TEST_F(HistoryTest, ClearForgetsEverything)
{
    NewAndEdits(3);
    history.Clear();
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(history.GetCurrent(), -1);
    EXPECT_EQ(history.GetSaved(), -1);
    EXPECT_EQ(history.GetText(0), CString());
    EXPECT_FALSE(history.IsModified());
    EXPECT_EQ(LastTitle(), CString(u"Lumivor "));
}

// ---------------------------------------------------------------------------
// Going to entries

TEST_F(HistoryTest, FailedRestoreLeavesANewDocument)
{
    NewAndEdits(3);
    document.failRestore = true;
    history.GoTo(1);
    EXPECT_EQ(history.GetCount(), 1);
    EXPECT_EQ(history.GetCurrent(), 0);
    EXPECT_EQ(history.GetSaved(), 0);
    EXPECT_EQ(history.GetText(0), CString(u"file_new"));
    EXPECT_FALSE(history.IsModified());
}

// ---------------------------------------------------------------------------
// Memory: shared pictures and the limit

namespace {

// Picture bytes of `size` bytes, all `value`.
CImageBytes Picture(size_t size, uint8_t value)
{
    return std::make_shared<const std::vector<uint8_t>>(size, value);
}

} // namespace

// Entries that show one picture hold it once; the oldest entries make way for
// new ones so that all of them stay within the limit, and every kept entry
// still restores its state with its picture.
TEST_F(HistoryTest, EntriesShareTheirPictureAndStayWithinTheMemoryLimit)
{
    const size_t pictureSize = 100000;
    // States of one size, so that entries cost the same.
    const auto state = [](int i) { return std::string(1000, 's') + std::to_string(1000 + i); };
    document.picture = Picture(pictureSize, 1);
    Edit(state(0), u"file_new");
    Edit(state(1));
    const size_t before = history.GetHeldBytes();
    Edit(state(2));
    const size_t oneEntry = history.GetHeldBytes() - before;
    // The entry costs its state, not the picture again.
    EXPECT_LT(oneEntry, 2000u);

    // Room for one picture and 20 entries; the picture changes twice.
    const size_t limit = pictureSize + 20 * oneEntry;
    history.SetMemoryLimit(limit);
    std::map<int32_t, std::pair<std::string, CImageBytes>> recorded;
    for (int i = 3; i < 150; ++i) {
        if (i == 50 || i == 100)
            document.picture = Picture(pictureSize, static_cast<uint8_t>(i));
        Edit(state(i));
        recorded[history.GetCurrent()] = {document.state, document.picture};
        ASSERT_LE(history.GetHeldBytes(), limit) << "edit " << i;
        // Entries of an older picture are dropped before the newest one's.
        if (i == 100) {
            EXPECT_EQ(history.GetFirstValid(), history.GetCurrent());
        }
    }
    const int32_t kept = history.GetCount() - history.GetFirstValid();
    EXPECT_GE(kept, 18);
    EXPECT_LE(kept, 20);
    EXPECT_EQ(history.GetCurrent(), history.GetCount() - 1);

    for (int32_t n = history.GetCount() - 1; n >= history.GetFirstValid(); --n) {
        history.GoTo(n);
        EXPECT_EQ(document.state, recorded[n].first) << n;
        EXPECT_EQ(document.picture, recorded[n].second) << n;
    }
    EXPECT_FALSE(history.BuildList().canUndo);
    history.GoTo(history.GetFirstValid() - 1);
    EXPECT_EQ(history.GetCurrent(), history.GetFirstValid());
}

// A picture given again in a new buffer with the same bytes (the same file
// chosen again) is the picture the entries hold: no new entry, no new copy.
// Other bytes with the same state are a change.
TEST_F(HistoryTest, EqualPictureBytesAreOnePicture)
{
    document.picture = Picture(5000, 7);
    NewAndEdits(2);
    const size_t held = history.GetHeldBytes();

    document.picture = Picture(5000, 7);
    Edit("2", u"same picture again");
    EXPECT_EQ(history.GetCount(), 3);
    Edit("3");
    EXPECT_EQ(history.GetCount(), 4);
    EXPECT_LT(history.GetHeldBytes(), held + 5000);

    document.picture = Picture(5000, 8);
    Edit("3", u"other picture");
    EXPECT_EQ(history.GetCount(), 5);
    document.picture = nullptr;
    Edit("3", u"no picture");
    EXPECT_EQ(history.GetCount(), 6);

    history.GoTo(3);
    ASSERT_NE(document.picture, nullptr);
    EXPECT_EQ(*document.picture, std::vector<uint8_t>(5000, 7));
}

// The current entry stays whatever its size. A smaller limit drops the
// oldest entries first, then those that could be redone; the saved entry
// still counts by its number.
TEST_F(HistoryTest, SmallerLimitKeepsTheCurrentEntry)
{
    NewAndEdits(6);
    history.Add(u"file_save");
    history.GoTo(3);

    history.SetMemoryLimit(history.GetHeldBytes() - 1);
    EXPECT_EQ(history.GetFirstValid(), 1);
    EXPECT_EQ(history.GetCount(), 7);

    history.SetMemoryLimit(0);
    EXPECT_EQ(history.GetFirstValid(), 3);
    EXPECT_EQ(history.GetCount(), 4);
    EXPECT_EQ(history.GetCurrent(), 3);
    EXPECT_FALSE(history.BuildList().canUndo);
    EXPECT_FALSE(history.BuildList().canRedo);
    EXPECT_TRUE(history.IsModified());

    Edit("new state");
    EXPECT_EQ(history.GetFirstValid(), 4);
    EXPECT_EQ(history.GetText(4), CString(u"edit"));
    EXPECT_EQ(document.restores, 1);
}

// ---------------------------------------------------------------------------
// The list

TEST_F(HistoryTest, UndoAndRedoOfferedWithinTheEntries)
{
    struct Case {
        int32_t goTo;
        bool canUndo;
        bool canRedo;
    };
    NewAndEdits(2);
    for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}}) {
        history.GoTo(c.goTo);
        const CHistoryList list = history.BuildList();
        EXPECT_EQ(list.canUndo, c.canUndo) << c.goTo;
        EXPECT_EQ(list.canRedo, c.canRedo) << c.goTo;
        EXPECT_EQ(list.undoCommand.IsEmpty(), !c.canUndo) << c.goTo;
        EXPECT_EQ(list.redoCommand.IsEmpty(), !c.canRedo) << c.goTo;
    }
}

// ---------------------------------------------------------------------------
// Record helpers

TEST_F(HistoryTest, PendingTransformTexts)
{
    struct Case {
        const char* name;
        void (*make)(CTransform2D&);
        const char16_t* text;
    };
    const Case cases[] = {
        {"translation", [](CTransform2D& t) { t.Translate(0.25, -0.5); },
         u"sel_move;0.250000000000,-0.500000000000"},
        {"scale", [](CTransform2D& t) { t.Scale(0.5, 0.375, 2.0); },
         u"sel_move;0.500000000000,0.375000000000;2.000000000000"},
        {"rotation", [](CTransform2D& t) { t.Rotate(0.5, 0.25, 0.125); },
         u"sel_rotate;0.500000000000,0.250000000000;0.125000000000"},
        {"matrix",
         [](CTransform2D& t) {
             t.mapping = CTransform2D::MappingMatrix;
             double v = 1.0;
             for (auto& row : t.matrix)
                 for (double& m : row)
                     m = v++ / 8.0;
         },
         u"sel_matrix;0.125000000000;0.250000000000;0.375000000000;0.500000000000;0.625000000000;"
         u"0.750000000000;0.875000000000;1.000000000000;1.125000000000;"},
    };
    for (const Case& c : cases) {
        c.make(history.pendingTransform);
        document.state = c.name;
        history.AddPendingTransform(u"sel_");
        EXPECT_EQ(history.GetText(history.GetCurrent()), CString(c.text)) << c.name;
        EXPECT_TRUE(history.pendingTransform.IsIdentity()) << c.name;
    }

    const int32_t count = history.GetCount();
    document.state = "identity";
    history.AddPendingTransform(u"sel_");
    EXPECT_EQ(history.GetCount(), count);
}

TEST_F(HistoryTest, FixedFormatTexts)
{
    struct Case {
        void (*record)(CHistory&);
        const char16_t* text;
    };
    const Case cases[] = {
        {[](CHistory& h) { h.AddBackgroundZoom(1.5); }, u"background_zoom;1.500000000000"},
        {[](CHistory& h) { h.AddDeletePoint(0x1234); }, u"delete_point;0x0000000000001234"},
        {[](CHistory& h) { h.AddDeleteCurve(0xABCDEF); }, u"delete_curve;0x0000000000ABCDEF"},
        {[](CHistory& h) { h.AddDeleteBlock(7); }, u"delete_block;0x0000000000000007"},
        {[](CHistory& h) { h.AddTransformCommand2(u"%sscale;%0.12f;%0.12f", u"bg_", 0.5, -2.0); },
         u"bg_scale;0.500000000000;-2.000000000000"},
    };
    int i = 0;
    for (const Case& c : cases) {
        document.state = std::to_string(i++);
        c.record(history);
        EXPECT_EQ(history.GetText(history.GetCurrent()), CString(c.text));
    }
}

TEST_F(HistoryTest, CurveCommandListsFollowRootsFromTheFirstNewPoint)
{
    CBlockSolid block;
    CCurve curve;
    CCurve other;
    CCurvePoint* followed = other.AddPoint();
    followed->x = 0.5;
    followed->y = 0.25;
    CCurvePoint* a = curve.AddPoint();
    a->x = 0.125;
    a->y = 0.75;
    CCurvePoint* b = curve.AddPoint();
    b->x = 9.0; // not read: the point follows another
    b->followed = followed;
    CCurvePoint* c = curve.AddPoint();
    c->x = -1.0;
    c->y = 2.0;
    const CString head =
        FormatText(u"fix;0x%p;0x%p", StreamIdField(block.GetStreamId()), StreamIdField(curve.GetStreamId()));

    document.state = "all";
    history.AddCurveCommand(u"fix", &block, &curve);
    EXPECT_EQ(history.GetText(history.GetCurrent()),
              head + u";0.125000000000,0.750000000000,;0.500000000000,0.250000000000,"
                     u";-1.000000000000,2.000000000000,");

    history.firstNewPoint = 2;
    document.state = "from 2";
    history.AddCurveCommand(u"fix", &block, &curve);
    EXPECT_EQ(history.GetText(history.GetCurrent()), head + u";-1.000000000000,2.000000000000,");
    EXPECT_EQ(history.firstNewPoint, 0);

    history.firstNewPoint = 5;
    document.state = "past the end";
    history.AddCurveCommand(u"fix", &block, &curve);
    EXPECT_EQ(history.GetText(history.GetCurrent()), head);
}
