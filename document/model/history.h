// The undo history: a ring of at most the last 100 whole-document snapshots,
// each kept with the command text that led to it, and bounded by memory.
//
// After every completed editing command the document writes its section into
// a memory stream; the encoded bytes of its background picture are kept
// beside the section, shared: every entry that shows the same picture holds
// the one copy (found by the buffer the background holds, else by content),
// so an edit costs the section's size, not the picture's. An identical copy
// of the current entry adds nothing, any other state becomes the entry after
// the current one and drops what could have been redone. Entry number n lives
// at slot n mod 100; only the numbers from the first kept one, at least
// count - 100, to count - 1 are valid. The entries together hold at most the
// memory limit (a quarter of physical memory unless set otherwise): the
// oldest entries are dropped to stay within it, never the current one, which
// alone may exceed it. Going to an entry restores its snapshot, with its
// picture, through the document. The history also knows the entry that
// was saved last: the document is modified while the current entry differs
// from it, which the frame title shows with " *". A saved entry that is
// dropped as lost redo no longer matches any state, so it is forgotten.
//
// The list of entries goes to the "dialog" page: each entry shows as a
// readable line in the user's language (history_lines.h), which the pages
// escape, since lines carry paths and names; the command text stays the
// entry's key.
//
// Threads: the user-interface thread only. Other threads hand their records
// to that thread first. The one exception is AcquirePublished: the crash path
// reads the current entry from any thread, through a pointer that is
// published atomically whenever the title changes (every change of the
// current entry, the saved entry or the path).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/model/background.h"
#include "document/model/document_shell.h"
#include "document/model/history_lines.h"
#include "document/model/page_sink.h"
#include "foundation/raster/transform.h"
#include "foundation/stream/object_stream.h"

class CBlock;
class CCurve;

// What the history needs of its document. The document writes and reads its
// section, knows its path and owns the shell.
class CHistoryDocument {
public:
    // Writes the document section, without preview and checksum, into the
    // open memory stream (write mode, no chunk open).
    virtual void WriteSnapshot(CMyFile& stream) = 0;
    // The encoded bytes of the background picture that go with a snapshot
    // taken now; null when there is no picture.
    virtual CImageBytes SnapshotPicture() const { return nullptr; }
    // Restores the document from a snapshot stream at position 0 and the
    // picture kept with it: the view and the document path stay, nothing is
    // asked, nothing is recorded and the access rights are not queried again.
    // A snapshot that fails to read leaves a new, empty document (recorded as
    // "file_new") and false.
    virtual bool RestoreSnapshot(CMyFile& stream, const CImageBytes& picture) = 0;
    // The path of the document's file, empty for an unnamed document.
    virtual CString GetDocumentPath() const = 0;
    // The shell that shows the frame title and the pages.
    virtual CDocumentShell& GetShell() = 0;
    // The name of the block that is, or holds, the live object with this
    // stream id (a block, a curve or a point of the document); empty when
    // none. The list's lines name the blocks that commands changed.
    virtual CString BlockNameOf(uint32_t streamId) const
    {
        (void)streamId;
        return CString();
    }

protected:
    ~CHistoryDocument() = default;
};

// The current entry as the crash path reads it: built on the user-interface
// thread and never changed once published.
struct CPublishedSnapshot {
    // The document's path, UTF-8; empty for an unnamed document.
    std::string path;
    // The current entry's snapshot; empty when there is none.
    std::vector<uint8_t> bytes;
    bool modified = false;
};

// The undo and redo commands the list offers, with the list itself.
struct CHistoryList {
    std::vector<CHistoryListLine> lines;
    bool canUndo = false;
    CString undoCommand;
    bool canRedo = false;
    CString redoCommand;
};

// The history commands of the pages, as the command dispatcher calls them.
class CHistoryOperations {
public:
    virtual void Add(const CString& text) = 0;
    virtual void GoTo(int32_t n) = 0;
    virtual void RefreshDialog() = 0;

protected:
    ~CHistoryOperations() = default;
};

class CHistory : public CHistoryOperations {
public:
    static constexpr int32_t kEntries = 100;

    explicit CHistory(CHistoryDocument& document);
    CHistory(const CHistory&) = delete;
    CHistory& operator=(const CHistory&) = delete;

    // Records a completed command (see the file comment). "file_new" and
    // "file_open" empty the history first and become the saved entry;
    // "file_save" and "file_save_as" only mark the current entry as saved.
    void Add(const CString& text) override;
    // Records a value that the user is still dragging (the last field of the
    // text is the value). Consecutive values of one control, the final one
    // through Add included, make one entry: each replaces the newest entry
    // while that entry holds a value of the same drag, so one undo takes the
    // whole drag back.
    void AddDragValue(const CString& text);
    // Restores entry n and makes it current; numbers outside the valid range
    // do nothing.
    void GoTo(int32_t n) override;
    // Frees every snapshot: no entries, nothing current, nothing saved.
    void Clear();

    // The memory the entries may hold together, in bytes; the oldest entries
    // are dropped at once to fit a smaller limit.
    void SetMemoryLimit(size_t bytes);
    size_t GetMemoryLimit() const { return m_memoryLimit; }
    // A quarter of the machine's physical memory.
    static size_t DefaultMemoryLimit();
    // The memory the valid entries hold: their sections and texts, and each
    // picture they share once.
    size_t GetHeldBytes() const;

