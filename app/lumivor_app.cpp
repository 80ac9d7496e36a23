#include "app/lumivor_app.h"

#include <FreeImage.h>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/crash/fatal_handlers.h"
#include "app/language_switch.h"
#include "app/shop/shop_frame.h"
#include "app/welcome_splash.h"
#include "app/workspace_view.h"
#include "blocks/block.h"
#include "blocks/classic/classic_blocks.h"
#include "blocks/types/hilltop_block.h"
#include "document/file/document_file.h"
#include "document/file/file_commands.h"
#include "document/file/replacing_file.h"
#include "document/model/history.h"
#include "foundation/text/dictionary.h"
#include "foundation/threads/thread_registry.h"
#include "pages/dialog_page.h"
#include "panels/tool_panel.h"
#include "platform/clock.h"
#include "shell/shell_channel.h"

namespace {

constexpr char16_t kSplashTitle[] = u"Lumivor Welcome";
// How often a second start's document looks for the moment it can open.
constexpr int kWaitingDocumentPollMs = 100;
constexpr char16_t kRecoveryCaption[] = u"Lumivor -- Recovered picture";
constexpr char16_t kRecoveryQuestion[] =
    u"Lumivor ended before the picture was saved, and kept a copy of it.\n"
    "Do you want to open the recovered picture?";
constexpr char16_t kRecoveryUnreadable[] = u"The recovered picture could not be read.";
constexpr int kRecoveryOfferPollMs = 200;

CEmergencySaveServices EmergencyServices(CEmergencyPrompt& prompt, CSaveKeyState& keys)
{
    CEmergencySaveServices services;
    services.prompt = &prompt;
    services.keys = &keys;
    services.clock = &SystemWatchdogClock();
    services.killHostProcesses = &CShellChannel::EndShellProcessesForExit;
    return services;
}

// Test-only: LUMIVOR_SHOP_IDLE_MS, a number of milliseconds, shortens how
// long the shop client waits for the next byte of a reply before it gives up
// (30 s otherwise), and the total times of a request in the same proportion,
// so that a session test of a server that stalls or trickles does not wait
// minutes. Read once, before the account thread starts; a value that is not a
// positive number, or not below the limit, leaves them as they are.
CNetLimits ShopNetLimits()
{
    CNetLimits limits;
    const char* text = std::getenv("LUMIVOR_SHOP_IDLE_MS");
    char* end = nullptr;
    const unsigned long ms = text != nullptr ? std::strtoul(text, &end, 10) : 0;
    if (ms == 0 || end == nullptr || *end != '\0' || ms >= limits.idleMs)
        return limits;
    const auto shortened = [&](uint32_t limit) {
        return static_cast<uint32_t>(uint64_t{limit} * ms / limits.idleMs);
    };
    limits.pageTimeMs = shortened(limits.pageTimeMs);
    limits.maxTimeMs = shortened(limits.maxTimeMs);
    limits.idleMs = static_cast<uint32_t>(ms);
    return limits;
}

// The classic blocks' progress on the splash; a missing file is reported in
// a box without title.
class CSplashLoadProgress final : public CClassicLoadProgress {
public:
    explicit CSplashLoadProgress(std::function<void()> pump) : m_pump(std::move(pump)) {}
    void SetProgressText(const CString& text) override
    {
        CWelcomeSplash::SetStatus(text);
        m_pump();
    }
    void StepProgress() override
    {
        CWelcomeSplash::Step();
        m_pump();
    }
    void ShowLoadFailure(const CString& message) override
    {
        // The message holds a path: shown as it is, never as markup.
        QMessageBox box(QMessageBox::NoIcon, QString(), ToQString(message), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

private:
    std::function<void()> m_pump;
};

// The shown top-level window titled like the splash, or null.
QWidget* ShownSplash()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == ToQString(kSplashTitle))
            return widget;
    }
    return nullptr;
}

void BringWindowForward(QWidget* window, int width, int height)
{
    window->showNormal();
    CenterWindowOnScreen(window, width, height);
    window->raise();
    window->activateWindow();
}

} // namespace

CLumivorApp::CEarlyStart CLumivorApp::StartEarly()
{
    CEarlyStart early;
    auto word = std::make_unique<CInstanceWord>(InstanceWordName());
    if (!ClaimFreeInstanceWord(*word, getpid(), SystemInstanceProbe()))
        return early;
    early.instanceWord = std::move(word);
    g_shell_channel.LaunchShellProcess();
    return early;
}

