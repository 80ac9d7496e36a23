/*
 * Connects the command side of a document to the view and the screen colour picker. A pick request
 * arms the document's relay, finds the calling container's capture, and opens the picker with
 * callbacks into that relay. The canvas sink works in the other direction, passing canvas commands
 * to the dispatcher and answering the canvas's questions about the channel, dialog and picker.
 */
#include "app/program_target.h"

#include <QCoreApplication>

#include "app/control_container.h"
#include "app/main_frame.h"
#include "app/workspace_view.h"
#include "shell/shell_channel.h"

// ---------------------------------------------------------------------------
// CContainerCapture

bool CContainerCapture::IsCaptureSuspended() const
{
    return m_container.IsCaptureSuspended();
}

void CContainerCapture::SuspendCapture()
{
    m_container.SuspendCapture(true);
}

void CContainerCapture::ResumeCapture()
{
    m_container.SuspendCapture(false);
}

// ---------------------------------------------------------------------------
// CProgramCommandTarget

CProgramCommandTarget::CProgramCommandTarget(CWorkspaceView& view, CExportQueue* exports,
                                             std::function<QImage()> grab)
    : CDocumentCommandTarget(view.Document(), exports), m_view(view), m_grab(std::move(grab))
{
}

// The picker has to go in the destructor body: its own destructor still uses the capture holder,
// and the holders are members, destroyed only after this body ends. Deleting directly makes that
// clean-up finish here instead of in a later event.
CProgramCommandTarget::~CProgramCommandTarget()
{
    // The picker's closing disarms the document and resumes a container.
    delete m_picker.data();
}

void CProgramCommandTarget::DrawCanvasBackground()
{
    CDocumentCommandTarget::DrawCanvasBackground();
    m_view.Present();
}

// An empty id means the general dialog. An id without a container gives null, and the picker then
// suspends no capture.
CCaptureHolder* CProgramCommandTarget::CaptureOf(const CString& windowId)
{
    CControlDialogContainer* container =
        GetDialogContainer(windowId.IsEmpty() ? CString(u"dialog") : windowId);
    if (container == nullptr)
        return nullptr;
    // Each holder is made once and kept, because the picker stores a plain pointer to it for as
    // long as it is open.
    std::unique_ptr<CContainerCapture>& holder =
        container->WindowId() == u"color_select" ? m_colorSelectCapture : m_dialogCapture;
    if (!holder)
        holder = std::make_unique<CContainerCapture>(*container);
    return holder.get();
}

void CProgramCommandTarget::OnConfigurePickColorHideWindow(bool hide)
{
    CDocumentCommandTarget::ColorPick().OnConfigurePickColorHideWindow(hide);
}

void CProgramCommandTarget::OnPickColor(bool hideFrame, const CString& replyPrefix,
                                        const CString& targetWindow)
{
    CDocumentCommandTarget::ColorPick().OnPickColor(true, replyPrefix, targetWindow);
    // One picker at a time: a second request only re-aims the relay.
    if (!m_picker.isNull())
        return;
    CPickColorRequest request;
    request.mainFrame = GetMainFrame();
    request.container = CaptureOf(targetWindow);
    auto* relay = &Document();
    request.onPicked = [relay](int32_t red, int32_t green, int32_t blue) {
        relay->SendPickedColor(red, green, blue);
    };
    // Closed without a colour: the relay lets go of its target.
    request.onClosed = [relay] { relay->OnPickColor(0, CString(), CString()); };
    request.grab = m_grab;
    // The tracked pointer becomes null when the window deletes itself, which makes room for the
    // next picker.
    m_picker = StartPickColor(hideFrame, std::move(request));
}

// ---------------------------------------------------------------------------
// CProgramCanvasSink

void CProgramCanvasSink::DispatchCommand(const CString& command)
{
    if (IsGuiThread()) {
        m_dispatch(command);
        return;
    }
    // The queued call carries copies of the dispatcher function and the command, so it does not
    // touch the sink later. The view is its context object, so the call is dropped if the view is
    // destroyed first.
    std::function<void(const CString&)> dispatch = m_dispatch;
    QMetaObject::invokeMethod(
        &m_view, [dispatch, command] { dispatch(command); }, Qt::QueuedConnection);
}

bool CProgramCanvasSink::IsChannelReady() const
{
    return g_shell_channel.m_ready.load();
}

bool CProgramCanvasSink::IsDialogShown() const
{
    const CControlDialogContainer* dialog = GetDialogContainer(u"dialog");
    return dialog != nullptr && dialog->IsOpen();
}

bool CProgramCanvasSink::IsColorWindowShown() const
{
    return m_target != nullptr && m_target->IsPickerShown();
}

void CProgramCanvasSink::ShowNoEditNotice()
{
    m_view.ShowRefusedMark();
}

void CProgramCanvasSink::PostSaveMessage()
{
    m_view.QueueSave();
}
