// The page's event handling: hit testing and focus, hover and cursor, the
// widgets' handlers and host commands, the image jobs, and stopping a page
// whose thread waits for its window.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/tests/explorer_test_support.h"

namespace NExplorer {
namespace {

using testing::FakeFetch;
using testing::FakeHost;
using testing::TestPage;
using Words = std::vector<std::string>;

// A widget that records its handlers' calls.
class Recorder : public CObject {
public:
    // Keeps only a reference to the log, so widgets made with the same log write into one list,
    // and the order of calls across widgets can be compared, not just the calls of each one.
    Recorder(CExplorer& page, std::vector<std::string>& log, std::string label)
        : CObject(page), m_log(log), m_label(std::move(label))
    {
    }
    void Click(int, int) override { m_log.push_back(m_label + ".Click"); }
    void GainFocus() override { m_log.push_back(m_label + ".GainFocus"); }
    void LoseFocus() override { m_log.push_back(m_label + ".LoseFocus"); }
    void Enter(int, int) override { m_log.push_back(m_label + ".Enter"); }
    void Leave(int, int) override { m_log.push_back(m_label + ".Leave"); }
    void Character(char16_t code) override { m_log.push_back(m_label + ".Character" + std::to_string(code)); }
    int GetCursorId() const override { return cursor; }
    // A test gives each recorder a different cursor to tell from which of them the page took its
    // own.
    int cursor = kCursorArrow;

private:
    std::vector<std::string>& m_log;
    std::string m_label;
};

// The page is not started here. Tests that leave it so call the page directly on the test's
// thread; tests that call page.Start() reach it through page.Call or PostText, so that widgets are
// touched on the page's own thread.
class PageEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::EnsureGuiApplication());
        // Tests rely on this size: (150, 90) serves as empty space, and a present of width 200
        // means that the whole page was drawn.
        page.SetSize(200, 100);
    }
    // The page takes ownership through the unique_ptr; the returned pointer only borrows the
    // widget, so use it only while the page still holds it. The cast is sound because the object
    // handed in is a Recorder.
    Recorder* AddRecorder(const std::string& label, int x, int y, int w, int h)
    {
        auto* widget = static_cast<Recorder*>(page.AddWidget(std::make_unique<Recorder>(page, log, label)));
        widget->x = x, widget->y = y, widget->width = w, widget->height = h;
        return widget;
    }
    // Hands the event over on the calling thread, without the posting queue. Here the joined
    // arguments come last, since most events can leave them out, but OnEvent takes them second.
    void Event(const char16_t* word, const char16_t* first = u"", const char16_t* second = u"",
               const char16_t* arguments = u"")
    {
        page.OnEvent(word, arguments, first, second);
    }

    // On the page's thread: the pointer at (x, 5) and a press there.
    void Press(int x)
    {
        // The event carries its point twice, joined and split: x = 150 gives the arguments
        // "150;5", then "150" and "5". The move comes first, so the pointer is already over the
        // place when the press arrives. Capturing x by reference is fine because Call waits for
        // the work to end.
        page.Call([&] {
            CString coordinate = FormatText(u"%d", x);
            page.TrackHover(x, 5);
            page.OnEvent(u"OnButtonDown", coordinate + u";5", coordinate, u"5");
        });
    }
    // On the page's thread: a choice in the native list box.
    void ChooseItem(const char16_t* index, const char16_t* text)
    {
        // Index "1" and text "green" go in as the arguments "1;green", followed by the two parts.
        page.Call([&] { page.OnEvent(u"OnListSelectionChange", CString(index) + u";" + text, index, text); });
    }

    // The host and the fetch stand before the page because members are destroyed in reverse order:
    // ~TestPage stops the page's thread while both objects it was given still exist.
    FakeHost host;
    FakeFetch fetch;
    TestPage page{&host, &fetch};
    std::vector<std::string> log;
};

// Covers the order of calls as well as the target: the old focus widget loses the focus before the
// new one gains it, and the click comes last. At (30, 30) both squares are hit, a reaching to 50
// and b starting at 25, and b wins as the later one.
TEST_F(PageEvents, ClicksMoveTheFocusAndHitTheLastWidgetFirst)
{
    AddRecorder("a", 0, 0, 50, 50);
    AddRecorder("b", 25, 25, 50, 50); // lies on top of a where they overlap
    Event(u"OnClick", u"30", u"30");
    EXPECT_EQ(log, (Words{"b.GainFocus", "b.Click"}));
    log.clear();
    Event(u"OnClick", u"30", u"30"); // the focus widget again: only its click
    EXPECT_EQ(log, (Words{"b.Click"}));
    log.clear();
    // Only a holds this point, since b starts at 25.
    Event(u"OnClick", u"10", u"10");
    EXPECT_EQ(log, (Words{"b.LoseFocus", "a.GainFocus", "a.Click"}));
    log.clear();
    Event(u"OnClick", u"150", u"90"); // empty page space
    EXPECT_EQ(log, (Words{"a.LoseFocus"}));
    EXPECT_EQ(page.GetFocus(), nullptr);
}

