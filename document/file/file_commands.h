// The file commands of the document: new, open, save, save as and the access
// refresh; the save question before unsaved changes are lost; the tool
// panel's adaptation to the user's rights on the open work; and the restore
// of an undo snapshot, which is an open without a file.
//
// Rules kept here:
//  - Nothing the user made is lost by a save: the file is written beside its
//    target and replaces it only when complete. A save that fails is reported
//    and changes nothing else: the document stays modified, its path and the
//    frame title stay, and the history records no save.
//  - A file that cannot be read, or is not a valid document, leaves the
//    document as it was: the file is read into a document of its own, which
//    replaces the picture only when it was read whole. The failure is
//    reported (for a file that is not a document, with the file's path and
//    what is wrong with it) and the result is false.
//  - Only the answer "Save" to the save question saves and only "Discard"
//    drops the changes; any other answer, the empty one of a box closed
//    without a button included, cancels.
//  - Failures and the save question go to the shell's message sink as
//    typed calls with the values they quote (paths, the failure texts of a
//    file, which quote its type names); the pages word, escape and cut them.
//  - Restoring a snapshot keeps the view, the path and the user's rights: it
//    asks nothing, records nothing and does not query the rights again. A
//    single block stored as selected is the selected block again, as it is
//    after an open.
//
// Threads: the user-interface thread only, like the document's data. The
// access query's answer comes from the account thread and must be handed to
// the user-interface thread before it calls RefreshPanelForAccess.
#pragma once

#include <cstdint>
#include <functional>

#include "document/model/background.h"
#include "document/model/document_shell.h"
#include "platform/wide_string.h"

class CLumivor;
class CMyFile;
class CPreviewSource;

// The query of the user's rights on the open work, which the shop answers.
class CAccessQuery {
public:
    // Queues the access query (account request 10). Its answer sets the
    // document's access state and calls RefreshPanelForAccess.
    virtual void QueueAccessQuery() = 0;

protected:
    ~CAccessQuery() = default;
};

// The file words of the "tool" page, as the command dispatcher calls them.
class CFileOperations {
public:
    virtual bool OnFileNew() = 0;
    virtual bool OnFileOpen(const CString& path, const CString& errorText) = 0;
    virtual bool OnFileSave(bool noPreview) = 0;
    virtual bool OnFileSaveAs() = 0;
    virtual void OnFileAccessRefresh() = 0;

protected:
    ~CFileOperations() = default;
};

class CFileCommands final : public CFileOperations {
public:
    // The access levels of EAccessRight.
    static constexpr int32_t kAccessReadImage = 0;
    static constexpr int32_t kAccessReadStructure = 1;
    static constexpr int32_t kAccessEdit = 2;

    explicit CFileCommands(CLumivor& document) : m_document(document) {}
    CFileCommands(const CFileCommands&) = delete;
    CFileCommands& operator=(const CFileCommands&) = delete;

    // Where access queries go; null (the default) queues nothing.
    void SetAccessQuery(CAccessQuery* query) { m_accessQuery = query; }
    // What renders the preview of a saved file; null (the default) is the
    // document's paint thread.
    void SetPreviewSource(CPreviewSource* preview) { m_preview = preview; }

    // "file_new": after the save question, an empty document that may be
    // edited, recorded as the history's first entry.
    bool OnFileNew() override;
    // "file_open": the file at `path` (empty: the user chooses one). After
    // the save question; `errorText` (empty: the default text with the path)
    // is shown when the file cannot be read. A file that is read but is not
    // a document leaves the picture as it was and says so.
    bool OnFileOpen(const CString& path = CString(), const CString& errorText = CString()) override;
    // Restores an undo snapshot held in a memory stream at position 0, with
    // the background picture's bytes kept beside it (null when none).
    bool RestoreSnapshot(CMyFile& snapshot, const CImageBytes& picture = nullptr);
    // "file_save": writes the document to its path (an unnamed document goes
    // through OnFileSaveAs); with noPreview the fallback preview is stored.
    bool OnFileSave(bool noPreview = false) override;
    // "file_save_as": asks for a path, then saves there.
    bool OnFileSaveAs() override;
    // "file_access_refresh": queues the access query.
    void OnFileAccessRefresh() override;

    // Asks whether to save a modified document: true to go on (saved, or
    // changes discarded), false to stop (cancelled, the box closed without
    // a button, or the save failed).
    bool QuerySaveModified();
    // The rights on a work just opened: a work never published may be edited
    // at once; a published one may only be looked at until the query answers.
    void QueryAccess();
    // Adapts the panel tab and the tool mode to the access state, then asks
    // the three workers for a new pass.
    void RefreshPanelForAccess();

private:
    bool Read(const std::function<void()>& read);
    bool EndFailedRead(const CString& text);
    void SelectTheMarkedBlock();
    void BecomeNewDocument();
    bool SaveTo(const CString& path, bool noPreview);
    void SetTitleForPath();
    void FitCanvasIntoView();

    CLumivor& m_document;
    CAccessQuery* m_accessQuery = nullptr;
    CPreviewSource* m_preview = nullptr;
};
