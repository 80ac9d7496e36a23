/*
 * Gives the document, the control thread, the account and the emergency save their access to Qt
 * dialogs, windows and the channel. File questions run through RunFileDialog, which shares the
 * remembered folder and the capture suspension between opening and saving. Account calls that
 * handle widgets here go through RunOnGuiThread, while others leave the thread change to the view
 * or container they call. Views and containers are looked up at the time of use, and a missing one
 * gives a fallback answer or no action.
 */
#include "app/qt_document_shell.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QRegularExpression>
#include <unistd.h>

#include "app/control_container.h"
#include "app/main_frame.h"
#include "app/workspace_view.h"
#include "document/program_door.h"
#include "foundation/stream/settings.h"
#include "foundation/text/dictionary.h"
#include "platform/process.h"
#include "plugin/shell_section.h"
#include "shell/shell_channel.h"

namespace {

// While a file dialog runs over an open pop-up, the pop-up lets go of the
// mouse.
class CCaptureSuspension {
public:
    // Made on the stack around a dialog's exec(), so the destructor ends the suspension on every
    // return path. Both ends look the containers up by id, which copes with one that is missing at
    // either moment.
    CCaptureSuspension()
    {
        for (const char16_t* id : {u"dialog", u"color_select"}) {
            if (CControlDialogContainer* container = GetDialogContainer(id))
                container->SuspendCapture(true);
        }
    }
    ~CCaptureSuspension()
    {
        for (const char16_t* id : {u"dialog", u"color_select"}) {
            if (CControlDialogContainer* container = GetDialogContainer(id))
                container->SuspendCapture(false);
        }
    }
};

// The folder of the file last chosen in a file dialog; at first the folder
// of the last document opened or saved in an earlier run.
QString& LastDialogFolder()
{
    // The stored path is read only on the first call. After that the static is the single copy,
    // which RunFileDialog overwrites through the returned reference. It is empty when no path
    // could be loaded.
    static QString folder = [] {
        CString path;
        return LoadLastFilePath(path) ? QFileInfo(ToQString(path)).absolutePath() : QString();
    }();
    return folder;
}

// An accepted dialog with no selected file counts as cancelled. In both cases the caller's path
// and the remembered folder keep their old values.
bool RunFileDialog(QFileDialog& dialog, CString& path)
{
    CCaptureSuspension suspended;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().first();
    LastDialogFolder() = QFileInfo(chosen).absolutePath();
    path = FromQString(chosen);
    return true;
}

} // namespace

QString ToQString(const CString& text)
{
    // The length is passed explicitly, so the conversion does not depend on a terminator and keeps
    // embedded null characters.
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

CString FromQString(const QString& text)
{
    return CString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
}

// Tries the last folder, the desktop's pictures location, then Pictures under the home folder, and
// finally home itself. Each candidate but home must exist as a directory now, so a remembered
// folder that has since been removed is passed over.
QString FileDialogStartFolder(const QString& lastFolder)
{
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    const QString home = QDir::homePath();
    for (const QString& pictures : {QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                    home + QStringLiteral("/Pictures")}) {
        if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
            return pictures;
    }
    return home;
}

// Names and patterns alternate between the bars. "Images|*.png;*.jpg||" splits into the name, its
// patterns and two empty parts: the first pair becomes "Images (*.png *.jpg)", and the empty name
// at index 2 ends the loop. A last name without a pattern is ignored.
QStringList NameFiltersOf(const CString& filter)
{
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The kind's name ("All files") in the current language.
        filters << QStringLiteral("%1 (%2)").arg(ToQString(Translated(FromQString(parts[i]))), patterns);
    }
    return filters;
}

void PrepareSaveDialog(QFileDialog& dialog, const CString& proposedName, const CString& defaultExtension,
                       const CString& filter)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(NameFiltersOf(filter));
    dialog.setDefaultSuffix(ToQString(defaultExtension));
    dialog.selectFile(ToQString(proposedName));
    // A name typed without an extension gets the chosen type's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
        // Captures the first extension inside the parentheses: "JPEG (*.jpg *.jpeg)" gives jpg.
        // "All files (*.*)" does not match, since an asterisk is not a word character, and the
        // previous suffix then stays in force.
        static const QRegularExpression kFirstPattern(QStringLiteral("\\(\\*\\.(\\w+)"));
        const QRegularExpressionMatch match = kFirstPattern.match(chosen);
        if (match.hasMatch())
            dialog.setDefaultSuffix(match.captured(1));
    });
}