TEST_F(PageEvents, InvisibleWidgetsAreNeitherHitNorHovered)
{
    Recorder* a = AddRecorder("a", 0, 0, 50, 50);
    Recorder* b = AddRecorder("b", 0, 0, 50, 50);
    // b was added last and covers a exactly, so it would take both the click and the hover if it
    // were visible.
    b->visible = false;
    Event(u"OnClick", u"5", u"5");
    page.TrackHover(5, 5);
    EXPECT_EQ(log, (Words{"a.GainFocus", "a.Click", "a.Enter"}));
    EXPECT_TRUE(a->hovered);
    EXPECT_FALSE(b->hovered);
}

// Unlike a click, a hover reaches every widget under the pointer: at (30, 30) both a and b are
// entered, in the order they were added. Only the cursor is a matter of which one is last.
TEST_F(PageEvents, HoverEntersAndLeavesAndTheLastWidgetDecidesTheCursor)
{
    Recorder* a = AddRecorder("a", 0, 0, 50, 50);
    Recorder* b = AddRecorder("b", 25, 25, 50, 50);
    a->cursor = kCursorHand;
    b->cursor = kCursorIBeam;
    page.TrackHover(30, 30);
    EXPECT_EQ(log, (Words{"a.Enter", "b.Enter"}));
    EXPECT_EQ(page.GetCursorId(), kCursorIBeam);
    page.TrackHover(10, 10);
    EXPECT_EQ(page.GetCursorId(), kCursorHand);
    page.TrackHover(150, 90); // over nothing: the cursor stays
    EXPECT_EQ(page.GetCursorId(), kCursorHand);
    EXPECT_EQ(log, (Words{"a.Enter", "b.Enter", "b.Leave", "a.Leave"}));
    // Three moves but two entries: the host hears of a cursor only when it changes, and the move
    // to empty space changed nothing.
    EXPECT_EQ(host.cursors, (std::vector<int>{kCursorIBeam, kCursorHand}));
}

TEST_F(PageEvents, AHoverThatChangesNothingDrawsNothing)
{
    CButton* button = page.AddButton();
    button->command = u"buy";
    page.RedrawPage();
    // Forgets the present made by RedrawPage, so that the count below covers the hover moves
    // alone.
    host.Clear();
    // x runs through 10, 11 and 12, so the pointer really moves at each step while it stays over
    // the button. Twenty moves must still give a single cursor change.
    for (int i = 0; i < 20; ++i)
        page.TrackHover(10 + i % 3, 10);
    page.TrackHover(150, 90);
    EXPECT_EQ(host.PresentCount(), 0u);
    EXPECT_EQ(host.cursors, (std::vector<int>{kCursorHand}));
}

TEST_F(PageEvents, EventsForTheFocusAreDroppedWithoutOne)
{
    AddRecorder("a", 0, 0, 50, 50);
    Event(u"OnCharacter", u"13");
    Event(u"OnListSelectionChange", u"1", u"x", u"1;x");
    Event(u"OnDateSelectionChange", u"100");
    EXPECT_TRUE(log.empty());
    // The click gives a the focus; the same character event that was dropped above now arrives.
    Event(u"OnClick", u"5", u"5");
    Event(u"OnCharacter", u"13");
    EXPECT_EQ(log.back(), "a.Character13");
}

// A word the engine does not know ends in OnPageCommand, with its arguments still joined. The page
// must be started because PostText hands the text to its thread; Commands() then waits until that
// thread has got past it.
TEST_F(PageEvents, OtherWordsGoToThePageClass)
{
    page.Start();
    page.PostText(u"show_product;42");
    EXPECT_EQ(page.Commands(), (Words{"show_product;42"}));
}

