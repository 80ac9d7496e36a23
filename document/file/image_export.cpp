/*
 * Takes an export from its settings to encoded image bytes, and carries out the tool panel's
 * export commands. StartExport fills a job that points at this object's own picture, the caller
 * polls IsFinished, and Encode then turns that picture into an image. The paint thread works on
 * the job and the picture until the job has ended, so Encode refuses to read them before the
 * finished flag is set. The commands change the document's export settings, while OnFileExport
 * only checks a path and passes it on to a queue.
 */
#include "document/file/image_export.h"

#include <malloc.h>

#include <algorithm>

#include "document/model/export_order.h"
#include "document/lumivor.h"
#include "document/model/message_sink.h"
#include "foundation/stream/object_stream.h"
#include "foundation/stream/settings.h"
#include "foundation/text/dictionary.h"
#include "platform/allocator_settings.h"

namespace {

// A copy of the picture's colours without opacity values: what a JPEG holds.
void CopyColours(const CPaint& picture, CPaint& out)
{
    out.SetAlphaEnabled(false);
    out.CopyRasterFrom(picture);
}

// The picture mixed over the margin checkerboard by its opacity values.
void ComposeOverTablecloth(const CPaint& picture, const CCanvasColours& colours, CPaint& out)
{
    out.SetAlphaEnabled(false); // the mixing blend
    out.SetSize(picture.GetBufferWidth(), picture.GetBufferHeight());
    // The corners are the first and last pixel, so an 800 by 600 picture gives 0, 0, 799, 599. The
    // checkerboard has to be drawn before the picture is mixed over it.
    DrawCheckerboard(out, CRectangle{0, 0, out.GetBufferWidth() - 1, out.GetBufferHeight() - 1}, colours);
    out.color.alpha = 255;
    out.Blit(0, 0, picture);
}

} // namespace

bool EncodeExportPicture(const CPaint& picture, bool tablecloth, const CCanvasColours& colours,
                         int32_t format, CMyFile& target)
{
    if (!picture.HasPixels())
        return false;
    CPaint image;
    // The tablecloth is tested before the format, so a PNG with a tablecloth also goes out without
    // opacity values.
    if (tablecloth) {
        ComposeOverTablecloth(picture, colours, image);
    } else if (format == kExportFormatPng) {
        image.SetAlphaEnabled(true);
        image.CopyRasterFrom(picture);
    } else {
        // Only PNG keeps the opacity values; any other format gets 24 bits.
        CopyColours(picture, image);
    }
    image.FlipVertical();
    return image.SaveImage(target, format);
}

CImageExport::CImageExport(CBackgroundThreadPaint& thread, const CCanvasColours& colours)
    : m_thread(thread), m_colours(colours)
{
    m_picture.SetAlphaEnabled(true);
    // Large blocks get pages of their own, so that an export's surfaces are
    // given back once freed.
    ApplyAllocatorSettings();
}

CImageExport::~CImageExport()
{
    // The job must have ended before the buffers go, because a running pass still draws into
    // m_picture.
    EndExport();
    // The picture and the surfaces of its pass and its encoding are the
    // largest blocks the program allocates, made on two threads: once freed,
    // the allocator keeps them in its pools unless asked to give them back.
    m_picture.FreeBuffers();
    malloc_trim(0);
}

bool CImageExport::StartExport(const CExportSettings& settings, CStopExportWait& stop)
{
    // The pass gets only the size, canvas and background image; the tablecloth and the format wait
    // in this copy until Encode.
    m_settings = settings;
    m_job.size = settings.size;
    m_job.canvas = settings.canvas;
    m_job.backgroundImage = settings.backgroundImage;
    m_job.result = &m_picture;
    return m_thread.StartExport(m_job, stop);
}

bool CImageExport::IsFinished()
{
    // Runs before the flag is read, so that a job just ended as failed is reported by this same
    // call.
    m_thread.CompleteIfOrphaned(m_job);
    return m_job.finished.load();
}

void CImageExport::EndExport()
{
    m_thread.EndExport(m_job);
}

bool CImageExport::Encode(CMyFile& target)
{
    if (!m_job.finished.load() || !m_job.ok.load())
        return false;
    return EncodeExportPicture(m_picture, m_settings.tablecloth, m_colours, m_settings.format, target);
}

int32_t GetExportFormatOfPath(const CString& path)
{
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    const int dot = path.ReverseFind(u'.');
    // ReverseFind gives -1 when nothing is found, so "picture" has -1 for both and is refused. In
    // "/a.b/picture" the dot at 2 lies before the slash at 4 and belongs to a folder.
    if (dot <= slash)
        return 0;
    const CString extension = path.Mid(dot + 1);
    if (extension.CompareNoCase(u"png") == 0)
        return kExportFormatPng;
    if (extension.CompareNoCase(u"jpg") == 0 || extension.CompareNoCase(u"jpeg") == 0)
        return kExportFormatJpeg;
    return 0;
}

CString GetProposedExportName(const CString& documentPath)
{
    if (documentPath.IsEmpty())
        return CString(u"LumivorExport");
    const int slash = std::max(documentPath.ReverseFind(u'/'), documentPath.ReverseFind(u'\\'));
    CString name = documentPath.Mid(slash + 1);
    // Only the last extension is cut: "/work/plan.v2.png" becomes "plan.v2" and is proposed as
    // "plan.v2_export".
    const int dot = name.ReverseFind(u'.');
    if (dot >= 0)
        name = name.Left(dot);
    return name + u"_export";
}

void OnFileExportSize(CLumivor& document, int32_t size, int32_t flag)
{
    document.ExportSettings().size = std::clamp(size, kExportSizeMin, kExportSizeMax);
    if (flag == 2)
        document.NotifyControl();
}

void OnFileExportWithBackgroundImage(CLumivor& document, int32_t flag)
{
    document.ExportSettings().backgroundImage = flag != 0;
    document.NotifyControl();
    SaveExportWithBackground(document.ExportSettings().backgroundImage);
}

void OnFileExportWithTablecloth(CLumivor& document, int32_t flag)
{
    document.ExportSettings().tablecloth = flag != 0;
    document.NotifyControl();
    SaveExportWithTablecloth(document.ExportSettings().tablecloth);
}

void OnFileExportWithCanvas(CLumivor& document, int32_t flag)
{
    document.ExportSettings().canvas = flag != 0;
    document.NotifyControl();
    SaveExportWithCanvas(document.ExportSettings().canvas);
}

void OnFileExport(CLumivor& document, CExportQueue& exports)
{
    CString path;
    if (!document.Shell().AskSaveFile(GetProposedExportName(document.Path()), CString(kExportExtension),
                                      CString(kExportFilter), path)) {
        return;
    }
    if (GetExportFormatOfPath(path) == 0) {
        document.Shell().Messages().UnwritableExportType();
        return;
    }
    exports.QueueExport(path, document.ExportOrder());
}

void CExportCommands::ExportToFile()
{
    if (m_exports != nullptr)
        OnFileExport(m_document, *m_exports);
}
