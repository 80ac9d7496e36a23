// What the program asks of the document it shows: the unsaved-changes flag,
// the path, saving and opening, the undo history's lines and snapshots (for
// the recovery file), the rights on the document, the panel's refresh after
// they change, and where the document reports to (the account's rights query
// and the canvas's commands). The whole document implements it; the program
// holds this door, the shop's door and the panel's view, never the document's
// fields.
//
// Threads: the user-interface thread, except NotifyControl and Access, which
// any thread may call.
#pragma once

#include <cstdint>

#include "document/model/background.h"
#include "platform/wide_string.h"

class CAccessQuery;
class CBackgroundThreadControl;
class CCanvasCommandSink;
class CHistory;
class CMyFile;

class CProgramDoor {
public:
    // ---- The file ----
    // Whether the document has changes since it was last saved.
    virtual bool IsModified() const = 0;
    // The path of the document's file (empty before its first save).
    virtual CString DocumentPath() const = 0;
    virtual void SetDocumentPath(const CString& path) = 0;
    // Saves where it was saved (asks for a file when it has none).
    virtual bool SaveDocument() = 0;
    // Writes the document to path at once, without a question or a history
    // line (the emergency save); the preview is skipped when asked.
    virtual bool SaveDocumentTo(const CString& path, bool skipPreview) = 0;
    // Opens the document at path; errorText is shown when it cannot be read.
    virtual bool OpenDocument(const CString& path, const CString& errorText) = 0;
    // Offers to save unsaved changes; false when the user cancels.
    virtual bool QuerySaveModified() = 0;

    // ---- The undo history ----
    // Adds a line to the history.
    virtual void RecordHistory(const CString& text) = 0;
    // The history, whose published snapshot the recovery file keeps.
    virtual CHistory& UndoHistory() = 0;
    // The document section of the document as it is now (the recovery
    // file's form), and a restore from such a section.
    virtual void WriteSnapshot(CMyFile& stream) = 0;
    virtual bool RestoreSnapshot(CMyFile& stream, const CImageBytes& picture) = 0;

    // ---- Access and the panel ----
    // The user's rights on the document (EAccessRight).
    virtual int32_t Access() const = 0;
    // The rights may have changed: leaves a tab the document may no longer
    // show and has the panel built again.
    virtual void RefreshPanelForAccess() = 0;
    // Asks the control thread for a new tool panel.
    virtual void NotifyControl() = 0;
    // The control thread, whose stop or newer request ends a panel build.
    virtual CBackgroundThreadControl& ControlThread() = 0;

    // ---- Where the document reports ----
    // Asks the account for the rights on a document opened with a work id
    // (null: nobody).
    virtual void SetAccessQuery(CAccessQuery* query) = 0;
    // Where the canvas's gestures send their commands (null: nowhere).
    virtual void SetCommandSink(CCanvasCommandSink* sink) = 0;

protected:
    ~CProgramDoor() = default;
};