TEST_F(PageEvents, ButtonsPressAndReleaseAndIgnoreBothWhenDisabled)
{
    page.Start();
    CButton* button = nullptr;
    page.Call([&] {
        button = page.AddButton();
        button->command = u"buy";
        button->x = 10, button->y = 10;
        page.TrackHover(12, 12);
        page.OnEvent(u"OnButtonDown", u"12;12", u"12", u"12");
        EXPECT_EQ(button->borderStyle, kBorderSunken);
        // The click stands for the release: it raises the border again and posts the command.
        page.HitClick(12, 12);
        EXPECT_EQ(button->borderStyle, kBorderRaised);
        EXPECT_EQ(button->GetCursorId(), kCursorHand);
        button->Enable(false);
        EXPECT_EQ(button->GetCursorId(), kCursorArrow);
        page.OnEvent(u"OnButtonDown", u"12;12", u"12", u"12");
        EXPECT_EQ(button->borderStyle, kBorderRaised);
        // Must post nothing. The single "buy" expected at the end comes from the earlier click; a
        // second one would mean that a disabled button still acts.
        page.HitClick(12, 12);
        // The text of a disabled button is its background darkened.
        EXPECT_EQ(button->textColor, (CRgba{161, 161, 161, 255}));
        button->Enable(true);
        EXPECT_EQ(button->textColor, (CRgba{0, 0, 0, 255}));
    });
    EXPECT_EQ(page.Commands(), (Words{"buy"}));
}

// The box is given no command, yet its click is recorded as an empty string. The radio is clicked
// twice but posts "pick" once, because the second click finds it already checked.
TEST_F(PageEvents, CheckBoxesPostEvenAnEmptyCommandAndRadiosNeverUncheck)
{
    page.Start();
    page.Call([&] {
        CCheckBox* box = page.AddCheckBox();
        box->x = 0, box->y = 0;
        CRadio* radio = page.AddRadio();
        radio->x = 0, radio->y = 50;
        radio->command = u"pick";
        page.HitClick(5, 5);
        EXPECT_TRUE(box->checked);
        page.HitClick(5, 55);
        page.HitClick(5, 55); // already checked: nothing
        EXPECT_TRUE(radio->checked);
    });
    EXPECT_EQ(page.Commands(), (Words{"", "pick"}));
}

// ---------------------------------------------------------------------------
// Input widgets

TEST_F(PageEvents, AnEditOpensTheNativeBoxAndTakesItsTextOnLeaving)
{
    page.Start();
    // The text FakeHost answers when the widget asks for the content of the native box.
    host.editText = u"new text";
    CEdit* edit = nullptr;
    page.Call([&] {
        edit = page.AddEdit();
        edit->text = u"old";
        edit->command = u"set_name";
        edit->password = true;
        // Taking the focus is what opens the native box. The next click, on empty space, takes the
        // focus away, which reads the text back and hides the box.
        page.HitClick(5, 5);
        page.HitClick(150, 90);
    });
    // An empty call returns only after the page has handled what was posted before it, so work
    // that the first call left in the queue is finished before the checks.
    page.Call([] {});
    EXPECT_EQ(host.Words(), (Words{"SetEditPosition", "GetEditText", "HideEdit"}));
    // FakeHost copies each command before it answers, so this is the request as the page sent it,
    // with the old text.
    const CEditPosition& shown = host.commands[0].edit;
    EXPECT_EQ(testing::Utf8(shown.text), "old");
    EXPECT_TRUE(shown.password);
    EXPECT_TRUE(shown.background);
    EXPECT_EQ(shown.width, 100);
    EXPECT_EQ(shown.fontSize, 20);
    EXPECT_EQ(testing::Utf8(edit->text), "new text");
    EXPECT_EQ(page.Commands(), (Words{"set_name"}));
}

TEST_F(PageEvents, AnEditLeftUnchangedIsNotRedrawnAndPostsNothing)
{
    page.Start();
    host.editText = u"same";
    page.Call([&] {
        CEdit* edit = page.AddEdit();
        edit->text = u"same";
        edit->command = u"set_name";
        page.HitClick(5, 5);
        // Opening the box is not under test; from here on only what leaving the edit causes is
        // counted.
        host.Clear();
        page.HitClick(150, 90);
    });
    page.Call([] {});
    EXPECT_EQ(host.PresentCount(), 0u);
    EXPECT_TRUE(page.Commands().empty());
}

TEST_F(PageEvents, ADisabledEditOpensNothingAndKeepsItsText)
{
    page.Start();
    // Would show up in the widget if leaving a disabled edit still asked the window for its text.
    host.editText = u"typed";
    CEdit* edit = nullptr;
    page.Call([&] {
        edit = page.AddEdit();
        edit->text = u"kept";
        edit->Enable(false);
        EXPECT_EQ(edit->backgroundColor, (CRgba{150, 150, 150, 255}));
        page.HitClick(5, 5);
        page.HitClick(150, 90);
    });
    EXPECT_TRUE(host.Words().empty());
    EXPECT_EQ(testing::Utf8(edit->text), "kept");
    edit->Enable(true);
    EXPECT_EQ(edit->backgroundColor, (CRgba{255, 255, 255, 255}));
}