    CHistoryList BuildList() const;
    // The undo and redo commands alone, without the list. Any thread: it reads
    // only the entry numbers, which are atomics (the tool panel's build on the
    // control thread asks while the user interface thread records).
    CHistoryList UndoAndRedo() const;
    // "Lumivor", a space, the document path, and " *" when modified; also
    // publishes the current entry for GetPublished.
    void UpdateTitle();
    // Shows the list on the "dialog" page.
    void RefreshDialog() override;

    // ---- Record helpers: each formats its command text and adds it ----
    // The prefix, block and curve ids, then the follow-root position of
    // every point from the first new point on; the first new point is 0 again
    // afterwards.
    void AddCurveCommand(const CString& prefix, const CBlock* block, const CCurve* curve);
    // The pending transform by its kind (identity records nothing); the
    // pending transform is identity again afterwards.
    void AddPendingTransform(const CString& prefix);
    // The format filled with the prefix and the two numbers.
    void AddTransformCommand2(const char16_t* format, const CString& prefix, double a, double b);
    void AddBackgroundZoom(double factor);
    // The deletions record the stream id the object had.
    void AddDeletePoint(uint32_t streamId);
    void AddDeleteCurve(uint32_t streamId);
    void AddDeleteBlock(uint32_t streamId);

    // ---- State ----
    int32_t GetCount() const { return m_count; }
    int32_t GetCurrent() const { return m_current; }
    int32_t GetSaved() const { return m_saved; }
    // The oldest valid entry number.
    int32_t GetFirstValid() const { return std::max(m_first.load(), m_count.load() - kEntries); }
    bool IsValid(int32_t n) const { return n >= GetFirstValid() && n < m_count; }
    bool IsModified() const { return m_current != m_saved; }
    // The command text of a valid entry, empty otherwise.
    CString GetText(int32_t n) const;
    // The newest published state, or null before the first. Any thread, no
    // lock, so the crash path may call them: between AcquirePublished and
    // its ReleasePublished, what it returned stays unchanged and alive,
    // however often the user interface thread publishes meanwhile.
    const CPublishedSnapshot* AcquirePublished() const;
    void ReleasePublished() const;

    // The selection transform being dragged, recorded by AddPendingTransform.
    CTransform2D pendingTransform;
    // The first curve point AddCurveCommand lists.
    int32_t firstNewPoint = 0;

private:
    struct CEntry {
        CString text;
        CHistoryLine line;
        // The document section.
        std::vector<uint8_t> bytes;
        // The background picture's encoded bytes, shared; null when none.
        CImageBytes picture;
    };

    CEntry& Slot(int32_t n) { return m_entries[static_cast<size_t>(n % kEntries)]; }
    const CEntry& Slot(int32_t n) const { return m_entries[static_cast<size_t>(n % kEntries)]; }
    static std::u16string_view ControlOf(const CString& text);
    bool ReplacesDragEntry(const CString& text) const;
    void ReplaceCurrentEntry(const CString& text);
    void TakeSnapshot(CMyFile& stream) const;
    CImageBytes SharedPicture();
    bool MatchesCurrent(const CMyFile& stream, const CImageBytes& picture) const;
    void FreeEntries(int32_t first, int32_t end);
    void AppendEntry(const CString& text, const CMyFile& stream, const CImageBytes& picture);
    static void StoreSnapshot(CEntry& entry, const CMyFile& stream, const CImageBytes& picture);
    void KeepWithinMemory();
    void SetEntryText(CEntry& entry, const CString& text) const;
    CHistoryListLine ListLine(int32_t n) const;
    void Publish();

    CHistoryDocument& m_document;
    std::array<CEntry, kEntries> m_entries;
    // Atomics: the hang watchdog asks IsModified, and the tool panel's build
    // UndoAndRedo, from their own threads while the user interface thread,
    // slow rather than hung, may go on recording.
    std::atomic<int32_t> m_count{0};
    // The oldest entry that the memory limit has not dropped.
    std::atomic<int32_t> m_first{0};
    std::atomic<int32_t> m_current{-1};
    std::atomic<int32_t> m_saved{-1};
    // The newest entry holds a value of a drag that has not ended.
    bool m_dragEntry = false;
    // The newest publication, and older ones a reader may still hold: they
    // are freed at a publication that finds no reader.
    std::unique_ptr<const CPublishedSnapshot> m_publishedOwned;
    std::vector<std::unique_ptr<const CPublishedSnapshot>> m_publishedRetired;
    std::atomic<const CPublishedSnapshot*> m_published{nullptr};
    mutable std::atomic<int32_t> m_publishedReaders{0};
    size_t m_memoryLimit;
    // The picture the document showed at the last snapshot, and the equal
    // bytes the entries hold for it: equal pictures are compared once.
    CImageBytes m_pictureSeen;
    CImageBytes m_pictureKept;
};

// Holds the history's newest published state alive while it is read (any
// thread, lock-free).
class CPublishedSnapshotReader {
public:
    explicit CPublishedSnapshotReader(const CHistory& history)
        : m_history(history), m_snapshot(history.AcquirePublished())
    {
    }
    ~CPublishedSnapshotReader() { m_history.ReleasePublished(); }
    CPublishedSnapshotReader(const CPublishedSnapshotReader&) = delete;
    CPublishedSnapshotReader& operator=(const CPublishedSnapshotReader&) = delete;
    // Null before the first publication.
    const CPublishedSnapshot* Get() const { return m_snapshot; }

private:
    const CHistory& m_history;
    const CPublishedSnapshot* m_snapshot;
};