// ---------------------------------------------------------------------------
// The document's shell

CQtDocumentShell::CQtDocumentShell(const CViewLink* link)
    : m_link(link),
      m_pages([](const CPageRow& row) { g_shell_channel.Send(row.text, row.window, row.big, row.wait); }),
      m_messages([this](const CString& title, const CString& text, const CString& buttons) {
          return ShowMessage(title, text, buttons);
      })
{
}

void CQtDocumentShell::ClosePageWindows()
{
    CloseDialogContainers();
}

void CQtDocumentShell::SetFrameTitle(const CString& title)
{
    if (CMainFrame* frame = GetMainFrame())
        frame->setWindowTitle(ToQString(title));
}

void CQtDocumentShell::SetCanvasCursor(int32_t cursorId)
{
    if (CWorkspaceView* view = ViewOf(m_link))
        view->SetCanvasCursor(cursorId);
}

void CQtDocumentShell::PostPictureReady()
{
    // The view stops the paint thread before it goes, so the view seen here
    // outlives the queued call's posting; the call itself is dropped with it.
    if (CWorkspaceView* view = ViewOf(m_link))
        view->QueueProgressUpdate();
}

bool CQtDocumentShell::AskSaveFile(const CString& proposedName, const CString& defaultExtension,
                                   const CString& filter, CString& path)
{
    QFileDialog dialog(GetMainFrame());
    PrepareSaveDialog(dialog, proposedName, defaultExtension, filter);
    // A proposed name without a folder goes into the start folder; a whole
    // path (the document's own) keeps its folder.
    dialog.setDirectory(FileDialogStartFolder(LastDialogFolder()));
    // PrepareSaveDialog selected this name before the folder was set. Selecting it again
    // afterwards lets a whole path win over the start folder.
    dialog.selectFile(ToQString(proposedName));
    return RunFileDialog(dialog, path);
}

bool CQtDocumentShell::AskOpenFile(const CString& filter, CString& path)
{
    QFileDialog dialog(GetMainFrame());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFiltersOf(filter));
    dialog.setDirectory(FileDialogStartFolder(LastDialogFolder()));
    return RunFileDialog(dialog, path);
}

CString CQtDocumentShell::ShowMessage(const CString& title, const CString& text, const CString& buttons)
{
    CControlDialogContainer* dialog = GetDialogContainer(u"dialog");
    // With no dialog container nobody can be asked, so the default answer for these buttons is
    // returned and the caller can carry on.
    return dialog != nullptr ? dialog->ShowMessage(title, text, buttons) : DefaultMessageAnswer(buttons);
}

// ---------------------------------------------------------------------------
// The control thread's shell

bool CQtControlThreadShell::IsChannelReady() const
{
    return g_shell_channel.m_ready.load();
}

bool CQtControlThreadShell::HasContainerWindow() const
{
    return g_parent_window.load() != 0;
}

void CQtControlThreadShell::UpdateToolPanel()
{
    // Runs on the view's control worker, which the view stops before it goes.
    CWorkspaceView* view = ViewOf(m_link);
    if (view == nullptr)
        return;
    // The channel gets a test it can call during the update to learn whether the control thread
    // has been told to stop. The pointer belongs to the view's program, so it is good only while
    // that view lives.
    const CBackgroundThreadControl* control = &view->Program().ControlThread();
    g_shell_channel.UpdateToolPanel([control] { return CBackgroundThreadBase::ShouldStop(control); });
}

// ---------------------------------------------------------------------------
// The account's shell

void CQtAccountShell::ShowDialog()
{
    if (CControlDialogContainer* dialog = GetDialogContainer(u"dialog")) {
        // The old result is cleared before the run, so that GetDialogEndCode cannot report the
        // answer of an earlier dialog.
        dialog->ResetResultCode();
        dialog->DoModalAnyThread(true);
    }
}

int32_t CQtAccountShell::GetDialogEndCode()
{
    CControlDialogContainer* dialog = GetDialogContainer(u"dialog");
    // A missing container reads as a cancelled dialog, so callers need no separate case for it.
    return dialog != nullptr ? dialog->ResultCode() : CControlDialogContainer::ResultCancelled;
}

