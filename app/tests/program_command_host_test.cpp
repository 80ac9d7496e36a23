// The program's command host under the real dispatcher: what the dialog
// words send to the pages (the sender records), what they leave in the
// pop-up containers, and the start completion that the third page's
// "intialize" runs.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_command_host.h"
#include "app/control_container.h"
#include "app/help_window.h"
#include "app/program_target.h"
#include "app/workspace_view.h"
#include "commands/dispatcher.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/queues/message_queue.h"
#include "foundation/text/dictionary.h"
#include "plugin/shell_section.h"
#include "shell/shell_channel.h"

namespace {

using CSent = std::pair<CString, CString>; // window id, message

// An account queue without a consumer: requests are refused and dropped.
class CIdleQueue : public CAccountQueue {
protected:
    void HandleRequest(CAccountRequest&) override {}
};

// Members are built in the order they stand here and destroyed in reverse, so what the host,
// target and dispatcher are given by reference exists before them and outlives them. A command
// runs through the dispatcher into the target or the host, and what the host sends to a page ends
// up in `sent`.
class CommandHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The containers' own "clear" goes through the channel's rows.
        ClearShellSection(g_shell_section);
        // The channel is global and outlives a test. The start test expects a count of exactly 4,
        // so a count left by an earlier test would break it.
        g_shell_channel.m_ready.store(false);
        g_shell_channel.m_initialiseCount.store(0);
        host.SetViewLink(&link);
        view.StopTimer();
        view.resize(400, 300);
        view.show();
        // The events of the resize and the show are handled here, before a test sends its first
        // command.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        g_shell_channel.m_ready.store(false);
        g_shell_channel.m_initialiseCount.store(0);
    }
    std::vector<CSent> Dispatch(const char16_t* command)
    {
        // Emptied first, so the result holds what this one command sent. The result is a copy,
        // which a later call does not change.
        sent.clear();
        dispatcher.DispatchShellCommand(command);
        return sent;
    }

    std::vector<CSent> sent;
    CControlDialogContainer dialog{u"dialog"};
    CControlDialogContainer colorSelect{u"color_select"};
    CIdleQueue account;
    CViewLink link;
    // The sender gets the message first and the window second. The pair is stored the other way
    // round, so the expected lists read as window, then message.
    CProgramCommandHost host{
        dialog, colorSelect, account,
        [this](const CString& message, const CString& window) { sent.emplace_back(window, message); }};
    CRecordingShell shell;
    CWorkspaceView view{nullptr, shell, nullptr, &link};
    CProgramCommandTarget target{view, nullptr};
    CDispatcher dispatcher{target, host};
};

