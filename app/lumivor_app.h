// The application: the program's long-lived objects, built right after the
// Qt application object in a fixed order (the account, the "color_select"
// container, the emergency save with its fatal handlers, the "dialog"
// container, then the application's own parts), the start-up
// (InitInstance), the shut-down (ExitInstance) and the one place where the
// pages' commands arrive (OnShellCommand), which hands them to the command
// dispatcher once the document exists. The dispatcher's document target, the
// canvas's command sink and the tool panel generator (run by the document's
// control worker) are connected right after the main frame is built.
//
// Start-up keeps the event loop turning through its blocking steps (loading
// the classic blocks, waiting for the page host's windows), so the splash
// paints its progress and its close box works; closing the splash ends the
// page host and the program at once (exit status 0), before and after the
// start has returned, and so does a page host that cannot start or ends
// before its windows were adopted (after a box that says so).
//
// A page host that ends later is started again and its windows adopted into
// the same containers; the pages then report "intialize" again, and the
// dispatcher gives them the tool panel and the language anew. Open pop-ups
// end (a waiting question is asked in a native box). When hosts keep ending,
// a native box says so and the frame is closed, which asks to save the
// picture natively; cancelling keeps the program without its panel.
//
// A termination signal (kill, a log-out, a closed terminal) ends the program
// at once: with unsaved changes the picture goes to the recovery file first,
// and the next start offers to open it (and removes the file either way).
//
// GUI thread only, but for the page host's failure, which any thread may
// meet.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QSocketNotifier>
#include <memory>

#include "app/account_hooks.h"
#include "app/program_command_host.h"
#include "app/control_container.h"
#include "app/crash/emergency_save.h"
#include "app/crash/prompt_process.h"
#include "app/crash/recovery_file.h"
#include "app/crash/save_keys.h"
#include "app/main_frame.h"
#include "app/program_target.h"
#include "app/qt_document_shell.h"
#include "app/single_instance.h"
#include "app/workspace_view.h"
#include "commands/dispatcher.h"
#include "shop/account/account.h"

class CLumivorApp {
public:
    static constexpr const char* kApplicationId = "Lumivor.AppID.NoVersion";

    // What main() does before the application object exists, since the page
    // host takes the longest of the start: when no running copy holds the
    // instance word, the word is claimed and the page host launched (a
    // failure is reported by the start, once a box can be shown). Otherwise
    // nothing: the start asks the running copy first, as always.
    struct CEarlyStart {
        // The claimed word; null when the start decides.
        std::unique_ptr<CInstanceWord> instanceWord;
    };
    static CEarlyStart StartEarly();

    explicit CLumivorApp(QApplication& application, CEarlyStart early = {});
    ~CLumivorApp();
    CLumivorApp(const CLumivorApp&) = delete;
    CLumivorApp& operator=(const CLumivorApp&) = delete;

    // InitInstance, the event loop while it succeeded, then ExitInstance;
    // returns the exit code.
    int Run();
    // The start; false ends the program (ExitInstance still runs).
    bool InitInstance();
    int ExitInstance();

    // Every page command goes through here, to the dispatcher (nothing before
    // the document exists).
    void OnShellCommand(const CString& text);

    // Brings the splash or the main window forward (a second start asked);
    // false when neither is shown.
    bool BringForward();
    // Opens the document a second start was given, as soon as the picture
    // of this start has started and no box waits for an answer, after the
    // save question for the picture's own changes. Documents of several
    // starts open one after the other, in the order they came.
    void OpenFromSecondStart(const QString& path);

private:
    bool CheckSingleInstance();
    // Sets the channel's handlers and starts the page host.
    void StartPageHost();
    bool LoadClassicBlocks();
    // The dispatcher, its document target, the canvas sink and the tool panel
    // generator, over the frame's document.
    void ConnectDocument();
    void DisconnectDocument();
    // One turn of the event loop during the start; a closed splash ends the
    // program.
    void PumpStartEvents();
    [[noreturn]] void AbortStart();
    // The page host cannot start or has gone: says so and ends the program.
    [[noreturn]] void EndForPageHost();
    // A page host with adopted windows has ended (GUI thread).
    void OnPageHostLost();
    // Starts a new page host and adopts its windows, or gives up.
    void RestartPageHost();
    void GiveUpPageHost();
    // A page reported "intialize": a pop-up still open on it shows nothing.
    void OnPageStarted(const CString& windowId);
    void ReleaseInstanceWord();
    // Whether a document of a second start may be opened now, and opening it.
    bool MayOpenHandedDocument() const;
    void OpenHandedDocument(const QString& path);
    // The termination signals: the fatal handlers' pipe is watched from the
    // start on; a signal read there keeps the picture and ends the program.
    void WatchTerminationSignals();
    void OnTerminationSignal();
    // The fatal path's recovery file and crash document follow the frame's
    // document; null before the frame exists and after it is gone.
    void ConnectRecovery();
    void DisconnectRecovery();
    // Offers the picture that the recovery file of an earlier run holds,
    // then removes the file.
    void OfferRecovery();
    // Removes the temporary files that killed saves of the picture named on
    // the command line left beside it.
    void RemoveStaleSaves();

    QApplication& m_application;
    // The long-lived objects, in the order they are built. The parts that
    // need the canvas view find it through the link, which the view sets.
    CViewLink m_viewLink;
    CQtAccountShell m_accountShell{&m_viewLink};
    CProgramAccountView m_accountView{&m_viewLink};
    CAccount m_account{m_accountShell, &m_accountView};
    CProgramPanelAccount m_panelAccount{m_account};
    CControlDialogContainer m_colorSelectContainer{u"color_select"};
    CPromptProcess m_prompt;
    CX11SaveKeyState m_saveKeys;
    CRecoveryFile m_recoveryFile{CRecoveryFile::DefaultPath()};
    CEmergencySaveGuard m_emergencySave;
    CControlDialogContainer m_dialogContainer{u"dialog"};
    CQtDocumentShell m_documentShell{&m_viewLink};
    CQtControlThreadShell m_controlShell{&m_viewLink};
    std::unique_ptr<CInstanceWord> m_instanceWord;
    std::unique_ptr<CInstanceServer> m_instanceServer;
    CHandedDocuments m_handedDocuments;
    CProgramCommandHost m_commandHost{m_dialogContainer, m_colorSelectContainer, m_account};
    CProgramLanguageServices m_languageServices{m_account};
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CProgramCommandTarget> m_commandTarget;
    std::unique_ptr<CDispatcher> m_dispatcher;
    std::unique_ptr<CProgramCanvasSink> m_canvasSink;
    std::unique_ptr<CSnapshotEmergencyDocument> m_snapshotDocument;
    std::unique_ptr<QSocketNotifier> m_terminationNotifier;
    bool m_freeImageStarted = false;
};