void CQtAccountShell::CloseDialog()
{
    RunOnGuiThread([] {
        if (CControlDialogContainer* dialog = GetDialogContainer(u"dialog"))
            dialog->EndWithMode(true);
        return true;
    });
}

void CQtAccountShell::SuspendCapture(bool on)
{
    RunOnGuiThread([on] {
        if (CControlDialogContainer* dialog = GetDialogContainer(u"dialog"))
            dialog->SuspendCapture(on);
        return true;
    });
}

void CQtAccountShell::ShowMessageBox(const CString& title, const CString& text)
{
    if (CControlDialogContainer* dialog = GetDialogContainer(u"dialog"))
        dialog->ShowMessage(title, text, CString());
}

bool CQtAccountShell::AskBeforeEnding(const CString& caption, const CString& text, bool question)
{
    // The call below writes this local by reference and it is read right after, so RunOnGuiThread
    // has to finish the call before it returns. It starts as false, the answer for anything but a
    // clear yes.
    bool yes = false;
    RunOnGuiThread([&] {
        // The program ends after the box: the picture's changes are offered
        // to be saved first.
        if (CWorkspaceView* view = ViewOf(m_link))
            view->Program().QuerySaveModified();
        QMessageBox box(question ? QMessageBox::Question : QMessageBox::Information, ToQString(caption),
                        ToQString(text), question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
        // Plain text shows the message literally; Qt would otherwise guess the format and could
        // interpret markup in it.
        box.setTextFormat(Qt::PlainText);
        // A plain notice has only an Ok button, so with question false the result is false however
        // the box is closed.
        yes = box.exec() == QMessageBox::Yes;
        return true;
    });
    return yes;
}

bool CQtAccountShell::SaveDocument()
{
    CWorkspaceView* view = ViewOf(m_link);
    return view != nullptr && view->SaveOnGuiThread();
}

bool CQtAccountShell::RecordHistory(const CString& command)
{
    CWorkspaceView* view = ViewOf(m_link);
    if (view == nullptr)
        return false;
    view->AddHistoryOnGuiThread(command);
    // True means only that a view was there to take the entry; the recording itself reports
    // nothing back here.
    return true;
}

bool CQtAccountShell::OpenDocument(const CString& path, const CString& errorText)
{
    CWorkspaceView* view = ViewOf(m_link);
    return view != nullptr && view->OpenPathOnGuiThread(path, errorText);
}

void CQtAccountShell::ShowMainWindow()
{
    RunOnGuiThread([this] {
        CWorkspaceView* view = ViewOf(m_link);
        if (view == nullptr)
            return true;
        QWidget* window = view->window();
        // Only a minimised window is restored, because showNormal would also shrink a maximised
        // one.
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
        return true;
    });
}

void CQtAccountShell::EndProgram(const CString& startProgram)
{
    // A set handler replaces the default step: EndShellProcessesForExit is then not called from
    // here, so ending those processes is up to the handler.
    if (m_endHandler)
        m_endHandler();
    else
        CShellChannel::EndShellProcessesForExit();
    // The new version starts once this one no longer answers a second start.
    if (!startProgram.IsEmpty())
        StartDetached({startProgram}, false);
    // Leaves at once, without running destructors, exit handlers or flushing stdio buffers.
    // Whatever must be saved or stopped has to be done before this line, and the method does not
    // return to its caller.
    _exit(0);
}

// ---------------------------------------------------------------------------
// The emergency document

bool CEmergencyDocumentOfLumivor::IsModified() const
{
    return m_document.IsModified();
}

CString CEmergencyDocumentOfLumivor::GetPath() const
{
    return m_document.DocumentPath();
}

void CEmergencyDocumentOfLumivor::SetPath(const CString& path)
{
    m_document.SetDocumentPath(path);
}

bool CEmergencyDocumentOfLumivor::Save(bool skipPreview, bool recordSave)
{
    // Writes to the document's current path, so a caller that wants another place calls SetPath
    // first. On failure nothing is added to the history.
    if (!m_document.SaveDocumentTo(m_document.DocumentPath(), skipPreview))
        return false;
    // The entry is recorded after the file has been written, so it stands for a save that
    // succeeded.
    if (recordSave)
        m_document.RecordHistory(u"file_save");
    return true;
}
