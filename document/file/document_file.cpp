// The document file and the undo snapshots. See document_file.h.
#include "document/file/document_file.h"
#include "document/file/product_information.h"
#include "document/file/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "blocks/render/geometry_helpers.h"
#include "document/lumivor.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"
#include "platform/program_folder.h"

namespace {

constexpr uint8_t kEmptyPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00,
                                 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr int kFormatJpeg = 2;
constexpr int kFormatPng = 13;
// The aspect ratios a document may have; a file outside them is refused.
constexpr double kMinAspect = 1e-3;
constexpr double kMaxAspect = 1e3;
// A picture file named by a document is read only when it is a regular file
// of at most this size.
constexpr uintmax_t kMaxPictureFileBytes = 64u << 20;
// Smallest stored records: a block (id, type name count, record size), a
// tree item or a link (id, record size).
constexpr int32_t kMinBlockBytes = 12;
constexpr int32_t kMinItemBytes = 8;

[[noreturn]] void ThrowBadDocument()
{
    throw CString(kBadDocumentMessage);
}

std::filesystem::path FsPath(const CString& path)
{
    return std::filesystem::path(ToUtf8Std(path.View()));
}

// A document to read into, built without taking over the program-wide
// references of the document that is shown.
class CFreshDocument {
public:
    CFreshDocument()
    {
        CBlockDocument* current = CBlockDocument::GetCurrent();
        CFollowList* currentLinks = CFollowList::GetCurrent();
        document = std::make_unique<CLumivor>(m_shell);
        CBlockDocument::SetCurrent(current);
        CFollowList::SetCurrent(currentLinks);
    }

private:
    CSilentDocumentShell m_shell;

public:
    std::unique_ptr<CLumivor> document;
};

// Loads a picture file named by a document into the background.
bool LoadPictureFile(CBackground& background, const CString& path)
{
    CMyFile memory;
    if (path.IsEmpty() || !CDocumentFile::LoadFile(path, memory, kMaxPictureFileBytes))
        return false;
    const uint8_t* data = memory.GetBuffer();
    return data != nullptr && background.LoadFromBytes(std::vector<uint8_t>(data, data + memory.GetLength()));
}

// Breaks every chain of masks that leads back to where it started: a block
// that its own mask chain reaches loses its mask.
void BreakMaskCycles(CLumivor& document)
{
    const std::vector<CBlock*> blocks = document.AllBlocks();
    for (CBlock* block : blocks) {
        CBlock* walker = block->mask;
        for (size_t steps = 0; walker != nullptr && steps <= blocks.size(); ++steps) {
            if (walker == block) {
                block->mask = nullptr;
                break;
            }
            walker = walker->mask;
        }
    }
}

// Whether `to` can be reached from `from` through target lists.
bool ReachesThroughTargets(const CBlock* from, const CBlock* to, size_t limit)
{
    std::vector<const CBlock*> pending{from};
    std::vector<const CBlock*> seen;
    while (!pending.empty() && seen.size() <= limit) {
        const CBlock* block = pending.back();
        pending.pop_back();
        if (block == to)
            return true;
        if (std::find(seen.begin(), seen.end(), block) != seen.end())
            continue;
        seen.push_back(block);
        for (auto* node = block->targets.head; node != nullptr; node = node->next)
            pending.push_back(node->item);
    }
    return false;
}

// Drops every target-list entry that would let a block act on itself, directly
// or through other blocks' lists.
void BreakEffectCycles(CLumivor& document)
{
    const std::vector<CBlock*> blocks = document.AllBlocks();
    for (CBlock* block : blocks) {
        std::vector<CBlock*> targets;
        for (auto* node = block->targets.head; node != nullptr; node = node->next)
            targets.push_back(node->item);
        for (CBlock* target : targets) {
            if (ReachesThroughTargets(target, block, blocks.size()))
                RemoveFromTargetList(block, target);
        }
    }
}

// Lets go of everything that points into the document's blocks and tree:
// selections, the pressed object, snapshots, markers, the paint thread's
// current block and the tree's right-click options. Inside the edit bracket.
void ForgetEditingState(CLumivor& doc)
{
    doc.PaintThread().currentBlock.store(nullptr);
    doc.Tree().ClearBlockOptions();
    doc.ClearSnapshotList();
    doc.InsertMarkers().clear();
    doc.WidthSnapshot().Clear();
    doc.Selection().block = nullptr;
    doc.Selection().curve = nullptr;
    doc.Selection().segment = -1;
    doc.Selection().point = nullptr;
    doc.Selection().lastBlock = nullptr;
    doc.EditState().pressedObject = nullptr;
    doc.EditState().pressedKind = 0;
    doc.ToolState().newBlockType = 0;
}

// Exchanges the blocks and tree items of two documents (the nodes stay where
// they are) and gives `to` the stored values of `from`.
void SwapContent(CLumivor& to, CLumivor& from)
{
    CBlockList& toBlocks = to.Blocks();
    CBlockList& fromBlocks = from.Blocks();
    std::swap(toBlocks.head, fromBlocks.head);
    std::swap(toBlocks.tail, fromBlocks.tail);
    std::swap(toBlocks.count, fromBlocks.count);
    TList<CTreeItem>& toItems = to.Tree();
    TList<CTreeItem>& fromItems = from.Tree();
    std::swap(toItems.head, fromItems.head);
    std::swap(toItems.tail, fromItems.tail);
    std::swap(toItems.count, fromItems.count);
    to.WorkId() = from.WorkId();
    to.GetProductInformation() = from.GetProductInformation();
    to.GetProductInformation().owner = &to;
    to.aspect = from.aspect;
}

// Gives `to` the background of `from`. A snapshot's picture, when it comes
// with one, is what `to` shows (decoded only when `to` shows another one).
// Without a picture of its own, `from` keeps the present picture of `to` when
// asked and the path is the same, else the picture is loaded from the path.
void TakeBackground(CBackground& to, const CBackground& from, bool keepPresentImage,
                    const CImageBytes& snapshotPicture)
{
    const bool keepImage = keepPresentImage && !from.HasImage() && to.HasImage() && to.path == from.path;
    if (snapshotPicture != nullptr && to.LoadFromSharedBytes(snapshotPicture)) {
        // The picture the snapshot was taken with is shown.
    } else if (from.HasImage()) {
        // The read decoded the picture already: its pixels are taken as they are.
        to.CopyImageFrom(from);
    } else if (!keepImage) {
        to.RemoveImage();
    }
    to.path = from.path;
    to.opacity = from.opacity;
    to.SetPlacement(from.GetPlacement());
    to.SetColours(from.GetColours());
    if (!to.HasImage())
        LoadPictureFile(to, to.path);
}

// Moves what the fresh document read into the shown one inside its edit
// bracket; the shown document's old blocks and items are freed before its
// workers run again.
void MoveInto(CLumivor& live, CLumivor& fresh, bool keepPresentImage,
              const CImageBytes& snapshotPicture = nullptr)
{
    live.SetToolMode(ToolModeNone);
    live.BeginEdit(nullptr, nullptr);
    ForgetEditingState(live);
    live.PaintThread().FreeDisplayCopy();
    SwapContent(live, fresh);
    fresh.Tree().TList<CTreeItem>::RemoveAll();
    fresh.Blocks().RemoveAll();
    TakeBackground(live.Background(), fresh.Background(), keepPresentImage, snapshotPicture);
    live.EndEdit();
    live.Tree().Reload();
}

// The preview jobs that a save stopped waiting for; each stays alive until
// the paint thread has finished it.
struct CPreviewJob {
    CExportJob job;
    CPaint picture;
};
std::mutex g_abandonedLock;
std::vector<std::unique_ptr<CPreviewJob>> g_abandoned;

void KeepUntilFinished(std::unique_ptr<CPreviewJob> job)
{
    std::lock_guard<std::mutex> guard(g_abandonedLock);
    std::erase_if(g_abandoned, [](const std::unique_ptr<CPreviewJob>& j) { return j->job.finished.load(); });
    g_abandoned.push_back(std::move(job));
}

} // namespace