class DropListEvents : public PageEvents {
protected:
    void SetUp() override
    {
        PageEvents::SetUp();
        page.Start();
        page.Call([&] {
            list = page.AddDropList();
            list->items = {u"red", u"green", u"blue"};
            // One value fewer than there are items, on purpose: "blue" at index 2 has none, which
            // makes the list fall back to the item's text.
            list->values = {u"#f00", u"#0f0"};
            // The chosen value is appended to this, so the separator has to be part of it:
            // "colour;" and "#0f0" give "colour;#0f0".
            list->command = u"colour;";
            list->SetSelection(0);
            page.HitClick(5, 5); // the focus
            page.TrackHover(5, 5);
        });
    }
    CDropList* list = nullptr;
};

TEST_F(DropListEvents, APressShowsTheListBelowTheWidget)
{
    page.Call([&] { page.OnEvent(u"OnButtonDown", u"5;5", u"5", u"5"); });
    ASSERT_EQ(host.Words(), (Words{"SetListPosition"}));
    const CListPosition& shown = host.commands[0].list;
    // The widget is 20 high and lies at the top of the page, so y = 20 is its lower edge. The list
    // takes over the widget's width and marks the current item.
    EXPECT_EQ((std::vector<int>{shown.x, shown.y, shown.width, shown.selected}),
              (std::vector<int>{0, 20, 100, 0}));
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(testing::Utf8(shown.items[2]), "blue");
}

// Index 1 has a value, so "#0f0" is posted. Index 2 lies beyond the two values, so the item's own
// text is posted. The text that came with the event is not used: "ignored" turns up nowhere,
// neither in the command nor in the widget.
TEST_F(DropListEvents, AChoicePostsTheItemsValueOrItsTextBeyondTheValues)
{
    ChooseItem(u"1", u"green");
    ChooseItem(u"2", u"ignored");
    EXPECT_EQ(page.Commands(), (Words{"colour;#0f0", "colour;blue"}));
    EXPECT_EQ(testing::Utf8(list->text), "blue");
    EXPECT_EQ(list->selected, 2);
}

// Index 0 is already selected by SetUp. Choosing it again closes the list but posts no command, so
// the page does not react to a choice that changes nothing.
TEST_F(DropListEvents, TheSelectedItemAgainOnlyHidesTheList)
{
    host.Clear();
    ChooseItem(u"0", u"red");
    EXPECT_EQ(host.Words(), (Words{"HideList"}));
    EXPECT_TRUE(page.Commands().empty());
}

TEST_F(DropListEvents, AnIndexOutsideTheItemsIsIgnored)
{
    // The valid indexes are 0 to 2. -1 and 3 are the nearest ones outside, and the other two are
    // the ends of the 32-bit range.
    for (const char16_t* index : {u"-1", u"3", u"2147483647", u"-2147483648"})
        ChooseItem(index, u"stale");
    EXPECT_TRUE(page.Commands().empty());
    EXPECT_EQ(list->selected, 0);
    EXPECT_EQ(testing::Utf8(list->text), "red");
}

// The comparison minds upper and lower case: "Blue" does not match "blue", so the selection goes
// to -1 and the shown text is cleared rather than left at the former choice.
TEST_F(DropListEvents, SelectTextFindsAnItemOrClearsTheChoice)
{
    list->SelectText(u"blue");
    EXPECT_EQ(list->selected, 2);
    list->SelectText(u"Blue");
    EXPECT_EQ(list->selected, -1);
    EXPECT_TRUE(list->text.IsEmpty());
}

// Dates in the local calendar; the zone is fixed so that the texts are known.
class DateEvents : public PageEvents {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // Makes the C library read TZ again. Both calls come before the widget exists, so its
        // first text is already made in UTC.
        tzset();
        PageEvents::SetUp();
        page.Start();
        page.Call([&] {
            date = page.AddDate();
            date->width = 200;
            date->fontSize = 16;
            date->range = true;
            date->command = u"date";
            date->SetRange(kJan2020, kJan2021);
            page.HitClick(5, 5);
        });
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so without this the tests that run later
        // would keep the fixed zone.
        unsetenv("TZ");
        tzset();
    }
    // The event carries whole seconds since 1970 as decimal text, negative before that year; 64
    // bits keep far dates intact.
    void Choose(int64_t seconds)
    {
        page.Call([&] {
            const CString value = FormatText(u"%I64d", seconds);
            page.OnEvent(u"OnDateSelectionChange", value, value, u"");
        });
    }
    // Each of the three is midnight UTC on the first of January of its year, so the expected texts
    // fall exactly on a day. 2020 is a leap year: the first two lie 366 * 86400 seconds apart.
    static constexpr int64_t kJan2020 = 1577836800;
    static constexpr int64_t kJan2021 = 1609459200;
    static constexpr int64_t kJan1950 = -631152000;
    CDate* date = nullptr;
};

