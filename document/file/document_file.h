// The document file (".lumivor") and the undo snapshots of the document.
//
// A file is a complete PNG picture (a small preview, so image viewers show
// it), then the document section, then a 32-bit checksum of every byte before
// it. The section is one size-prefixed chunk: the signature "Lumivor", the
// version 3.2, the work id, the product information, the aspect ratio, the
// background (with its image bytes), the blocks, the tree, the follow links and
// the (always empty) movie list. A snapshot is the section alone, without the
// image bytes, in a memory stream; the undo history keeps the background
// picture's encoded bytes beside it, shared by every entry that shows them.
//
// Rules kept here:
//  - Nothing read is trusted: counts and sizes are checked against the bytes
//    that remain before anything is allocated, PNG chunk lengths are unsigned
//    and must fit in the file, a bad aspect ratio or background placement is
//    refused, and tree parents and follow links cannot form cycles.
//  - Reading goes into a fresh document; only a read that succeeded is moved
//    into the caller's document, so a failure leaves it as it was.
//  - Saving writes the whole file into a temporary file beside the target and
//    renames it over the target only once it is complete and flushed, so a
//    crash or a full disk never loses the old file.
//
// Threads: the user-interface thread (or whichever thread owns the document,
// e.g. the undo history's caller). The preview is rendered by the document's
// paint thread while the caller waits.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "document/model/background.h"
#include "document/model/document_shell.h"
#include "document/model/message_sink.h"
#include "document/model/page_sink.h"
#include "foundation/stream/object_stream.h"
#include "platform/time_limits.h"
#include "platform/wide_string.h"

class CLumivor;
class CPaint;

// A shell that goes nowhere: the shell of a document that no page shows (a
// document being read, a benchmark's, a fuzz target's).
class CSilentDocumentShell : public CDocumentShell {
public:
    CPageSink& Pages() override { return m_pages; }
    CMessageSink& Messages() override { return m_messages; }
    void ClosePageWindows() override {}
    void SetFrameTitle(const CString&) override {}
    void SetCanvasCursor(int32_t) override {}
    void PostPictureReady() override {}
    bool AskSaveFile(const CString&, const CString&, const CString&, CString&) override { return false; }
    bool AskOpenFile(const CString&, CString&) override { return false; }
    // Nobody answers: the answer of a closed box is taken, that is no button.
    CString ShowMessage(const CString&, const CString&, const CString&) override { return CString(); }

private:
    CSilentPageSink m_pages;
    CSilentMessageSink m_messages;
};

// Thrown (as a CString) when a document holds a value that no document this
// program writes can hold: an aspect ratio or a background placement out of
// range.
inline constexpr char16_t kBadDocumentMessage[] = u"Bad file! The document holds a value out of range.";

// The movie list: always empty; stored as an empty section.
struct CMovieList {
    int32_t count = 0;
};

// What a stream holds of the document.
enum class EDocumentForm {
    kSnapshot, // the section without image bytes (undo history)
    kFile,     // the section with the background's image bytes
};

// The document section in modes 1 to 4 of the stream. Reading (mode 1) opens
// the document's edit bracket and empties its blocks, tree and selections;
// finishing (mode 4) repairs what a file could leave inconsistent (cycles of
// masks, effects and tree parents) and closes the bracket. A read that throws
// leaves the bracket open and the document half read: read into a fresh
// document (CDocumentFile does) and move it in on success.
class CDocumentSection {
public:
    static constexpr char kSignature[7] = {'L', 'u', 'm', 'i', 'v', 'o', 'r'};
    static constexpr int32_t kMajorVersion = 3;
    static constexpr int32_t kMinorVersion = 2;

    CDocumentSection(CLumivor& document, EDocumentForm form) : m_document(document), m_form(form) {}
    void Archive(CMyFile& file);

private:
    void ArchiveHeader(CMyFile& file);
    void ArchiveWorkId(CMyFile& file);
    void ArchiveAspect(CMyFile& file);
    void ArchiveBackground(CMyFile& file);
    void ArchiveImageBytes(CMyFile& file);
    void PrepareForRead();
    void ArchiveBlocks(CMyFile& file);
    void ArchiveTree(CMyFile& file);
    void ArchiveMovies(CMyFile& file);
    void FinishRead();

    CLumivor& m_document;
    EDocumentForm m_form;
};

// Produces the preview picture of a document: PNG bytes appended to `out`.
class CPreviewSource {
public:
    // False when no preview could be made in time (the fallback is used).
    virtual bool RenderPreview(CLumivor& document, CMyFile& out) = 0;

protected:
    ~CPreviewSource() = default;
};

// The preview rendered by the document's paint thread: a 64-pixel export with
// the canvas and the background image, no tablecloth. Waits at most
// `waitMilliseconds`; a job that is still queued then completes later on its
// own, into storage that stays alive until it does.
class CPaintThreadPreview : public CPreviewSource {
public:
    static constexpr int32_t kPreviewSize = 64;
    explicit CPaintThreadPreview(uint32_t waitMilliseconds = ScaledLimitMs(7000)) : m_wait(waitMilliseconds)
    {
    }
    bool RenderPreview(CLumivor& document, CMyFile& out) override;

private:
    uint32_t m_wait;
};