// ---------------------------------------------------------------------------
// The section

void CDocumentSection::Archive(CMyFile& file)
{
    file.BeginChunk();
    ArchiveHeader(file);
    ArchiveWorkId(file);
    m_document.GetProductInformation().Serialize(file);
    ArchiveAspect(file);
    ArchiveBackground(file);
    if (file.mode == CMyFile::kModeRead)
        PrepareForRead();
    ArchiveBlocks(file);
    ArchiveTree(file);
    m_document.FollowList().ArchiveInDocument(file);
    ArchiveMovies(file);
    file.EndChunk();
    if (file.mode == CMyFile::kModeFinish)
        FinishRead();
}

void CDocumentSection::ArchiveHeader(CMyFile& file)
{
    if (file.mode == CMyFile::kModeWrite) {
        file.Serialize(const_cast<char*>(kSignature), sizeof kSignature);
        int32_t major = kMajorVersion;
        int32_t minor = kMinorVersion;
        file.Serialize(major);
        file.Serialize(minor);
        return;
    }
    if (file.mode != CMyFile::kModeRead)
        return;
    char signature[sizeof kSignature] = {};
    if (file.Serialize(signature, sizeof signature) != sizeof signature ||
        std::memcmp(signature, kSignature, sizeof signature) != 0)
        throw CString(u"Can not read file. Bad signature!");
    int32_t major = 0;
    int32_t minor = 0;
    file.Serialize(major);
    file.Serialize(minor);
    if (major > kMajorVersion || minor > kMinorVersion) {
        // The message box shows this text as it is: it is translated here.
        const CString format =
            Translated(u"Can not read file. File version is %d.%d, while current version is %d.%d");
        throw FormatText(format.GetString(), major, minor, kMajorVersion, kMinorVersion);
    }
}