TEST_F(CommandHostTest, ColourRelayWordsReachTheirPagesWithCommas)
{
    // Words come in with semicolons and go out with commas. The first gains "#" and "_back" around
    // its name, "40;1" becoming ",40,1"; the next two already end in "back" and gain the "#". The
    // last has no arguments and gives two messages, whose order is compared too.
    const struct {
        const char16_t* command;
        std::vector<CSent> expected;
    } cases[] = {
        {u"dialog_color_transparent_weight;40;1",
         {{u"dialog", u"#dialog_color_transparent_weight_back,40,1"}}},
        {u"dialog_color_transparent_select_color_back;1;2;3;4",
         {{u"dialog", u"#dialog_color_transparent_select_color_back,1,2,3,4"}}},
        {u"dialog_color_select_color_transparent_back;9;8;7;6",
         {{u"color_select", u"#dialog_color_select_color_transparent_back,9,8,7,6"}}},
        {u"dialog_color_switch_to_select",
         {{u"dialog", u"dialog_color_transparent_visible,0"},
          {u"color_select", u"dialog_color_select_visible,1"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dispatch(c.command), c.expected) << ToUtf8Std(CString(c.command).View());
}

TEST_F(CommandHostTest, SizeWordsStoreInTheNamedContainerAndHalfTheScreenIsMeasured)
{
    // The size at the start is read, not assumed, so the checks hold whatever the container begins
    // with.
    const QSize before = dialog.RequestedSize();
    Dispatch(u"dialog_size;color_select;400;300");
    EXPECT_EQ(colorSelect.RequestedSize(), QSize(400, 300));
    EXPECT_EQ(dialog.RequestedSize(), before);
    // An empty container name falls to `dialog`, and a width alone leaves the height as it was.
    Dispatch(u"dialog_width;;250");
    EXPECT_EQ(dialog.RequestedSize(), QSize(250, before.height()));

    // The history page asks for half the screen, never a negative size.
    host.StoreDialogWidth(EDialogContainer::kDialog, -2);
    // -2 stands for half the screen in either direction: a screen of 1920 x 1080 gives 960 x 540,
    // with whole-number division.
    host.StoreDialogHeight(EDialogContainer::kDialog, -2);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(dialog.RequestedSize(), QSize(screen.width() / 2, screen.height() / 2));
    // A positive extent comes back unchanged: 640 stays 640 beside 1000.
    EXPECT_EQ(DialogExtent(640, 1000), 640);
}

TEST_F(CommandHostTest, TheAboutPageIsSentTitledAndShownModally)
{
    QString title;
    bool open = false;
    // The command below returns once the modal dialog has ended, so the look at the open dialog is
    // queued beforehand and runs in the dialog's own event loop. Without the EndWithMode here the
    // dispatch would keep waiting.
    QTimer::singleShot(50, &dialog, [&] {
        title = dialog.windowTitle();
        open = dialog.IsOpen();
        dialog.EndWithMode(true);
    });
    EXPECT_EQ(Dispatch(u"help_about"),
              (std::vector<CSent>{{u"dialog", u"dialog_help_about,3.2,All rights reserved."}}));
    EXPECT_TRUE(open);
    EXPECT_EQ(title, QStringLiteral("About"));
    EXPECT_FALSE(dialog.IsOpen());
}

// Help needs no browser: the program's page shows in its own window, titled
// in the painter's language; a second request brings the same window back.
TEST_F(CommandHostTest, HelpShowsTheProgramsPageInItsOwnWindow)
{
    EXPECT_EQ(host.HelpWindow(), nullptr);
    Dispatch(u"help_help");
    CHelpWindow* help = host.HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->source().isLocalFile());
    EXPECT_TRUE(help->source().path().endsWith(QStringLiteral("/www/help.htm")))
        << help->source().toString().toStdString();
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Lumivor help")));
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Help"));

    // Closing hides the window but does not destroy it; the same pointer is expected back below.
    help->close();
    // The language is global, so it goes back to English straight after the request, before any
    // check. The title stays Chinese below because it was set when help was asked for.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    Dispatch(u"help_help");
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
    EXPECT_EQ(host.HelpWindow(), help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QString::fromUtf8("\xE5\xB8\xAE\xE5\x8A\xA9")); // 帮助
    EXPECT_TRUE(help->toPlainText().contains(QString::fromUtf8("Lumivor \xE5\xB8\xAE\xE5\x8A\xA9")))
        << "not the Chinese page";
    help->close();
}

TEST_F(CommandHostTest, TheThirdPageCompletesTheStartAndTheFirstDocumentIsRecordedOnce)
{
    // The repeated word counts too: two from "tool" and one from "dialog" make three, and the
    // channel is still not ready. The word from "color_select" is the fourth and completes the
    // start, with one message to "tool".
    Dispatch(u"intialize;tool");
    Dispatch(u"intialize;tool");
    EXPECT_EQ(Dispatch(u"intialize;dialog"), std::vector<CSent>{});
    EXPECT_FALSE(g_shell_channel.m_ready.load());

    EXPECT_EQ(Dispatch(u"intialize;color_select"), (std::vector<CSent>{{u"tool", u"kernel_initialized"}}));
    EXPECT_TRUE(g_shell_channel.m_ready.load());
    EXPECT_EQ(g_shell_channel.m_initialiseCount.load(), 4);
    // The canvas shows its background at once.
    EXPECT_FALSE(view.PresentedImage().isNull());
    // The count after the first completion is kept as the mark; the second completion must leave
    // it unchanged.
    const int32_t recorded = view.Document().History().GetCount();
    EXPECT_GE(recorded, 1);

    // A reloaded page runs the completion again, but starts no new document.
    EXPECT_EQ(Dispatch(u"intialize;tool"), (std::vector<CSent>{{u"tool", u"kernel_initialized"}}));
    EXPECT_EQ(view.Document().History().GetCount(), recorded);
}

} // namespace