CLumivorApp::CLumivorApp(QApplication& application, CEarlyStart early)
    : m_application(application), m_prompt(PromptProgramPath()),
      m_emergencySave(EmergencyServices(m_prompt, m_saveKeys)), m_instanceWord(std::move(early.instanceWord)),
      m_handedDocuments([this] { return MayOpenHandedDocument(); },
                        [this](const QString& path) { OpenHandedDocument(path); }, kWaitingDocumentPollMs)
{
    m_commandHost.SetViewLink(&m_viewLink);
    m_languageServices.SetViewLink(&m_viewLink);
    QCoreApplication::setApplicationName(QStringLiteral("Lumivor"));
    // A version too old for the server ends as a closed splash does.
    m_accountShell.SetEndHandler([this] {
        CShellChannel::EndShellProcessesForExit();
        ReleaseInstanceWord();
    });
    m_application.setDesktopFileName(QString::fromLatin1(kApplicationId));
    // The frame ends the loop itself; a pop-up or the splash closing must not.
    m_application.setQuitOnLastWindowClosed(false);
    // The colour page names no title of its own.
    m_colorSelectContainer.SetTitle(u"Color");
}

CLumivorApp::~CLumivorApp() = default;

int CLumivorApp::Run()
{
    int code = 0;
    if (InitInstance())
        code = m_application.exec();
    if (m_frame) {
        {
            // The account thread ends before the document and the views it
            // reaches go; a call it makes to this thread meanwhile gives up.
            CShopWindows::Close();
            CGuiWaitScope waiting;
            m_account.Stop();
            m_account.SetDocument(nullptr);
        }
        DisconnectRecovery();
        DisconnectDocument();
        m_frame.reset();
        // The control worker has stopped with the view: nobody builds panels.
        g_shell_channel.SetToolPanelGenerator({});
    }
    ExitInstance();
    return code;
}

// ---------------------------------------------------------------------------
// Start

bool CLumivorApp::InitInstance()
{
    RegisterCurrentThread();
    SetSuspendHideWindowsHook(&HideMainFrameOnFatalPath);
    WatchTerminationSignals();
    // A second start hands its document over and ends here, before it could
    // end the running copy's page host.
    if (!CheckSingleInstance())
        return false;
    // The page host takes the longest to show its pages, so it starts first
    // (launched already by StartEarly when no running copy was recorded);
    // everything else of the start runs while it loads.
    StartPageHost();
    // The fatal handlers, the terminate handler among them, are the
    // emergency save's since it was built.
    FreeImage_Initialise(FALSE);
    m_freeImageStarted = true;
    CBlockHilltop::LoadOpenHaloImages();
    // No shop server is known in advance: the time servers and discovery
    // pages come from the environment (scripts/shop sets them).
    m_account.SetDiscovery(DiscoverySettingsFromEnvironment());
    m_account.SetNetLimits(ShopNetLimits());
    m_account.RemoveLeftDownloads();
    m_account.Start();
    m_commandHost.SetShopOpener(
        [this] { OpenShop(m_account, [this](const CString& command) { OnShellCommand(command); }); });
    SetLanguageServices(&m_languageServices);
    // The stored language, before the first text is shown.
    LoadLanguageSetting();
    CWelcomeSplash::Show();
    // Closing the splash by hand ends the program, whether the start still
    // runs or the loop waits for the pages.
    CWelcomeSplash::SetCloseHandler([this] { AbortStart(); });
    if (!LoadClassicBlocks()) {
        CShellChannel::KillShellProcesses();
        return false;
    }
    m_frame = std::make_unique<CMainFrame>(m_documentShell, &m_controlShell, &m_viewLink);
    // The loop ends once the frame has closed.
    m_frame->SetClosedHandler([] { QCoreApplication::exit(0); });
    m_account.SetDocument(&m_frame->View()->Shop());
    ConnectDocument();
    // The shop server is looked for while the pages load.
    m_account.RequestSearchServer();
    ConnectRecovery();
    RemoveStaleSaves();
    m_frame->CreateClient([this] { PumpStartEvents(); });
    // The frame is shown once the pages are ready; the offer comes once the
    // event loop runs.
    QTimer::singleShot(0, m_frame.get(), [this] { OfferRecovery(); });
    return true;
}