// The work id is a GUID: a 32-bit, two 16-bit fields and eight bytes, each
// stored little-endian.
void CDocumentSection::ArchiveWorkId(CMyFile& file)
{
    std::array<uint8_t, 16>& id = m_document.WorkId();
    uint32_t first = 0;
    uint16_t second = 0;
    uint16_t third = 0;
    uint8_t rest[8] = {};
    if (file.mode == CMyFile::kModeWrite) {
        first = id[0] | id[1] << 8 | id[2] << 16 | static_cast<uint32_t>(id[3]) << 24;
        second = static_cast<uint16_t>(id[4] | id[5] << 8);
        third = static_cast<uint16_t>(id[6] | id[7] << 8);
        std::memcpy(rest, id.data() + 8, 8);
    }
    const bool a = file.Serialize(first) == 4;
    const bool b = file.Serialize(second) == 2;
    const bool c = file.Serialize(third) == 2;
    const bool d = file.Serialize(rest, 8) == 8;
    if (file.mode != CMyFile::kModeRead)
        return;
    if (a) {
        for (int i = 0; i < 4; ++i)
            id[i] = static_cast<uint8_t>(first >> (8 * i));
    }
    if (b) {
        id[4] = static_cast<uint8_t>(second);
        id[5] = static_cast<uint8_t>(second >> 8);
    }
    if (c) {
        id[6] = static_cast<uint8_t>(third);
        id[7] = static_cast<uint8_t>(third >> 8);
    }
    if (d)
        std::memcpy(id.data() + 8, rest, 8);
}

void CDocumentSection::ArchiveAspect(CMyFile& file)
{
    double aspect = m_document.aspect;
    file.Serialize(aspect);
    if (file.mode != CMyFile::kModeRead)
        return;
    if (!std::isfinite(aspect) || aspect < kMinAspect || aspect > kMaxAspect)
        ThrowBadDocument();
    m_document.aspect = aspect;
}