TEST_F(DateEvents, ARangeShowsBothDatesAndPressesPickTheSide)
{
    EXPECT_EQ(testing::Utf8(date->text), "2020-01-01 ～ 2021-01-01");
    // The split is the x at which the from side ends and the to side begins. It depends on the
    // width of the text in the font at hand, so the test checks a range and then works with the
    // actual value.
    EXPECT_GT(date->split, 40);
    EXPECT_LT(date->split, 120);
    Press(date->split + 5);
    Press(date->split - 5);
    ASSERT_EQ(host.Words(), (Words{"SetDatePosition", "SetDatePosition"}));
    EXPECT_EQ(host.commands[0].date.date, kJan2021);
    // The calendar is placed at the middle of the pressed side. With a split of 80 the right side,
    // 80 to 200, gives 140, and the left side gives 40.
    EXPECT_EQ(host.commands[0].date.x, (date->split + 200) / 2);
    EXPECT_EQ(host.commands[0].date.y, 20);
    EXPECT_EQ(host.commands[1].date.date, kJan2020);
    EXPECT_EQ(host.commands[1].date.x, date->split / 2);
}

// The press at 0 selects the from side. The chosen date is 31 days after kJan2021, later than the
// to date, so the two change places: the former to date becomes the start. The choice still posts
// a single command.
TEST_F(DateEvents, AFromDateAfterTheToDateIsSwapped)
{
    Press(0);
    Choose(kJan2021 + 86400 * 31);
    EXPECT_EQ(date->from, kJan2021);
    EXPECT_EQ(date->to, kJan2021 + 86400 * 31);
    EXPECT_EQ(testing::Utf8(date->text), "2021-01-01 ～ 2021-02-01");
    EXPECT_EQ(page.Commands(), (Words{"date"}));
}

TEST_F(DateEvents, DatesBefore1970OrderCorrectly)
{
    Press(0);
    Choose(kJan1950);
    EXPECT_EQ(date->from, kJan1950) << "a negative date is earlier, not later";
    EXPECT_EQ(date->to, kJan2021);
    EXPECT_EQ(testing::Utf8(date->text), "1950-01-01 ～ 2021-01-01");
    // Reads the split again because the text has changed since the last press. The date chosen
    // next is a day before the from date, so this time it is the to side that causes the swap.
    Press(date->split + 5);
    Choose(kJan1950 - 86400);
    EXPECT_EQ(date->from, kJan1950 - 86400);
    EXPECT_EQ(date->to, kJan1950);
}

TEST_F(DateEvents, WithoutARangeOnlyTheFirstDateShowsAndPressesDoNothing)
{
    page.Call([&] {
        date->range = false;
        // Set again after the range is switched off so that the text is made anew, now with the
        // first date alone.
        date->SetRange(kJan2020, kJan2021);
    });
    Press(150);
    EXPECT_EQ(testing::Utf8(date->text), "2020-01-01");
    EXPECT_TRUE(host.Words().empty());
}

class PriceEvents : public PageEvents {
protected:
    void SetUp() override
    {
        PageEvents::SetUp();
        // Set before Start, while no page thread is running. A code other than EUR is returned
        // unchanged.
        page.SetCurrencyNamer([](const CString& code) { return code == u"EUR" ? CString(u"Euro") : code; });
        page.Start();
        page.Call([&] {
            price = page.AddPrice();
            price->width = 200;
            price->fontSize = 16;
            price->currency = u"EUR";
            price->range = true;
            price->command = u"price";
            price->SetRange(10.0, CPrice::kNoUpperBound);
            page.HitClick(5, 5);
        });
    }
    CPrice* price = nullptr;
};

// "or above" has no second number to divide the text at, so the split is -1 and even a press at x
// = 0 counts as one on the high side. The list ends with the infinity entry, which is preselected
// because no bound is set.
TEST_F(PriceEvents, NoUpperBoundShowsOrAboveAndAnyPressOpensTheHighList)
{
    EXPECT_EQ(testing::Utf8(price->text), "Euro 10.00 or above");
    EXPECT_EQ(price->split, -1);
    Press(0);
    ASSERT_EQ(host.Words(), (Words{"SetListPosition"}));
    const CListPosition& list = host.commands[0].list;
    ASSERT_EQ(list.items.size(), 10u);
    EXPECT_EQ(testing::Utf8(list.items[9]), "∞");
    EXPECT_EQ(list.selected, 9);
    EXPECT_EQ((std::vector<int>{list.x, list.y, list.width}), (std::vector<int>{0, 20, 80}));
}

