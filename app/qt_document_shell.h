// The program's side of the interfaces that the document, its control
// thread, the account thread and the emergency save declare: the page
// channel, the dialog containers, the main frame's title, the canvas cursor,
// the file dialogs (QFileDialog) and the HTML message box, over the program's
// windows.
//
// Threads: as the interfaces say. Pages, ShowMessage, the control thread's
// shell and the account's shell may be called from any thread; the others on
// the GUI thread. The emergency document runs on the watchdog thread or a
// failing thread and never waits for the GUI thread.
#pragma once

#include <functional>

#include <QStringList>

class QFileDialog;

#include "app/crash/emergency_save.h"
#include "document/model/document_shell.h"
#include "foundation/threads/background_thread.h"
#include "pages/page_writer.h"
#include "shop/account/account.h"

class CProgramDoor;
class CViewLink;

// The shells below find the canvas view through the link they are given
// (none: there is no view, and what would go to it is dropped).
class CQtDocumentShell final : public CDocumentShell {
public:
    explicit CQtDocumentShell(const CViewLink* link = nullptr);
    CPageSink& Pages() override { return m_pages; }
    CMessageSink& Messages() override { return m_messages; }
    void ClosePageWindows() override;
    void SetFrameTitle(const CString& title) override;
    void SetCanvasCursor(int32_t cursorId) override;
    void PostPictureReady() override;
    bool AskSaveFile(const CString& proposedName, const CString& defaultExtension, const CString& filter,
                     CString& path) override;
    bool AskOpenFile(const CString& filter, CString& path) override;
    CString ShowMessage(const CString& title, const CString& text, const CString& buttons) override;

private:
    const CViewLink* m_link;
    CPageWriter m_pages;
    CMessageWriter m_messages;
};

// The folder a file dialog starts in: `lastFolder` (the folder last used in
// one) when it exists, else the user's pictures folder (the XDG pictures
// folder, ~/Pictures) when it exists, else the home folder; never the
// working folder.
QString FileDialogStartFolder(const QString& lastFolder);

class CQtControlThreadShell final : public CControlThreadShell {
public:
    explicit CQtControlThreadShell(const CViewLink* link = nullptr) : m_link(link) {}
    bool IsChannelReady() const override;
    bool HasContainerWindow() const override;
    void UpdateToolPanel() override;

private:
    const CViewLink* m_link;
};

class CQtAccountShell final : public CAccountShell {
public:
    explicit CQtAccountShell(const CViewLink* link = nullptr) : m_link(link) {}
    void ShowDialog() override;
    int32_t GetDialogEndCode() override;
    void CloseDialog() override;
    void SuspendCapture(bool on) override;
    void ShowMessageBox(const CString& title, const CString& text) override;
    // The save question of the open picture, then a native box (the pages
    // may be what is too old).
    bool AskBeforeEnding(const CString& caption, const CString& text, bool question) override;
    // Runs the end handler (the application's: the page host ended, the
    // second-start word given up), starts the program, and ends (status 0).
    void EndProgram(const CString& startProgram) override;
    void SetEndHandler(std::function<void()> handler) { m_endHandler = std::move(handler); }
    // The open document through the workspace view, waiting for the GUI
    // thread (abandoned when the program stops).
    bool SaveDocument() override;
    bool RecordHistory(const CString& command) override;
    bool OpenDocument(const CString& path, const CString& errorText) override;
    void ShowMainWindow() override;

private:
    const CViewLink* m_link;
    std::function<void()> m_endHandler;
};

// The emergency save's view of the picture: the real document, written
// through the document file.
class CEmergencyDocumentOfLumivor final : public CEmergencyDocument {
public:
    explicit CEmergencyDocumentOfLumivor(CProgramDoor& document) : m_document(document) {}
    bool IsModified() const override;
    CString GetPath() const override;
    void SetPath(const CString& path) override;
    bool Save(bool skipPreview, bool recordSave) override;

private:
    CProgramDoor& m_document;
};

// The Qt name filters of a filter in the form "Png files|*.png|All files|*.*||",
// each kind named in the current language.
QStringList NameFiltersOf(const CString& filter);

// Sets a save dialog up: the filter's types, the proposed name, and the
// extension added to a name typed without one: the default extension at
// first, then the first one of each type the user chooses (a type of any
// file keeps the last).
void PrepareSaveDialog(QFileDialog& dialog, const CString& proposedName, const CString& defaultExtension,
                       const CString& filter);

// Text conversions between the program's text type and Qt's.
QString ToQString(const CString& text);
CString FromQString(const QString& text);