void CDocumentSection::ArchiveBackground(CMyFile& file)
{
    if (file.mode != CMyFile::kModeRead && file.mode != CMyFile::kModeWrite)
        return;
    CBackground& background = m_document.Background();
    CBackgroundPlacement placement = background.GetPlacement();
    CCanvasColours colours = background.GetColours();
    file.Serialize(background.opacity);
    file.Serialize(placement.left);
    file.Serialize(placement.top);
    file.Serialize(placement.right);
    file.Serialize(placement.bottom);
    file.Serialize(&colours.canvas, 4);
    file.Serialize(&colours.margin1, 3);
    file.Serialize(&colours.margin2, 3);
    file.SerializeString(background.path);
    if (m_form == EDocumentForm::kFile)
        ArchiveImageBytes(file);
    if (file.mode != CMyFile::kModeRead)
        return;
    if (!placement.IsFinite() || !(placement.right > placement.left) || !(placement.bottom > placement.top))
        ThrowBadDocument();
    background.SetPlacement(placement);
    background.SetColours(colours);
}

void CDocumentSection::ArchiveImageBytes(CMyFile& file)
{
    CBackground& background = m_document.Background();
    if (file.mode == CMyFile::kModeWrite) {
        // The shown pixels are re-encoded where the bytes are too large to
        // store, rather than decoding the bytes once more.
        const std::vector<uint8_t> stored =
            background.HasImage() ? CDocumentFile::StoredImageBytes(background.GetImageBytes(), &background)
                                  : std::vector<uint8_t>();
        int32_t n = static_cast<int32_t>(stored.size());
        file.Serialize(n);
        if (n > 0)
            file.Serialize(const_cast<uint8_t*>(stored.data()), n);
        return;
    }
    int32_t n = 0;
    std::vector<uint8_t> bytes;
    if (file.SerializeCount(n, 1) && n > 0) {
        bytes.resize(static_cast<size_t>(n));
        if (file.Serialize(bytes.data(), n) != n)
            bytes.clear();
    }
    // The stored picture first (it is what the document showed); the file it
    // came from only when none was stored or it does not decode.
    if (bytes.empty() || !background.LoadFromBytes(std::move(bytes)))
        LoadPictureFile(background, background.path);
}

void CDocumentSection::PrepareForRead()
{
    m_document.SetToolMode(ToolModeNone);
    m_document.BeginEdit(nullptr, nullptr);
    ForgetEditingState(m_document);
    m_document.Tree().TList<CTreeItem>::RemoveAll();
    m_document.Blocks().RemoveAll();
}

void CDocumentSection::ArchiveBlocks(CMyFile& file)
{
    file.BeginChunk();
    if (file.mode == CMyFile::kModeWrite) {
        int32_t count = m_document.BlockCount();
        file.SerializeCount(count, kMinBlockBytes);
        for (CBlock* block : m_document.AllBlocks()) {
            file.ArchiveId(block);
            CString name;
            block->GetTypeName(name);
            file.SerializeString(name);
            block->Archive(file);
        }
    } else if (file.mode == CMyFile::kModeRead) {
        int32_t count = 0;
        if (file.SerializeCount(count, kMinBlockBytes)) {
            for (int32_t i = 0; i < count; ++i) {
                uint32_t id = 0;
                const bool hasId = file.SerializeId(id);
                CString name;
                file.SerializeString(name);
                CBlock* block = CBlock::CreateFromTypeName(name, &m_document);
                if (block == nullptr)
                    ThrowBadDocument();
                if (hasId && id != 0)
                    file.Add(id, block);
                block->Archive(file);
            }
        }
    } else {
        for (CBlock* block : m_document.AllBlocks())
            block->Archive(file);
    }
    file.EndChunk();
}

namespace {

void ArchiveTreeItem(CMyFile& file, CTreeItem& item)
{
    file.BeginChunk();
    file.SerializeString(item.name);
    // The tree thread reads the mark while the user-interface thread writes it.
    uint8_t selected = item.selected.load();
    file.Serialize(selected);
    if (file.mode == CMyFile::kModeRead)
        item.selected.store(selected);
    file.ArchivePointer(item.parent);
    file.ArchivePointer(item.block);
    file.Serialize(item.open);
    file.EndChunk();
}

} // namespace