TEST_F(PriceEvents, AHighPriceBelowTheLowOneIsSwapped)
{
    // There is no split yet, so this opens the high list. Choosing 0.10 puts the high price below
    // the low one of 10.00, and the two are swapped.
    Press(0);
    ChooseItem(u"1", u"0.10");
    EXPECT_DOUBLE_EQ(price->low, 0.10);
    EXPECT_DOUBLE_EQ(price->high, 10.0);
    EXPECT_EQ(testing::Utf8(price->text), "Euro 0.10～10.00");
    EXPECT_EQ(page.Commands(), (Words{"price"}));
    // The low side now lies left of the split: its list ends without "∞".
    host.Clear();
    Press(0);
    ASSERT_EQ(host.Words(), (Words{"SetListPosition"}));
    EXPECT_EQ(host.commands[0].list.items.size(), 10u);
    EXPECT_EQ(testing::Utf8(host.commands[0].list.items[0]), "0.00");
    // The low list starts with "0.00" and has no infinity entry, so its indexes differ from those
    // of the high list: 0.10 was chosen there as number 1 and is number 2 here.
    EXPECT_EQ(host.commands[0].list.selected, 2);
    // The low list is 80 wide and ends at the split, so that it lies under its own side of the
    // text.
    EXPECT_EQ(host.commands[0].list.x, price->split - 80);
}

TEST_F(PriceEvents, ThousandsSeparatorsAndInfinityRead)
{
    Press(0);
    ChooseItem(u"8", u"1,000,000.00");
    EXPECT_DOUBLE_EQ(price->high, 1000000.0);
    // The upper bound now has a number, so the text has a split and the press must lie on its
    // right side; 199 is the last column of the widget.
    Press(199);
    ChooseItem(u"9", u"∞");
    EXPECT_EQ(price->high, CPrice::kNoUpperBound);
    // An index of -1 with an empty text is no choice, and the bound stays as it was.
    ChooseItem(u"-1", u"");
    EXPECT_EQ(price->high, CPrice::kNoUpperBound);
    EXPECT_EQ(CPrice::IndexOfPrice(CPrice::HighList(), 1000.0), 5);
    // A price that is not in the list gives 0, the first entry, and not -1.
    EXPECT_EQ(CPrice::IndexOfPrice(CPrice::HighList(), 3.5), 0);
}

TEST_F(PriceEvents, WithoutARangeOnlyTheLowPriceShowsAndPressesDoNothing)
{
    page.Call([&] {
        price->range = false;
        price->SetRange(5.0, 20.0);
    });
    Press(150);
    EXPECT_EQ(testing::Utf8(price->text), "Euro 5.00");
    EXPECT_TRUE(host.Words().empty());
}

// ---------------------------------------------------------------------------
// Image jobs

