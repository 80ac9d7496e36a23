// The HTML message box and the calls from other threads: the default answer
// and the page command of a box, one question at a time from many threads,
// and no deadlock for a worker that asks while the GUI thread waits for it;
// a container keeps its native window however it ends.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/control_container.h"
#include "app/qt_document_shell.h"
#include "foundation/text/dictionary.h"
#include "pages/dialog_page.h"
#include "plugin/shell_section.h"
#include "plugin/tests/pending_rows.h"
#include "plugin/tests/test_section.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(MessageBox, DefaultAnswerComesFromTheMarkedOrTheFirstButton)
{
    struct Case {
        const char16_t* buttons;
        const char16_t* answer;
    };
    const Case cases[] = {
        {u"[Save]*Save[Discard]Discard[Cancel]Cancel", u"Save"},
        {u"[Yes]Yes[No]*No", u"No"},
        {u"[OK]OK", u"OK"},
        {u"", u""},
        {u"*[Yes]Yes", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultMessageAnswer(c.buttons), CString(c.answer)) << ToUtf8Std(CString(c.buttons).View());
}

void PressKey(QWidget& widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// What a box closed with a button, Enter, Escape or its close button answers:
// a box always has a button, and only a box with a "Cancel" button answers
// anything but its default when it is closed without one.
TEST(MessageBoxButtons, EveryBoxHasAButtonAndClosingItCancels)
{
    const struct {
        const char16_t* asked;
        const char16_t* shown;
        const char16_t* enter;
        const char16_t* dismissed;
    } cases[] = {
        {u"", u"[OK]*OK", u"OK", u"OK"},
        {u"no brackets", u"[OK]*OK", u"OK", u"OK"},
        {u"[OK]OK", u"[OK]OK", u"OK", u"OK"},
        {u"[Save]*Save[Discard]Discard[Cancel]Cancel", u"[Save]*Save[Discard]Discard[Cancel]Cancel", u"Save",
         u"Cancel"},
        {u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point.",
         u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point.", u"ABORT", u"ABORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8Std(std::u16string_view(c.asked)));
        const CString shown = MessageButtons(c.asked);
        EXPECT_EQ(shown, CString(c.shown));
        EXPECT_EQ(DefaultMessageAnswer(shown), CString(c.enter));
        EXPECT_EQ(DismissMessageAnswer(shown), CString(c.dismissed));
    }
}

// Pumps the GUI thread until `done`, answering every message box that opens
// with its own title, so that a question that got another's fields is seen.
void AnswerBoxesUntil(CControlDialogContainer& dialog, const std::function<bool()>& done)
{
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (dialog.IsOpen())
            OnMessageSelected(FromQString(dialog.windowTitle()));
    });
    answerer.start(5);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The pages' rows start empty for every test (nobody reads them here).
class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override { ClearShellSection(g_shell_section); }
};

TEST_F(MessageBoxTest, QuestionsFromManyThreadsAreAskedOneAtATime)
{
    CControlDialogContainer dialog(u"dialog");
    constexpr int kThreads = 4;
    std::vector<CString> answers(kThreads);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            CString title;
            title.Format(u"question %d", i);
            answers[i] = dialog.ShowMessage(title, u"text", u"[Yes]*Yes[No]No");
            ++finished;
        });
    }
    AnswerBoxesUntil(dialog, [&] { return finished.load() == kThreads; });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        CString title;
        title.Format(u"question %d", i);
        EXPECT_EQ(answers[i], title);
    }
    EXPECT_FALSE(dialog.IsOpen());
}