bool CLumivorApp::CheckSingleInstance()
{
    // A word claimed before the application object existed named no running
    // copy: there is nobody to hand the document to.
    if (!m_instanceWord) {
        m_instanceWord = std::make_unique<CInstanceWord>(InstanceWordName());
        // A document for the running copy: its folder is not this one's.
        const QStringList arguments = QCoreApplication::arguments();
        const QString document =
            arguments.size() > 1 ? QFileInfo(arguments[1]).absoluteFilePath() : QString();
        if (!DecideSingleInstance(*m_instanceWord, getpid(), SystemInstanceProbe(document))) {
            // The running copy keeps its word.
            m_instanceWord.reset();
            return false;
        }
    }
    m_instanceServer = std::make_unique<CInstanceServer>(
        [this] { return BringForward(); }, [this](const QString& path) { OpenFromSecondStart(path); });
    if (!m_instanceServer->Listen())
        fprintf(stderr, "Lumivor: a second start will not find this one (no local socket)\n");
    return true;
}

void CLumivorApp::StartPageHost()
{
    // The handlers are in place before the host can reach them.
    g_shell_channel.SetCommandHandler([this](const CString& text) { OnShellCommand(text); });
    g_shell_channel.SetFatalStartFailure([this] { EndForPageHost(); });
    // Any thread may notice the loss; the restart runs on the GUI thread.
    g_shell_channel.SetHostLostHandler([this] {
        QMetaObject::invokeMethod(
            &m_application, [this] { OnPageHostLost(); }, Qt::QueuedConnection);
    });
    g_shell_channel.SetPageStartedHandler([this](const CString& windowId) { OnPageStarted(windowId); });
    g_shell_channel.StartShellProcess();
}

bool CLumivorApp::LoadClassicBlocks()
{
    CSplashLoadProgress progress([this] { PumpStartEvents(); });
    return CBlockCreatedFromClassic::LoadClassicBlocks(progress);
}

void CLumivorApp::PumpStartEvents()
{
    QCoreApplication::processEvents();
    if (CWelcomeSplash::CloseRequested())
        AbortStart();
}

void CLumivorApp::EndForPageHost()
{
    // Any thread may meet the failure: the box is the prompt program's.
    m_prompt.Ask(CEmergencyPrompt::EKind::Information, Translated(u"Can not start Canvashell."),
                 Translated(u"Fatal error!"));
    AbortStart();
}

void CLumivorApp::OnPageHostLost()
{
    // Without the frame the program is ending: nothing to restart for.
    if (!m_frame)
        return;
    m_dialogContainer.OnPageLost();
    m_colorSelectContainer.OnPageLost();
    RestartPageHost();
}

void CLumivorApp::RestartPageHost()
{
    if (!m_frame || !g_shell_channel.RestartShellProcess()) {
        GiveUpPageHost();
        return;
    }
    m_frame->ControlView()->Container()->AdoptRestarted([this](bool adopted) {
        // A host that did not come is replaced, as long as the channel allows.
        if (!adopted)
            RestartPageHost();
    });
}

void CLumivorApp::GiveUpPageHost()
{
    // Before the pages were ready the user has nothing to lose: the start failed.
    if (!m_frame || !g_shell_channel.m_ready.load())
        EndForPageHost();
    // A frame that has closed already ends the program by itself.
    if (!m_frame->isVisible())
        return;
    CShellChannel::KillShellProcesses();
    QMessageBox box(
        QMessageBox::Critical, QStringLiteral("Lumivor"),
        QStringLiteral("The tool panel stopped and could not be started again. Lumivor will close "
                       "after it asks to save the picture."),
        QMessageBox::Ok, m_frame.get());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    // The close asks to save the picture, in a native box since no page is left.
    m_frame->close();
}

void CLumivorApp::OnPageStarted(const CString& windowId)
{
    if (CControlDialogContainer* container = GetDialogContainer(windowId))
        container->OnPageLost();
    // A page of a new host or renderer: the start completion that its
    // "intialize" runs (queued just before this) paints the canvas's
    // background over the picture, so the picture is rendered again after it.
    if (!g_shell_channel.m_ready.load() || !m_frame)
        return;
    QMetaObject::invokeMethod(
        m_frame.get(),
        [this] {
            if (CWorkspaceView* view = m_viewLink.Get())
                view->Document().InvalidateAndRender(UpdateUrgencyPassThrough, nullptr, nullptr);
        },
        Qt::QueuedConnection);
}