uint32_t Crc32(const unsigned char* data, size_t size)
{
    // The CRC-32 that PNG chunks carry: it starts with all bits set, takes the lowest bit first
    // and is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask stands in for a branch: with the lowest bit set, 0u - 1u is all ones and the
        // polynomial is mixed in; with it clear, the mask is 0 and only the shift remains.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims another size (its checksum made right).
std::string PngClaiming(uint32_t w, uint32_t h)
{
    std::string bytes = testing::PngBytes(8, 8, QColor(10, 20, 30));
    // PNG numbers have their highest byte first: 5000 is 0x1388 and is written as 00 00 13 88.
    auto put = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    // After the 8 signature bytes come the header chunk's length (at 8), its type (at 12) and its
    // 13 data bytes (16 to 28), which begin with width and height. The checksum at 29 covers type
    // and data, 4 + 13 = 17 bytes from 12, so it must be computed after both sizes are in. With a
    // wrong checksum the picture could be refused as damaged, and its size would not be tested.
    put(16, w);
    put(20, h);
    put(29, Crc32(reinterpret_cast<const unsigned char*>(bytes.data()) + 12, 17));
    return bytes;
}

TEST_F(PageEvents, ImagesLoadOneAtATimeInOrder)
{
    CImage* first = page.NewImage();
    first->SetSource(u"http://shop/a.png", nullptr);
    CImage* second = page.NewImage();
    second->SetSource(u"http://shop/b.png", nullptr);
    fetch.reply = testing::PngBytes(8, 4, QColor(10, 20, 30));
    // The first step takes the "running" answer and leaves the first image in transfer. That holds
    // the second one back at kNew, with no request started for it.
    fetch.answers = {IImageFetch::kFetchRunning, IImageFetch::kFetchComplete};
    page.ProcessJobs();
    EXPECT_EQ(fetch.started, (Words{"http://shop/a.png"}));
    EXPECT_EQ(first->state, CImage::kDownloading);
    EXPECT_EQ(second->state, CImage::kNew);
    // The last answer repeats, so this one serves both images: a single step finishes the first,
    // then starts and finishes the second.
    fetch.answers = {IImageFetch::kFetchComplete};
    page.ProcessJobs();
    EXPECT_EQ(first->state, CImage::kLoaded);
    EXPECT_EQ(second->state, CImage::kLoaded);
    EXPECT_EQ(fetch.started, (Words{"http://shop/a.png", "http://shop/b.png"}));
    EXPECT_EQ(first->picture.width, 8);
    EXPECT_TRUE(page.GetJobs().empty());
}

TEST_F(PageEvents, ABrokenOrFailedOrOversizedPictureShowsTheErrorPicture)
{
    const CPaint& error = CWidgetPictures::Get().loadError;
    ASSERT_GT(error.width, 0);
    const struct {
        int answer;
        std::string reply;
    } cases[] = {
        {IImageFetch::kFetchFailed, ""},
        {IImageFetch::kFetchComplete, "not a picture"},
        {IImageFetch::kFetchComplete, PngClaiming(5000, 5000)},
    };
    // No source is set: a new image already has its job, and FakeFetch gives the scripted answer
    // whatever it is asked for. Each image is deleted at the end of its round, so the next one
    // starts without it.
    for (const auto& c : cases) {
        CImage* image = page.NewImage();
        image->backgroundUntilLoaded = true;
        fetch.answers = {c.answer};
        fetch.reply = c.reply;
        page.ProcessJobs();
        EXPECT_EQ(image->state, CImage::kFailed);
        EXPECT_EQ(image->picture.width, error.width);
        EXPECT_TRUE(page.GetJobs().empty());
        page.DeleteObject(image);
    }
}

// A transfer that leaves nothing to poll is started again a little later, a
// few times, then fails: it never polls nothing at every idle step.
TEST_F(PageEvents, APollWithNothingToPollWaitsInsteadOfSpinning)
{
    // Time stands still at `now` until the test moves it, so the thousand steps below all happen
    // at the same moment.
    page.fakeClock = true;
    CImage* image = page.NewImage();
    image->SetSource(u"http://shop/gone.png", nullptr);
    fetch.answers = {IImageFetch::kFetchIdle};
    for (int step = 0; step < 1000; ++step)
        page.ProcessJobs();
    EXPECT_EQ(fetch.polls, 1);
    EXPECT_EQ(fetch.started.size(), 1u);
    EXPECT_EQ(image->state, CImage::kDownloading);
    // Starts at 1 because the first attempt has been made above. Each delay that passes allows one
    // more start with one poll, however many steps follow, which brings the total to kMaxAttempts.
    for (int attempt = 1; attempt < CExplorer::kMaxAttempts; ++attempt) {
        page.now += CExplorer::kRetryDelayMs;
        for (int step = 0; step < 1000; ++step)
            page.ProcessJobs();
    }
    EXPECT_EQ(fetch.polls, CExplorer::kMaxAttempts);
    EXPECT_EQ(fetch.started.size(), static_cast<size_t>(CExplorer::kMaxAttempts));
    EXPECT_EQ(image->state, CImage::kFailed);
    EXPECT_TRUE(page.GetJobs().empty());
}

TEST_F(PageEvents, GoDuringADownloadEndsItAndBuildsTheNewPage)
{
    page.build = [](CExplorer& built) { built.AddText()->name = u"rebuilt"; };
    page.NewImage()->SetSource(u"http://shop/slow.png", nullptr);
    // No answers are scripted, so the poll says "running" and the transfer is still open when Go
    // arrives.
    page.ProcessJobs();
    ASSERT_TRUE(fetch.running);
    Event(u"Go");
    EXPECT_FALSE(fetch.running);
    EXPECT_GE(fetch.cancels, 1);
    EXPECT_TRUE(page.GetJobs().empty());
    // Only the text made by the new build is left; the image whose transfer was ended is gone with
    // the old page.
    ASSERT_EQ(page.GetObjects().size(), 1u);
    EXPECT_NE(page.FindObject(u"rebuilt"), nullptr);
    EXPECT_EQ(host.presents.back().width, 200);
}

TEST_F(PageEvents, ACachedImageLoadsDuringTheRebuildWithoutAJob)
{
    const std::string path = ::testing::TempDir() + "explorer_cached.png";
    {
        QImage picture(6, 3, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    }
    // The first entry names a real file, the second a path that cannot be read. The unreadable one
    // must be dropped from the cache and its image left to a normal download.
    fetch.cache = {{u"http://shop/cached.png", CString(path.c_str())},
                   {u"http://shop/bad.png", u"/nonexistent/x"}};
    page.build = [](CExplorer& built) {
        CImage* cached = built.NewImage();
        cached->width = 60, cached->height = 60;
        cached->fitMode = CImage::kFitTop;
        cached->SetSource(u"http://shop/cached.png", nullptr);
        built.NewImage()->SetSource(u"http://shop/bad.png", nullptr);
    };
    page.RebuildPage();
    const auto* cached = static_cast<CImage*>(page.GetObjects()[0].get());
    EXPECT_EQ(cached->state, CImage::kLoaded);
    // The picture is 6 x 3, so at a width of 60 its height comes to 30, half of the 60 the widget
    // was given.
    EXPECT_EQ(cached->height, 30) << "fitted";
    ASSERT_EQ(page.GetJobs().size(), 1u) << "only the picture the cache could not give";
    EXPECT_EQ(testing::Utf8(page.GetJobs().front().image->source), "http://shop/bad.png");
    EXPECT_EQ(fetch.dropped, (Words{"http://shop/bad.png"}));
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Redraws

TEST_F(PageEvents, AWidgetThatCoversItsRectangleIsRedrawnAlone)
{
    CButton* button = page.AddButton();
    button->x = 20, button->y = 30;
    CText* text = page.AddText();
    text->x = 20, text->y = 60;
    page.RedrawPage();
    // The first drawing of the whole page is left out, so the two presents below belong to the two
    // single redraws.
    host.Clear();
    page.RedrawObject(button);
    page.RedrawObject(text); // no background: what it showed must go
    ASSERT_EQ(host.presents.size(), 2u);
    EXPECT_EQ((std::vector<int>{host.presents[0].x, host.presents[0].y, host.presents[0].width,
                                host.presents[0].height}),
              (std::vector<int>{20, 30, 100, 20}));
    EXPECT_EQ(host.presents[1].width, 200);
}

// A loaded picture drawn at its own size (a width of -1) lies outside the
// widget's rectangle: the page is drawn whole.
TEST_F(PageEvents, APictureAtItsOwnSizeRedrawsThePage)
{
    CImage* image = page.AddImage();
    // Picture and state are set by hand, which makes a loaded image without any transfer.
    image->picture.SetSize(30, 10);
    image->state = CImage::kLoaded;
    image->x = 5, image->y = 5, image->width = -1, image->height = -1;
    page.RedrawObject(image);
    ASSERT_EQ(host.presents.size(), 1u);
    EXPECT_EQ(host.presents[0].width, 200);
}

TEST_F(PageEvents, SuspendedDrawingOnlyNotesThatARedrawIsPending)
{
    page.SuspendDrawing(true);
    // The redraw asked for here must not reach the window; it is only remembered as pending.
    page.RedrawObject(page.AddButton());
    EXPECT_EQ(host.PresentCount(), 0u);
    EXPECT_TRUE(page.IsRedrawPending());
}

// ---------------------------------------------------------------------------
// Stopping

// The page thread waits in a host command that the window never carries out
// (the window is busy stopping the page): stopping ends the wait.
TEST(PageStop, StoppingWithAHostCommandPendingEndsWithinOneSecond100Times)
{
    ASSERT_TRUE(testing::EnsureGuiApplication());
    FakeHost host;
    // The window takes each command but does not finish it, so the page's thread stays inside the
    // command that the click on the edit causes.
    host.holdCalls = true;
    for (int round = 0; round < 100; ++round) {
        TestPage page(&host, nullptr);
        page.SetSize(50, 50);
        page.AddEdit();
        page.Start();
        page.PostText(u"OnClick;5;5");
        // Stop must not come before the page's thread has handed over its command, or there would
        // be no wait to end. The host is shared by the rounds and keeps its held calls, so round 0
        // waits for one call, round 1 for two.
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(host.mutex);
            return host.held.size() == static_cast<size_t>(round + 1);
        }));
        const auto start = std::chrono::steady_clock::now();
        page.Stop();
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_LT(took, std::chrono::seconds(1)) << "round " << round;
        // Declared after the page, so it is released first; only then does ~TestPage call Stop
        // once more.
        std::lock_guard<std::mutex> lock(host.mutex);
        EXPECT_TRUE(host.held.back()->IsAbandoned());
    }
    // A window that finishes a given-up call later touches only the call.
    for (const auto& call : host.held)
        call->Finish();
}

// Without a running page thread the command is refused at once: the caller gets false and the
// window does not see it.
TEST(PageStop, HostCommandsAreDroppedWhileTheRingDoesNotRun)
{
    FakeHost host;
    TestPage page(&host, nullptr);
    EXPECT_FALSE(page.SendHostCommand(EHostCommand::HideList));
    EXPECT_TRUE(host.Words().empty());
}

} // namespace
} // namespace NExplorer