void CDocumentSection::ArchiveTree(CMyFile& file)
{
    CTree& tree = m_document.Tree();
    file.BeginChunk();
    if (file.mode == CMyFile::kModeRead) {
        int32_t count = 0;
        if (file.SerializeCount(count, kMinItemBytes)) {
            for (int32_t i = 0; i < count; ++i) {
                uint32_t id = 0;
                const bool hasId = file.SerializeId(id);
                CTreeItem* item = tree.AddNew();
                if (hasId && id != 0)
                    file.Add(id, item);
                ArchiveTreeItem(file, *item);
            }
        }
    } else {
        if (file.mode == CMyFile::kModeWrite) {
            int32_t count = tree.count;
            file.SerializeCount(count, kMinItemBytes);
        }
        for (CTreeItem* item = tree.head; item != nullptr; item = CTree::GetNext(item)) {
            file.ArchiveId(item);
            ArchiveTreeItem(file, *item);
        }
    }
    file.EndChunk();
}

void CDocumentSection::ArchiveMovies(CMyFile& file)
{
    file.BeginChunk();
    int32_t count = 0;
    file.Serialize(count);
    if (file.mode == CMyFile::kModeRead && count != m_document.MovieList().count && count > 0) {
        uint32_t id = 0;
        file.SerializeId(id);
        CString name;
        file.SerializeString(name);
        ThrowUnknownMovieType(name);
    }
    file.EndChunk();
}

void CDocumentSection::FinishRead()
{
    BreakMaskCycles(m_document);
    BreakEffectCycles(m_document);
    // Repairs parent links that loop or leave the tree and gives the tree the
    // shape the blocks' effects ask for.
    m_document.Tree().Validate();
    // Closes the bracket that the read pass opened (only a read that got this
    // far reaches the finish pass).
    m_document.EndEdit();
}

// ---------------------------------------------------------------------------
// The preview