void CLumivorApp::AbortStart()
{
    CShellChannel::EndShellProcessesForExit();
    ReleaseInstanceWord();
    _exit(0);
}

bool CLumivorApp::BringForward()
{
    if (QWidget* splash = ShownSplash()) {
        BringWindowForward(splash, -1, -1);
        return true;
    }
    if (m_frame && m_frame->isVisible()) {
        BringWindowForward(m_frame.get(), -3, -3);
        return true;
    }
    return false;
}

void CLumivorApp::OpenFromSecondStart(const QString& path)
{
    m_handedDocuments.Add(path);
}

bool CLumivorApp::MayOpenHandedDocument() const
{
    // The picture starts once the frame is shown (the command line's document
    // or a new one), and a document opened before it would be replaced by
    // it; a box shown now (the save question, an open dialog) waits for the
    // user, who answers it first.
    return m_frame && m_frame->isVisible() && m_commandTarget && m_dispatcher &&
           m_dispatcher->HasStartedDocument() && QApplication::activeModalWidget() == nullptr &&
           !m_dialogContainer.IsOpen() && !m_colorSelectContainer.IsOpen();
}

void CLumivorApp::OpenHandedDocument(const QString& path)
{
    const CString document = FromQString(path);
    m_commandTarget->Files().OnFileOpen(document, dialog_page::CommandLineOpenFailure(document));
    m_commandTarget->History().Add(u"file_open;" + document);
}

// ---------------------------------------------------------------------------
// Page commands

void CLumivorApp::OnShellCommand(const CString& text)
{
    // Run from the event queue, not inside the channel's poll: a command that
    // shows a modal box (the save question, the colour page) keeps running
    // while the user answers, and Qt does not fire a timer again while its
    // handler runs, so a command run inside the poll would never hear the
    // answer the page sends.
    if (!m_frame) {
        if (m_dispatcher)
            m_dispatcher->DispatchShellCommand(text);
        return;
    }
    QMetaObject::invokeMethod(
        m_frame.get(),
        [this, text] {
            if (m_dispatcher)
                m_dispatcher->DispatchShellCommand(text);
        },
        Qt::QueuedConnection);
}

void CLumivorApp::ConnectDocument()
{
    CWorkspaceView* view = m_frame->View();
    view->SetAccount(&m_account);
    view->SetPublishProgressSource(
        [this](CPublishProgress& progress) { return m_account.GetPublishProgress(progress); });
    // A document opened with a work id asks the account for the user's rights.
    view->Program().SetAccessQuery(&m_account);
    m_commandTarget = std::make_unique<CProgramCommandTarget>(*view, &m_account);
    m_dispatcher = std::make_unique<CDispatcher>(*m_commandTarget, m_commandHost);
    CDispatcher* dispatcher = m_dispatcher.get();
    m_canvasSink = std::make_unique<CProgramCanvasSink>(
        *view, [dispatcher](const CString& command) { dispatcher->DispatchShellCommand(command); },
        m_commandTarget.get());
    view->Program().SetCommandSink(m_canvasSink.get());
    // Set before the pages can be ready, so before the control worker runs
    // the generator; the worker's stop or newer request abandons a build.
    g_shell_channel.SetToolPanelGenerator([view, account = &m_panelAccount] {
        CBackgroundThreadControl& control = view->Program().ControlThread();
        CPanelView& document = view->Panel();
        CString panel;
        // The file tab shows the account's buttons.
        const CPanelState state = document.PublishedPanelState();
        CPanelBuild build{
            document,          *document.GetPanelText(),
            document.Access(), [&control] { return CBackgroundThreadBase::ShouldStop(&control); },
            account,           &state};
        BuildToolPanel(build, panel);
        return panel;
    });
}

void CLumivorApp::DisconnectDocument()
{
    if (CWorkspaceView* view = m_frame ? m_frame->View() : nullptr) {
        view->Program().SetCommandSink(nullptr);
        view->Program().SetAccessQuery(nullptr);
    }
    m_canvasSink.reset();
    m_dispatcher.reset();
    m_commandTarget.reset();
}

// ---------------------------------------------------------------------------
// Termination signals and the recovery file

void CLumivorApp::WatchTerminationSignals()
{
    const int fd = CFatalHandlers::TerminationReadFd();
    if (fd < 0 || m_terminationNotifier)
        return;
    m_terminationNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_terminationNotifier.get(), &QSocketNotifier::activated,
                     [this] { OnTerminationSignal(); });
}

