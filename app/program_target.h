// The program's additions to the document's command side: the dispatcher's
// document target as the program runs it (the canvas shown after the start
// draws its background, and the colour pick relay opens the screen colour
// picker), and the canvas's command sink over the dispatcher, the channel,
// the pop-up containers, the picker and the view.
//
// Rules kept here:
//  - "pick_color" always arms the document: its first field only says
//    whether the main frame leaves the screen while the user picks, and a
//    colour picked with the frame in place reaches the page as well.
//  - At most one picker is followed; it is closed before the target goes, so
//    that its closing never reaches a document that has gone.
//  - A canvas command from another thread is queued to the user-interface
//    thread, where the dispatcher runs.
//
// Threads: the user-interface thread, but for the sink's DispatchCommand.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "app/pick_color_window.h"
#include "commands/document_command_target.h"
#include "document/model/color_pick.h"
#include "document/edit/canvas_interaction.h"

class CControlDialogContainer;
class CWorkspaceView;

// The pointer capture of a pop-up container as the colour picker sees it.
class CContainerCapture final : public CCaptureHolder {
public:
    explicit CContainerCapture(CControlDialogContainer& container) : m_container(container) {}
    bool IsCaptureSuspended() const override;
    void SuspendCapture() override;
    void ResumeCapture() override;

private:
    CControlDialogContainer& m_container;
};

class CProgramCommandTarget final : public CDocumentCommandTarget, private CColorPickOperations {
public:
    // `grab` takes the picker's snapshot (the screen when empty).
    CProgramCommandTarget(CWorkspaceView& view, CExportQueue* exports, std::function<QImage()> grab = {});
    ~CProgramCommandTarget();

    void DrawCanvasBackground() override;
    // The document's relay, with the screen colour picker opened on arming.
    CColorPickOperations& ColorPick() override { return *this; }
    void OnPickColor(bool hideFrame, const CString& replyPrefix, const CString& targetWindow) override;
    void OnConfigurePickColorHideWindow(bool hide) override;

    // Whether a colour picker is open.
    bool IsPickerShown() const { return !m_picker.isNull(); }
    CPickColorWindow* Picker() const { return m_picker.data(); }

private:
    CCaptureHolder* CaptureOf(const CString& windowId);

    CWorkspaceView& m_view;
    std::function<QImage()> m_grab;
    QPointer<CPickColorWindow> m_picker;
    std::unique_ptr<CContainerCapture> m_dialogCapture;
    std::unique_ptr<CContainerCapture> m_colorSelectCapture;
};

class CProgramCanvasSink final : public CCanvasCommandSink {
public:
    // `dispatch` runs a command text on the user-interface thread; `target`
    // knows the colour picker (may be null: none is ever shown).
    CProgramCanvasSink(CWorkspaceView& view, std::function<void(const CString&)> dispatch,
                       const CProgramCommandTarget* target)
        : m_view(view), m_dispatch(std::move(dispatch)), m_target(target)
    {
    }

    void DispatchCommand(const CString& command) override;
    bool IsChannelReady() const override;
    bool IsDialogShown() const override;
    bool IsColorWindowShown() const override;
    // The refused mark in the canvas corner.
    void ShowNoEditNotice() override;
    void PostSaveMessage() override;

private:
    CWorkspaceView& m_view;
    std::function<void(const CString&)> m_dispatch;
    const CProgramCommandTarget* m_target;
};