bool CPaintThreadPreview::RenderPreview(CLumivor& document, CMyFile& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_wait);
    std::unique_ptr<CPreviewJob> preview;
    // A pass that a newer request interrupts ends its export as failed: the
    // preview is asked for again (a few times at most) before the fallback
    // picture is used.
    for (int attempt = 0; attempt < 3; ++attempt) {
        preview = std::make_unique<CPreviewJob>();
        preview->job.size = kPreviewSize;
        preview->job.canvas = true;
        preview->job.backgroundImage = true;
        preview->job.result = &preview->picture;
        if (!document.PaintThread().QueueExport(preview->job))
            return false;
        while (!preview->job.finished.load()) {
            if (std::chrono::steady_clock::now() > deadline) {
                KeepUntilFinished(std::move(preview));
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (preview->job.ok.load() && preview->picture.HasPixels())
            break;
    }
    if (!preview->job.ok.load() || !preview->picture.HasPixels())
        return false;
    CMyFile png;
    png.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    preview->picture.FlipVertical();
    if (!preview->picture.SaveImage(png, kFormatPng) || png.GetLength() == 0)
        return false;
    out.Write(png.GetBuffer(), png.GetLength());
    return true;
}

std::vector<uint8_t> CDocumentFile::FallbackPreview()
{
    CMyFile about;
    const std::filesystem::path path = ProgramFolder() / "www" / "about.png";
    if (LoadFile(FromUtf8(path.string().c_str()), about) && about.GetLength() > 0)
        return std::vector<uint8_t>(about.GetBuffer(), about.GetBuffer() + about.GetLength());
    return std::vector<uint8_t>(std::begin(kEmptyPng), std::end(kEmptyPng));
}

void CDocumentFile::SkipPreview(CMyFile& bytes)
{
    const uint32_t length = bytes.GetLength();
    uint8_t signature[8];
    if (bytes.Read(signature, 8) != 8)
        return;
    for (;;) {
        uint8_t head[8];
        if (bytes.Read(head, 8) != 8)
            return;
        const uint32_t chunk = static_cast<uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        const uint32_t remaining = length - bytes.GetPosition();
        // The chunk's data and its CRC must lie within the file.
        if (chunk > remaining || remaining - chunk < 4)
            CMyFile::ThrowBadStream();
        bytes.Seek(bytes.GetPosition() + chunk + 4);
        if (std::memcmp(head + 4, "IEND", 4) == 0 || std::memcmp(head + 4, "iend", 4) == 0)
            return;
    }
}

std::vector<uint8_t> CDocumentFile::StoredImageBytes(const std::vector<uint8_t>& encoded,
                                                     const CPaint* decoded)
{
    if (encoded.size() <= kMaxVerbatimImageBytes)
        return encoded;
    CPaint loaded;
    if (decoded == nullptr) {
        CMyFile in;
        in.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        in.Write(encoded.data(), static_cast<uint32_t>(encoded.size()));
        in.SeekToBegin();
        if (!loaded.LoadImage(in))
            return {};
        decoded = &loaded;
    }
    const CPaint& picture = *decoded;
    if (!picture.HasPixels())
        return {};
    int w = picture.width;
    int h = picture.height;
    if (std::max(w, h) > kMaxStoredImageSide) {
        const int64_t longer = std::max(w, h);
        const int64_t shorter = std::min(w, h);
        const int scaled = static_cast<int>(std::max<int64_t>(1, shorter * kMaxStoredImageSide / longer));
        w = picture.width >= picture.height ? kMaxStoredImageSide : scaled;
        h = picture.width >= picture.height ? scaled : kMaxStoredImageSide;
    }
    // Drawn into an opaque surface: a JPEG has no transparency.
    CPaint opaque;
    opaque.SetSize(w, h);
    opaque.StretchBlit(0, 0, w, h, picture);
    opaque.FlipVertical();
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    if (!opaque.SaveImage(out, kFormatJpeg) || out.GetLength() == 0)
        return {};
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// ---------------------------------------------------------------------------
// Whole files

void CDocumentFile::WriteFileBytes(CLumivor& document, CMyFile& out, CPreviewSource* preview)
{
    const bool rendered =
        !document.NoPreview() && preview != nullptr && preview->RenderPreview(document, out);
    if (!rendered) {
        const std::vector<uint8_t> fallback = FallbackPreview();
        out.Write(fallback.data(), static_cast<uint32_t>(fallback.size()));
    }
    out.mode = CMyFile::kModeWrite;
    out.selfContained = true;
    CDocumentSection(document, EDocumentForm::kFile).Archive(out);
    out.mode = CMyFile::kModeIdle;
    uint32_t checksum = out.GetChecksum(-1);
    out.Seek(out.GetLength());
    out.Write(&checksum, 4);
}

void CDocumentFile::ReadFileBytes(CLumivor& document, CMyFile& bytes)
{
    const uint32_t length = bytes.GetLength();
    if (length < 4)
        CMyFile::ThrowBadStream();
    uint32_t stored = 0;
    bytes.Seek(length - 4);
    bytes.Read(&stored, 4);
    if (bytes.GetChecksum(static_cast<int32_t>(length - 4)) != stored)
        throw CString(u"Bad checksum!");
    // The checksum is no part of what is read next.
    bytes.Reserve(length - 4);
    bytes.SeekToBegin();
    bytes.SetResolveLiveIds(false);
    SkipPreview(bytes);
    CDocumentSection section(document, EDocumentForm::kFile);
    bytes.ReadObject(section);
}

void CDocumentFile::ReadFileInto(CLumivor& document, CMyFile& bytes, const std::function<void()>& beforeMove)
{
    CFreshDocument fresh;
    ReadFileBytes(*fresh.document, bytes);
    if (beforeMove)
        beforeMove();
    MoveInto(document, *fresh.document, false);
}

COpenResult CDocumentFile::Open(CLumivor& document, const CString& path)
{
    COpenResult result;
    CMyFile bytes;
    if (!LoadDocumentFile(path, bytes)) {
        result.error = u"Can not open file.";
        return result;
    }
    try {
        ReadFileInto(document, bytes);
    } catch (const CString& text) {
        result.error = text;
        return result;
    } catch (...) {
        result.error = u"Unknown error.";
        return result;
    }
    document.Path() = path;
    result.ok = true;
    return result;
}

bool CDocumentFile::SaveSnapshotAsFile(const std::vector<uint8_t>& snapshot, const CString& path)
{
    try {
        // Built without taking over the program-wide references of the
        // document on screen.
        CBlockDocument* current = CBlockDocument::GetCurrent();
        CFollowList* currentLinks = CFollowList::GetCurrent();
        CSilentDocumentShell shell;
        auto document = std::make_unique<CLumivor>(shell);
        CBlockDocument::SetCurrent(current);
        CFollowList::SetCurrent(currentLinks);

        CMyFile bytes;
        bytes.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        bytes.Write(snapshot.data(), static_cast<uint32_t>(snapshot.size()));
        bytes.SeekToBegin();
        bytes.SetResolveLiveIds(false);
        CDocumentSection section(*document, EDocumentForm::kSnapshot);
        bytes.ReadObject(section);
        return CDocumentFile::Save(*document, path, static_cast<CPreviewSource*>(nullptr));
    } catch (...) {
        return false;
    }
}

bool CDocumentFile::Save(CLumivor& document, const CString& path, bool skipPreview)
{
    CPaintThreadPreview preview;
    return Save(document, path, skipPreview ? nullptr : &preview);
}

bool CDocumentFile::Save(CLumivor& document, const CString& path, CPreviewSource* preview)
{
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    WriteFileBytes(document, out, preview);
    return WriteFileAtomically(path, out.GetBuffer(), out.GetLength());
}

// ---------------------------------------------------------------------------
// Snapshots

void CDocumentFile::WriteSnapshot(CLumivor& document, CMyFile& memory)
{
    memory.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    memory.mode = CMyFile::kModeWrite;
    memory.selfContained = true;
    CDocumentSection(document, EDocumentForm::kSnapshot).Archive(memory);
    memory.mode = CMyFile::kModeIdle;
}

void CDocumentFile::ReadSnapshot(CLumivor& document, const CMyFile& memory, const CImageBytes& picture)
{
    CMyFile bytes;
    bytes.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    if (memory.GetLength() > 0)
        bytes.Write(memory.GetBuffer(), memory.GetLength());
    bytes.SeekToBegin();
    bytes.SetResolveLiveIds(false);
    CFreshDocument fresh;
    CDocumentSection section(*fresh.document, EDocumentForm::kSnapshot);
    bytes.ReadObject(section);
    MoveInto(document, *fresh.document, true, picture);
}

// ---------------------------------------------------------------------------
// Files on disk

bool CDocumentFile::LoadFile(const CString& path, CMyFile& memory, uintmax_t maxBytes)
{
    std::error_code error;
    const std::filesystem::path file = FsPath(path);
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > std::min<uintmax_t>(maxBytes, CMyFile::kMaxLength))
        return false;
    CFileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    memory.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    // Memory that cannot be had refuses the file.
    if (!memory.TryReserve(static_cast<uint32_t>(size)))
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd.Get(), memory.GetBuffer() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    memory.Reserve(static_cast<uint32_t>(done));
    memory.SeekToBegin();
    return done == size;
}

bool CDocumentFile::LoadDocumentFile(const CString& path, CMyFile& memory, bool* notADocument)
{
    bool refused = false;
    if (notADocument == nullptr)
        notADocument = &refused;
    *notADocument = false;
    // The size and the first bytes are checked before the file is read: a
    // large file that is no document is refused without reading it.
    std::error_code error;
    const std::filesystem::path file = FsPath(path);
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return false;
    CFileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    uint8_t head[sizeof(kPngSignature)];
    if (size > kMaxDocumentBytes || size < sizeof(kPngSignature) + 4 ||
        ::pread(fd.Get(), head, sizeof(head), 0) != static_cast<ssize_t>(sizeof(head)) ||
        std::memcmp(head, kPngSignature, sizeof(head)) != 0) {
        *notADocument = true;
        return false;
    }
    return LoadFile(path, memory, kMaxDocumentBytes);
}

bool CDocumentFile::WriteFileAtomically(const CString& path, const uint8_t* bytes, size_t n)
{
    CReplacingFile file;
    return file.Create(path) && file.Write(bytes, n) && file.Commit();
}
