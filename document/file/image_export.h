// Image export: a picture of the document rendered at a chosen size by the
// paint thread and encoded as a PNG or JPEG image, and the export commands of
// the tool panel's file tab.
//
// CImageExport hands the paint thread one export job, lets its caller poll
// for the end and then encodes the picture the pass left: over the margin
// checkerboard when the tablecloth is asked for, turned upright, and in the
// asked format (a PNG keeps the picture's transparency; a JPEG gets the
// colours alone, in 24 bits). A job that can never run any more (its request
// was dropped, or the paint thread stops) is ended as failed, so no caller
// waits forever.
//
// Threads: a CImageExport belongs to its caller's thread (the user-interface
// thread for the document file's preview, the account thread for the export
// to a file); the pass runs on the paint thread. The commands run on the
// user-interface thread.
#pragma once

#include <cstdint>

#include "document/model/background.h"
#include "document/model/export_order.h"
#include "document/render/paint_thread.h"
#include "foundation/raster/paint_surface.h"

class CExportQueue;
class CLumivor;
class CMyFile;

class CImageExport {
public:
    // The colours give the tablecloth's checkerboard.
    CImageExport(CBackgroundThreadPaint& thread, const CCanvasColours& colours);
    // Ends a job still held by the paint thread (the job lives here), frees
    // the picture and has the allocator return the free memory to the system.
    ~CImageExport();
    CImageExport(const CImageExport&) = delete;
    CImageExport& operator=(const CImageExport&) = delete;

    // Waits until the paint thread's export slot is free and queues the job;
    // false, finished and not ok, when the stop condition says stop first.
    bool StartExport(const CExportSettings& settings, CStopExportWait& stop);
    // Whether the job has ended, however (a job nothing will run any more is
    // ended here as failed).
    bool IsFinished();
    // Whether the pass rendered the whole picture (valid once finished).
    bool IsOk() const { return m_job.ok.load(); }
    // Withdraws a queued job or stops a running pass, and waits for its end.
    void EndExport();
    // After a finished, ok job: encodes the picture into the stream (a memory
    // stream receives exactly the image's bytes). False when the encoder fails.
    bool Encode(CMyFile& target);

private:
    CBackgroundThreadPaint& m_thread;
    CCanvasColours m_colours;
    CExportSettings m_settings;
    CPaint m_picture;
    CExportJob m_job;
};

// Encodes a rendered picture (with its opacity values) as an image: composed
// over the checkerboard when tablecloth is set, turned upright (the file's
// first row is the picture's top row), in the format's depth. The picture is
// left as it was.
bool EncodeExportPicture(const CPaint& picture, bool tablecloth, const CCanvasColours& colours,
                         int32_t format, CMyFile& target);

// The save dialog's file types: the two formats, then any file.
constexpr char16_t kExportFilter[] = u"Png files|*.png|JPEG files|*.jpg;*.jpeg|All files|*.*||";
constexpr char16_t kExportExtension[] = u"png";

// The format a target file's extension asks for: ".png" PNG, ".jpg" and
// ".jpeg" JPEG, in any case; 0 for any other name, which the export refuses.
int32_t GetExportFormatOfPath(const CString& path);

// The name the export's save dialog proposes: the document file's name without
// its folder and extension followed by "_export", or "LumivorExport" for a
// document without a file.
CString GetProposedExportName(const CString& documentPath);

// The export commands of the tool panel (user-interface thread).
// "file_export_size": the size, clamped to the slider's sizes; the tool panel
// is rebuilt only for the final value (flag 2).
void OnFileExportSize(CLumivor& document, int32_t size, int32_t flag);
// "file_export_with_background_image", "file_export_with_tablecloth",
// "file_export_with_canvas": store the option, rebuild the tool panel, keep
// the option in the settings.
void OnFileExportWithBackgroundImage(CLumivor& document, int32_t flag);
void OnFileExportWithTablecloth(CLumivor& document, int32_t flag);
void OnFileExportWithCanvas(CLumivor& document, int32_t flag);
// "file_export": asks for the target file and hands the chosen path to the
// export queue; a cancelled dialog does nothing, and a name
// of a type the export cannot write is refused with a message.
void OnFileExport(CLumivor& document, CExportQueue& exports);

// The export words of the "tool" page, as the command dispatcher calls them.
class CExportOperations {
public:
    virtual void ExportToFile() = 0;
    virtual void SetWithTablecloth(bool on) = 0;
    virtual void SetWithCanvas(bool on) = 0;
    virtual void SetWithBackgroundImage(bool on) = 0;
    virtual void SetSize(int32_t size, EUpdateUrgency urgency) = 0;

protected:
    ~CExportOperations() = default;
};

// The export commands of one document; `exports` is the queue that export
// requests go to (null: "file_export" asks nothing and queues nothing).
class CExportCommands final : public CExportOperations {
public:
    CExportCommands(CLumivor& document, CExportQueue* exports) : m_document(document), m_exports(exports) {}

    void ExportToFile() override;
    void SetWithTablecloth(bool on) override { OnFileExportWithTablecloth(m_document, on ? 1 : 0); }
    void SetWithCanvas(bool on) override { OnFileExportWithCanvas(m_document, on ? 1 : 0); }
    void SetWithBackgroundImage(bool on) override { OnFileExportWithBackgroundImage(m_document, on ? 1 : 0); }
    void SetSize(int32_t size, EUpdateUrgency urgency) override
    {
        OnFileExportSize(m_document, size, urgency);
    }

private:
    CLumivor& m_document;
    CExportQueue* m_exports;
};
