// What the document says to the user, and asks, in the message box of the
// "dialog" page, as typed calls: the failures of opening, reading, saving
// and exporting a file, the save question before unsaved changes are lost,
// and the canvas's questions before a delete breaks a curve or a block. The pages layer implements the interface: it alone words the
// messages, escapes what came from outside (paths, a reader's failure text)
// and cuts them to what the box shows whole; the document passes values.
//
// Threads: the calls show a box and wait for the user; the file commands
// call them on the user-interface thread, the account thread's export on its
// own. Implementations accept calls from any thread.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

// The answer to the save question.
enum class ESaveAnswer : int32_t {
    kSave,
    kDiscard,
    kCancel, // also a box closed without a button, or no box at all
};

// The answer to a delete question of the canvas.
enum class EDeleteAnswer : int32_t {
    kKeep, // also a box closed without a button, or no box at all
    kDeletePoint,
    kDeleteCurve,
    kDeleteBlock,
};

class CMessageSink {
public:
    // ---- Opening and reading a document ----
    // The file at `path` cannot be read.
    virtual void CannotOpen(const CString& path) = 0;
    // The caller's own text (plain, not HTML) of a file that cannot be read.
    virtual void OpenFailed(const CString& failureText) = 0;
    // The file at `path` is not a picture of ours: the reader's failure text
    // (a dictionary key, or plain text quoting what the file holds).
    virtual void NotAPicture(const CString& path, const CString& failure) = 0;
    // Reading into the document failed part way: the failure text (plain).
    virtual void ReadFailed(const CString& failure) = 0;

    // ---- Saving ----
    // The document could not be written to `path`.
    virtual void CannotSave(const CString& path) = 0;
    // The document has unsaved changes: save them, drop them or stop?
    virtual ESaveAnswer AskSaveModified() = 0;

    // ---- Exporting an image ----
    // The chosen file's type is not one the export writes.
    virtual void UnwritableExportType() = 0;
    // The export's file at `path` cannot be created.
    virtual void CannotCreateExportFile(const CString& path) = 0;
    // The export's picture could not be written.
    virtual void ExportFailed() = 0;

    // ---- Deleting on the canvas ----
    // A control point (one the block keeps fixed) cannot be deleted.
    virtual void CannotDeleteControlPoint() = 0;
    // Deleting the point destroys its curve (an open curve of two points, or
    // a closed one of three): keep the point, delete it, or delete the block?
    virtual EDeleteAnswer AskDeletePoint(bool openCurve) = 0;
    // Deleting the border curve of a block: keep it or delete it; when it is
    // the block's only curve, the block goes with it, or the whole block may
    // be deleted instead.
    virtual EDeleteAnswer AskDeleteBorderCurve(bool onlyCurve) = 0;

protected:
    ~CMessageSink() = default;
};

// A sink that shows nothing: documents that show no pages. The questions
// are answered as a box closed without a button.
class CSilentMessageSink final : public CMessageSink {
public:
    void CannotOpen(const CString&) override {}
    void OpenFailed(const CString&) override {}
    void NotAPicture(const CString&, const CString&) override {}
    void ReadFailed(const CString&) override {}
    void CannotSave(const CString&) override {}
    ESaveAnswer AskSaveModified() override { return ESaveAnswer::kCancel; }
    void UnwritableExportType() override {}
    void CannotCreateExportFile(const CString&) override {}
    void ExportFailed() override {}
    void CannotDeleteControlPoint() override {}
    EDeleteAnswer AskDeletePoint(bool) override { return EDeleteAnswer::kKeep; }
    EDeleteAnswer AskDeleteBorderCurve(bool) override { return EDeleteAnswer::kKeep; }
};