// The result of an open: ok, or the text that says why not.
struct COpenResult {
    bool ok = false;
    CString error;
};

class CDocumentFile {
public:
    // Background image files up to this size are stored byte for byte; larger
    // ones as a JPEG whose longer side is at most kMaxStoredImageSide.
    static constexpr size_t kMaxVerbatimImageBytes = 256000;
    static constexpr int kMaxStoredImageSide = 1536;
    // Larger files are no documents this program wrote: a document holds a
    // preview, records of a few hundred bytes per block and one stored
    // background picture of bounded size.
    static constexpr uintmax_t kMaxDocumentBytes = uintmax_t{1} << 30;
    // The first bytes of every document (those of its preview).
    static constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    // ---- Snapshots (undo history) ----
    // Writes the section (no preview, no image bytes, no checksum) into a
    // memory stream, replacing what it held.
    static void WriteSnapshot(CLumivor& document, CMyFile& memory);
    // Reads a snapshot's bytes back into the document. Throws the text of the
    // failure and leaves the document unchanged when they cannot be read. The
    // background shows `picture`, the encoded bytes kept with the snapshot;
    // without them (or when they do not decode) the image is kept when the
    // path is the present one, else reloaded from its path.
    static void ReadSnapshot(CLumivor& document, const CMyFile& memory, const CImageBytes& picture = nullptr);

    // ---- Files ----
    // Opens the file at `path` into the document; on success the document
    // takes the path. On failure the document is unchanged and the result
    // carries the text to show.
    static COpenResult Open(CLumivor& document, const CString& path);
    // Writes the document that a snapshot holds to path as a file, without a
    // preview. The document is built aside, without taking over the
    // program-wide references of the document on screen. False when the
    // snapshot cannot be read or the file not written.
    static bool SaveSnapshotAsFile(const std::vector<uint8_t>& snapshot, const CString& path);
    // Saves the document to `path` (the preview skipped when asked: the
    // fallback picture is stored). False when the file could not be written
    // completely; the file at `path` is then the old one.
    static bool Save(CLumivor& document, const CString& path, bool skipPreview);
    static bool Save(CLumivor& document, const CString& path, CPreviewSource* preview);

    // ---- The bytes of a file ----
    // Appends the whole file to `out`: the preview (the fallback when
    // `preview` is null or fails, or while the document's no-preview flag is
    // set), the section with image bytes, the checksum.
    static void WriteFileBytes(CLumivor& document, CMyFile& out, CPreviewSource* preview);
    // Reads a whole file held in a memory stream into the document in three
    // passes: checksum, preview skipped, section. Throws the text of the
    // failure. The document should be a fresh one (see ReadFileInto).
    static void ReadFileBytes(CLumivor& document, CMyFile& bytes);
    // Reads a whole file into a fresh document and, on success, moves it into
    // `document`, after `beforeMove` (when given) has run, e.g. to reset the
    // view. Throws the text of the failure; `document` is unchanged then and
    // `beforeMove` has not run.
    static void ReadFileInto(CLumivor& document, CMyFile& bytes,
                             const std::function<void()>& beforeMove = nullptr);

    // The fallback preview: the program's www/about.png, else a PNG signature
    // followed by an empty IEND chunk.
    static std::vector<uint8_t> FallbackPreview();
    // The PNG at the start of the stream, skipped: the position moves past the
    // chunk named "IEND" (or "iend"), or to the end when the stream ends first.
    // Throws when the signature is missing or a chunk runs past the end.
    static void SkipPreview(CMyFile& bytes);
    // The bytes to store for a background image: verbatim up to
    // kMaxVerbatimImageBytes, else re-encoded (empty when that fails) from
    // `decoded`, the picture the bytes decode to, or when that is null from
    // the bytes.
    static std::vector<uint8_t> StoredImageBytes(const std::vector<uint8_t>& encoded,
                                                 const CPaint* decoded = nullptr);
    // Loads a whole regular file of at most maxBytes into a memory stream;
    // false when it cannot be read or the memory for it cannot be had.
    static bool LoadFile(const CString& path, CMyFile& memory, uintmax_t maxBytes = CMyFile::kMaxLength);
    // LoadFile for a document: false, before anything is read into memory,
    // for a file larger than kMaxDocumentBytes or one that does not begin
    // with the PNG signature of the preview. When `notADocument` is given it
    // tells those files (true) from one that cannot be read at all (false).
    static bool LoadDocumentFile(const CString& path, CMyFile& memory, bool* notADocument = nullptr);
    // Writes bytes to `path` through a temporary file beside it, renamed over
    // `path` once complete; false (and the temporary file removed) on failure.
    static bool WriteFileAtomically(const CString& path, const uint8_t* bytes, size_t n);
};