TEST_F(MessageBoxTest, AWorkerAskingWhileTheGuiThreadWaitsForItGetsTheDefault)
{
    CControlDialogContainer dialog(u"dialog");
    std::atomic<bool> asking{false};
    CString answer;
    std::thread worker([&] {
        asking = true;
        answer = dialog.ShowMessage(u"late", u"text", u"[Save]*Save[Discard]Discard");
    });
    while (!asking.load())
        std::this_thread::yield();
    const auto start = Clock::now();
    {
        // The GUI thread waits for the worker, as a stop of the workers does.
        CGuiWaitScope waiting;
        worker.join();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(answer, CString(u"Save"));
    // The abandoned question does not open the box later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.IsOpen());
}

TEST(GuiCalls, ACallThatFindsItsWindowBusyRunsAgainLater)
{
    int attempts = 0;
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        EXPECT_TRUE(RunOnGuiThread([&] { return ++attempts == 3; }));
        finished = true;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!finished.load() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    caller.join();
    EXPECT_EQ(attempts, 3);
}

TEST_F(MessageBoxTest, ValuesSetWhileClosedWaitForTheNextOpening)
{
    CControlDialogContainer dialog(u"color_select");
    dialog.SetTitle(u"Pick");
    dialog.SetRequestedSize(420, 310);
    dialog.ApplySize();
    dialog.EndWithMode(false);
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(dialog.RequestedSize(), QSize(420, 310));
    EXPECT_EQ(GetDialogContainer(u"color_select"), &dialog);
    EXPECT_EQ(GetDialogContainer(u"tool"), nullptr);

    // Opened from the GUI thread at the requested size, and closed; a new
    // size holds at the next opening.
    const QSize sizes[] = {{420, 310}, {500, 200}};
    for (const QSize& size : sizes) {
        dialog.SetRequestedSize(size.width(), size.height());
        QSize shown;
        QString title;
        QTimer::singleShot(50, &dialog, [&] {
            shown = dialog.size();
            title = dialog.windowTitle();
            dialog.EndWithMode(true);
        });
        EXPECT_EQ(dialog.DoModalAnyThread(false), CControlDialogContainer::ResultCancelled);
        EXPECT_EQ(shown, size);
        EXPECT_EQ(title, QStringLiteral("Pick"));
        EXPECT_FALSE(dialog.IsOpen());
    }
}

TEST_F(MessageBoxTest, AContainerKeepsItsNativeWindowHoweverItEnds)
{
    // The page window is embedded in the container's native window: were that
    // window destroyed at the end, the page would go with it and every later
    // opening would show an empty box.
    CControlDialogContainer dialog(u"dialog");
    const struct {
        const char* way;
        std::function<void()> end;
        const char16_t* answer;
    } cases[] = {
        {"the page's answer", [] { OnMessageSelected(u"Discard"); }, u"Discard"},
        {"a close request", [&] { dialog.close(); }, u"Cancel"},
        {"the Escape key", [&] { PressKey(dialog, Qt::Key_Escape); }, u"Cancel"},
        {"the Enter key", [&] { PressKey(dialog, Qt::Key_Return); }, u"Save"},
    };
    WId window = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        WId shown = 0;
        QTimer::singleShot(20, &dialog, [&] {
            shown = dialog.winId();
            c.end();
        });
        EXPECT_EQ(
            dialog.ShowMessage(u"Save the file?", u"text", u"[Save]*Save[Discard]Discard[Cancel]Cancel"),
            CString(c.answer));
        EXPECT_FALSE(dialog.IsOpen());
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_NE(shown, 0u);
        if (window != 0) {
            EXPECT_EQ(shown, window) << "the container's window was made anew";
        }
        window = shown;
        EXPECT_EQ(dialog.winId(), window) << "the container's window went at the end";
    }
}

// A painter who chose Chinese reads the box and the page titles in Chinese,
// whatever English key the caller passed; texts that are no key (a path, a
// text translated already) are shown as they are.
TEST_F(MessageBoxTest, KeysAreShownInThePaintersLanguage)
{
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    CControlDialogContainer dialog(u"dialog");
    QString title;
    QTimer::singleShot(20, &dialog, [&] {
        title = dialog.windowTitle();
        OnMessageSelected(u"REMOVE_POINT");
    });
    const CString answer = dialog.ShowMessage(
        u"Warning: Delete the point?",
        u"The open curve has only two points, and deleting the point will destroy the curve(fixable).",
        u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point and destroy the curve.[REMOVE_BLOCK]Delete "
        u"the whole block.");
    const std::vector<std::string> sent = PendingCoreToShellTexts();
    EXPECT_EQ(answer, CString(u"REMOVE_POINT"));
    EXPECT_EQ(title, ToQString(Translated(u"Warning: Delete the point?")));
    EXPECT_NE(title, QStringLiteral("Warning: Delete the point?"));
    const std::string text = ToUtf8Std(
        dialog_page::MessageSelectCommand(
            Translated(u"The open curve has only two points, and deleting the point will destroy the "
                       u"curve(fixable)."),
            Translated(u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point and destroy the curve."
                       u"[REMOVE_BLOCK]Delete the whole block."))
            .View());
    EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                           [&](const std::string& row) { return row.find(text) != std::string::npos; }),
              sent.end())
        << "the page was not sent the Chinese question";

    // A title that is no key, and the colour page's title.
    const struct {
        const char16_t* title;
        QString shown;
    } titles[] = {
        {u"/home/painter/picture.lumivor", QStringLiteral("/home/painter/picture.lumivor")},
        {u"Color", QString::fromUtf8("\xE9\xA2\x9C\xE8\x89\xB2")}, // 颜色
    };
    for (const auto& c : titles) {
        dialog.SetTitle(c.title);
        QTimer::singleShot(20, &dialog, [&] {
            title = dialog.windowTitle();
            dialog.EndWithMode(true);
        });
        dialog.DoModalAnyThread(false);
        EXPECT_EQ(title, c.shown);
    }
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
}