void CLumivorApp::OnTerminationSignal()
{
    int signal = 0;
    unsigned char byte = 0;
    while (read(CFatalHandlers::TerminationReadFd(), &byte, 1) == 1)
        signal = byte;
    // Taken already, by an earlier signal or by the crash thread.
    if (signal == 0 || !m_emergencySave.ClaimTermination())
        return;
    if (m_frame) {
        CProgramDoor& document = m_frame->View()->Program();
        if (document.IsModified()) {
            // The picture as it is now, not only as far as the history goes.
            CMyFile snapshot;
            document.WriteSnapshot(snapshot);
            m_recoveryFile.Write(ToUtf8Std(document.DocumentPath().View()), snapshot.GetBuffer(),
                                 snapshot.GetLength());
        }
    }
    CShellChannel::EndShellProcessesForExit();
    ReleaseInstanceWord();
    CEmergencySave::EndBySignal(signal);
}

void CLumivorApp::ConnectRecovery()
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(m_recoveryFile.GetPath()).parent_path(),
                                        ignored);
    CHistory& history = m_frame->View()->Program().UndoHistory();
    m_snapshotDocument = std::make_unique<CSnapshotEmergencyDocument>(history);
    m_emergencySave.RegisterCrashDocument(m_snapshotDocument.get());
    m_emergencySave.SetRecoverySource(&history, &m_recoveryFile);
}

void CLumivorApp::DisconnectRecovery()
{
    m_emergencySave.SetRecoverySource(nullptr, nullptr);
    m_emergencySave.RegisterCrashDocument(nullptr);
    m_snapshotDocument.reset();
}

void CLumivorApp::OfferRecovery()
{
    if (!m_frame || !m_recoveryFile.Exists())
        return;
    // Asked over the main window, once it shows: a box shown before would
    // end up behind it.
    if (!m_frame->isVisible()) {
        QTimer::singleShot(kRecoveryOfferPollMs, m_frame.get(), [this] { OfferRecovery(); });
        return;
    }
    std::string documentPath;
    std::vector<uint8_t> bytes;
    if (!m_recoveryFile.Read(&documentPath, &bytes)) {
        m_recoveryFile.Remove();
        return;
    }
    // The file goes once it is answered, not before: a program that ends
    // while the question is open asks again at its next start.
    QMessageBox box(QMessageBox::Question, ToQString(Translated(kRecoveryCaption)),
                    ToQString(Translated(kRecoveryQuestion)), QMessageBox::Yes | QMessageBox::No,
                    m_frame.get());
    box.setDefaultButton(QMessageBox::Yes);
    const bool open = box.exec() == QMessageBox::Yes;
    m_recoveryFile.Remove();
    if (!open || !m_frame)
        return;
    CProgramDoor& document = m_frame->View()->Program();
    CMyFile snapshot;
    snapshot.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    snapshot.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    snapshot.SeekToBegin();
    if (!document.RestoreSnapshot(snapshot, nullptr)) {
        QMessageBox::warning(m_frame.get(), ToQString(Translated(kRecoveryCaption)),
                             ToQString(Translated(kRecoveryUnreadable)));
        return;
    }
    // The recovered picture belongs to its file again and is not saved there.
    document.SetDocumentPath(FromUtf8(documentPath.c_str()));
    document.RecordHistory(u"file_recover");
}

void CLumivorApp::RemoveStaleSaves()
{
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        CReplacingFile::RemoveStaleTemporaries(arguments[i].toStdString());
}

// ---------------------------------------------------------------------------
// End

void CLumivorApp::ReleaseInstanceWord()
{
    if (!m_instanceWord)
        return;
    m_instanceWord->Lock();
    m_instanceWord->ClearIfOwn(getpid());
    m_instanceWord->Unlock();
}

int CLumivorApp::ExitInstance()
{
    SetSuspendHideWindowsHook(nullptr);
    SetLanguageServices(nullptr);
    CWelcomeSplash::SetCloseHandler({});
    ReleaseInstanceWord();
    m_instanceServer.reset();
    if (m_freeImageStarted)
        FreeImage_DeInitialise();
    m_freeImageStarted = false;
    {
        CGuiWaitScope waiting;
        m_account.Stop();
    }
    return 0;
}