TEST(MessageBoxButtons, AListOfButtonsIsReadInItsOrderWithItsDefault)
{
    struct Case {
        const char16_t* buttons;
        std::vector<std::u16string> read; // "answer=label", "*" after the default
    };
    const Case cases[] = {
        {u"[Save]*Save[Discard]Discard[Cancel]Cancel", {u"Save=Save*", u"Discard=Discard", u"Cancel=Cancel"}},
        {u"[Yes]Ja[No]*Nein", {u"Yes=Ja", u"No=Nein*"}},
        {u"[OK]&lt;OK&gt;", {u"OK=&lt;OK&gt;"}},
        {u"[]Nothing[A]", {u"A="}},
        {u"[Open", {}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8Std(CString(c.buttons).View()));
        std::vector<std::u16string> read;
        for (const SMessageButton& button : MessageButtonList(c.buttons)) {
            read.push_back(std::u16string(button.answer.View()) + u"=" + std::u16string(button.label.View()) +
                           (button.isDefault ? u"*" : u""));
        }
        EXPECT_EQ(read, c.read);
    }
}

// Clicks the button of the native box that shows `label`, once the box is up.
void ClickNativeButton(const QString& label, QString* boxTitle)
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
        QTimer::singleShot(10, [label, boxTitle] { ClickNativeButton(label, boxTitle); });
        return;
    }
    *boxTitle = box->windowTitle();
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == label) {
            button->click();
            return;
        }
    }
    box->reject();
}

TEST_F(MessageBoxTest, AQuestionWhosePageIsLostIsAskedAgainInANativeBox)
{
    CControlDialogContainer dialog(u"dialog");
    QString boxTitle;
    QTimer::singleShot(20, &dialog, [&] {
        // The page that shows the question is gone (its renderer ended).
        dialog.OnPageLost();
        ClickNativeButton(QStringLiteral("Discard"), &boxTitle);
    });
    EXPECT_EQ(dialog.ShowMessage(u"Save the file?", u"text", u"[Save]*Save[Discard]Discard[Cancel]Cancel"),
              CString(u"Discard"));
    EXPECT_EQ(boxTitle, QStringLiteral("Save the file?"));
    EXPECT_FALSE(dialog.IsOpen());

    // Closed without a button, the native box answers as the page's would.
    QTimer::singleShot(20, &dialog, [&] {
        dialog.OnPageLost();
        ClickNativeButton(QString(), &boxTitle);
    });
    EXPECT_EQ(dialog.ShowMessage(u"Save the file?", u"text", u"[Save]*Save[Discard]Discard[Cancel]Cancel"),
              CString(u"Cancel"));

    // The next question goes to the page again.
    QTimer::singleShot(20, &dialog, [] { OnMessageSelected(u"Save"); });
    EXPECT_EQ(dialog.ShowMessage(u"Save the file?", u"text", u"[Save]*Save[Discard]Discard[Cancel]Cancel"),
              CString(u"Save"));
}

TEST_F(MessageBoxTest, APopUpWhosePageIsLostEndsCancelled)
{
    CControlDialogContainer colorSelect(u"color_select");
    QTimer::singleShot(20, &colorSelect, [&] { colorSelect.OnPageLost(); });
    EXPECT_EQ(colorSelect.DoModalAnyThread(false), CControlDialogContainer::ResultCancelled);
    EXPECT_FALSE(colorSelect.IsOpen());
    // A closed container has nothing to end.
    colorSelect.OnPageLost();
    EXPECT_FALSE(colorSelect.IsOpen());
}

} // namespace
