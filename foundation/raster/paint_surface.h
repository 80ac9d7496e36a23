// The raster drawing surface: a 24-bit pixel buffer stored bottom-up with an
// optional 8-bit alpha map and an optional per-pixel hit record that tells
// which object painted a pixel and which handler answers a pointer event
// there. Pictures are loaded and saved through FreeImage; a picture whose
// header declares more pixels than the load limit is refused before it is
// decoded (picture_headers.h reads the headers FreeImage cannot), and pictures
// FreeImage refuses, or whose size is not found, are read with Qt's image reader. A surface has no lock: one thread at a time
// (pictures load on any thread). The shared text raster that DrawTextRaster
// copies from is in text_raster.h.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "foundation/raster/colour.h"

class CMyFile;
struct CRectangle;
struct FIBITMAP;

// ---------------------------------------------------------------------------
// Hit records

class CPixelHandlerObject;

// A handler slot's function. When the slot's object is null the handler is a
// plain function and receives a null object; otherwise it is called with the
// object, normally through CallMemberHandler below.
typedef bool (*PixelHandler)(CPixelHandlerObject* object, int x, int y, intptr_t argument);

// Objects that answer pointer events on pixels. The document implements the
// curve handlers; curve drawing registers them on the surface it draws into
// (the surface is the document). Every handler returns false by default.
class CPixelHandlerObject {
public:
    virtual bool CurveHoverHandler(int x, int y, intptr_t argument);
    virtual bool CurveClickHandler(int x, int y, intptr_t argument);
    virtual bool CurveCursorHandler(int x, int y, intptr_t argument);
    virtual bool SampleHitHandler(int x, int y, intptr_t argument);
    // The pixels of a painted block (the argument is the block) and of the
    // empty canvas around the blocks.
    virtual bool BlockHoverHandler(int x, int y, intptr_t argument);
    virtual bool BlockClickHandler(int x, int y, intptr_t argument);
    virtual bool BlockCursorHandler(int x, int y, intptr_t argument);
    virtual bool CanvasClickHandler(int x, int y, intptr_t argument);
    virtual bool CanvasCursorHandler(int x, int y, intptr_t argument);
    // The pixels of a point marker (the argument is the point).
    virtual bool PointHoverHandler(int x, int y, intptr_t argument);
    virtual bool PointClickHandler(int x, int y, intptr_t argument);
    virtual bool PointCursorHandler(int x, int y, intptr_t argument);

protected:
    ~CPixelHandlerObject() = default;
};

// Turns a member function of T (T derived from CPixelHandlerObject) into a slot
// handler; a slot whose object was cleared answers false without a call.
template <class T, bool (T::*Method)(int, int, intptr_t)>
bool CallMemberHandler(CPixelHandlerObject* object, int x, int y, intptr_t argument)
{
    return object != nullptr && (static_cast<T*>(object)->*Method)(x, y, argument);
}

// Slot handlers of the curve handlers (virtual: they reach the document's).
inline constexpr PixelHandler kCurveHoverHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::CurveHoverHandler>;
inline constexpr PixelHandler kCurveClickHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::CurveClickHandler>;
inline constexpr PixelHandler kCurveCursorHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::CurveCursorHandler>;
inline constexpr PixelHandler kSampleHitHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::SampleHitHandler>;
inline constexpr PixelHandler kBlockHoverHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::BlockHoverHandler>;
inline constexpr PixelHandler kBlockClickHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::BlockClickHandler>;
inline constexpr PixelHandler kBlockCursorHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::BlockCursorHandler>;
inline constexpr PixelHandler kCanvasClickHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::CanvasClickHandler>;
inline constexpr PixelHandler kCanvasCursorHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::CanvasCursorHandler>;
inline constexpr PixelHandler kPointHoverHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::PointHoverHandler>;
inline constexpr PixelHandler kPointClickHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::PointClickHandler>;
inline constexpr PixelHandler kPointCursorHandler =
    &CallMemberHandler<CPixelHandlerObject, &CPixelHandlerObject::PointCursorHandler>;

// One handler slot: {object, handler, argument}. The argument is pointer-sized:
// it usually carries the address of the thing under the pixel.
struct CObjectSlot {
    CPixelHandlerObject* object;
    PixelHandler handler;
    intptr_t argument;
};

// A hit record: six handler slots. By the owners' convention slot 0
// is hovering, slot 1 a click and slot 4 the pointer shape. A reset record is
// all zero.
struct CObjectInfo {
    static constexpr int kSlotCount = 6;
    CObjectSlot handlers[kSlotCount]{}; // ("slots" is a Qt keyword)

    CObjectInfo() = default;
    CObjectInfo(const CObjectInfo&) = default;
    CObjectInfo& operator=(const CObjectInfo& other);

    void Reset();
    void Set(int slot, CPixelHandlerObject* object, PixelHandler handler, intptr_t argument);
    bool operator==(const CObjectInfo& other) const;

    // Counts the changes of every record through Reset, Set and assignment, so
    // that a surface sees at once that its current record is unchanged.
    static uint64_t GetChangeCount() { return s_changes.load(std::memory_order_relaxed); }

private:
    static void Changed() { s_changes.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<uint64_t> s_changes{0};
};

// The distinct hit records of one surface. A pixel keeps a 4-byte index into
// it instead of its own 144-byte record; index 0 is the reset record. Records
// are found by content, so every pixel painted with the same handlers shares
// one entry.
class CObjectInfoTable {
public:
    CObjectInfoTable() { Clear(); }

    // The index of a record equal to `record`, added when there is none.
    uint32_t IndexOf(const CObjectInfo& record);
    CObjectInfo& At(uint32_t index) { return m_records[index]; }
    const CObjectInfo& At(uint32_t index) const { return m_records[index]; }
    size_t GetCount() const { return m_records.size(); }
    // Only the reset record is left.
    void Clear();
    // Every slot of every record loses its object, except the slots whose
    // handler is one of `kept`.
    void ClearObjects(std::initializer_list<PixelHandler> kept = {});
    // Drops the records that none of the indices uses and renumbers them.
    void Compact(uint32_t* indices, int64_t count);
    size_t GetHeldBytes() const;

private:
    static uint64_t Hash(const CObjectInfo& record);

    std::vector<CObjectInfo> m_records;
    // Content hash to index; a hit is checked against the record itself.
    std::unordered_map<uint64_t, uint32_t> m_byHash;
};

// ---------------------------------------------------------------------------
// Surfaces

// The raster size, a virtual base shared by the surface and its views.
class CPaintBase {
public:
    int width = 400;
    int height = 300;
};

// How SetPixel combines a source colour with the destination.
enum class EBlendMode {
    Mix,       // d = (s x a + d x (255 - a)) / 255; the alpha map is not touched
    Replace,   // d = s; alpha = a
    Composite, // "over" with the destination alpha; alpha = combined alpha
};

class CPaint : public virtual CPaintBase, public CPixelHandlerObject {
public:
    // Record arrays of this many records or more are refused.
    static constexpr int64_t kMaxObjectInfoCount = 59652324;
    // Pictures larger than this are not loaded (a 16384 x 16384 picture).
    static constexpr int64_t kMaxLoadPixels = int64_t{16384} * 16384;

    // The shared text raster's device (text_raster.h).
    class CTextDC;

    CPaint();
    virtual ~CPaint();
    CPaint(const CPaint&) = delete;
    CPaint& operator=(const CPaint&) = delete;

    // Owner hooks.
    virtual void Draw() {}
    virtual void Refresh(); // PrepareDraw, Draw, Present
    virtual void PrepareDraw() {}
    virtual void Present() {}
    virtual void GetCursorPosition(int& x, int& y);

    // Buffers. SetSize keeps buffers (and contents) whose byte size does not
    // change; a failed allocation reaches the fatal-error path.
    void SetSize(int newWidth, int newHeight);
    void FreeBuffers();
    void AllocObjectInfo(int newWidth, int newHeight);
    void AllocAlpha(int newWidth, int newHeight);
    void SetAlphaEnabled(bool enabled); // on: blend Replace; off: blend Mix
    void SetObjectInfoEnabled(bool enabled);
    bool IsAlphaEnabled() const { return alphaEnabled; }
    bool IsObjectInfoEnabled() const { return objectInfoEnabled; }
    bool HasPixels() const { return pixels != nullptr; }

    // Raw storage, bottom-up: pixel (x, y) is at x + stride x (rows - 1 - y),
    // 3 bytes blue, green, red; alpha and records at x + width x (rows - 1 - y).
    int GetStride() const { return stride; }
    int GetBufferWidth() const { return bufferWidth; }
    int GetBufferHeight() const { return bufferHeight; }
    uint8_t* GetPixels() { return pixels; }
    const uint8_t* GetPixels() const { return pixels; }
    uint8_t* GetAlphaMap() { return alphaMap; }
    const uint8_t* GetAlphaMap() const { return alphaMap; }
    // The per-pixel indices into the record table (null without records).
    const uint32_t* GetObjectInfos() const { return objectIndices; }
    const CObjectInfoTable& GetObjectInfoTable() const { return recordTable; }

    // Colour used by every drawing primitive.
    void SetColor(uint8_t red, uint8_t green, uint8_t blue)
    {
        color.red = red, color.green = green, color.blue = blue;
    }
    void SetColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
    {
        color = CRgba{red, green, blue, alpha};
    }

    void SetBlendMode(EBlendMode mode) { blendMode = mode; }
    EBlendMode GetBlendMode() const { return blendMode; }
    void BlendMix(int alphaIndex, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t sourceRed,
                  uint8_t sourceGreen, uint8_t sourceBlue, uint8_t sourceAlpha);
    void BlendReplace(int alphaIndex, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t sourceRed,
                      uint8_t sourceGreen, uint8_t sourceBlue, uint8_t sourceAlpha);
    void BlendComposite(int alphaIndex, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t sourceRed,
                        uint8_t sourceGreen, uint8_t sourceBlue, uint8_t sourceAlpha);

    // Hit records.
    void ResetCurrentObjectInfo(); // suspends recording, zeroes the record
    void SetObjectInfoAt(int x, int y);
    // The pixel's record. Pixels painted with the same handlers share their
    // record: a change through this pointer reaches all of them. The pointer
    // lasts until the surface records again.
    CObjectInfo* GetObjectInfoAt(int x, int y);
    const CObjectInfo* GetObjectInfoAt(int x, int y) const;
    void ClearObjectInfo();
    // Every record loses the objects of its slots: no pixel reaches an object
    // any more, while the handlers stay. The slots whose handler is one of
    // `kept` keep their object too (handlers whose object outlives the
    // records and whose argument names nothing that can go).
    void ClearObjectInfoObjects(std::initializer_list<PixelHandler> kept = {});
    // Calls the handler of the pixel's record in that slot; false when nothing
    // is called (no records, outside, slot out of range or empty).
    bool CallPixelHandler(int slot, int x, int y);

    // Pixels. Reads outside the surface (or without pixels) give black;
    // GetPixelRGBA reads surfaces with an alpha map (any other surface gives
    // opaque black).
    bool IsInside(int x, int y) const
    {
        return pixels != nullptr && x >= 0 && y >= 0 && x < bufferWidth && y < bufferHeight;
    }
    void GetPixel(int x, int y, uint8_t& red, uint8_t& green, uint8_t& blue) const;
    void GetPixelRGBA(int x, int y, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) const;
    void SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // Blends `count` pixels into row y from column x, each as SetPixel would
    // (the same pixels, alphas and records), with the blend mode chosen once
    // for the run and the current record looked up once. source(i) gives the
    // CRgba of pixel i. The caller clips: the run lies inside the surface.
    template <class Source>
    void BlendRun(int x, int y, int count, Source&& source);

    // Primitives painting with the current colour and alpha.
    void DrawLine(int x0, int y0, int x1, int y1);
    void FillRect(const CRectangle& rect); // inclusive bounds
    // 64 x 64 pixels of red, green, blue, top row first; pure white is skipped.
    void DrawIcon64(int x, int y, const uint8_t* rgb);
    // Copies w x h of the shared text raster to (x, y); returns w.
    int DrawTextRaster(int x, int y, int w, int h);

    // Copies from the source's origin; -1 stands for the source's size.
    void Blit(int dstX, int dstY, const CPaint& source, int copyWidth = -1, int copyHeight = -1,
              bool colorKey = false);
    void StretchBlit(int dstX, int dstY, int dstWidth, int dstHeight, const CPaint& source, int srcWidth = -1,
                     int srcHeight = -1, bool colorKey = false);
    void FlipVertical();

    // Becomes a copy of the source's raster: size, pixels, alpha map and hit
    // records (each only when the source has it and this surface enables it).
    // The view fields are left alone.
    void CopyRasterFrom(const CPaint& source);
    // Bytes of the pixel, alpha and record buffers and the record table.
    size_t GetHeldBytes() const;

    // Pictures. Loading leaves the surface untouched when it fails, and refuses
    // pictures of more than 16384 x 16384 pixels from their header. SaveImage
    // writes surface row y as FreeImage scan line y (scan line 0 is the bottom
    // row), so owners flip first when the file must show the surface upright.
    bool LoadImageFile(const char16_t* path); // FreeImage format from content, then name
    // The stream's whole content; a picture of more than maxPixels pixels is
    // refused from its header where the header tells its size, before any
    // pixel is decoded.
    bool LoadImage(CMyFile& file, int64_t maxPixels = kMaxLoadPixels);
    bool SaveImage(CMyFile& file, int format); // FreeImage format code (2 JPEG, 13 PNG)
    bool SetFromBitmap(FIBITMAP* bitmap);

    // Current colour (constructor 255, 255, 255, 255).
    CRgba color{255, 255, 255, 255};
    // Background of text rasters (constructor black) and its two flags.
    CRgba textBackground{0, 0, 0, 0};
    bool textTransparent = true;
    bool textRecordsObjects = true;
    // While set, painting does not store the current record.
    bool recordingSuspended = false;
    CObjectInfo currentObjectInfo{};
    // Pointer position that owners store and read back.
    int cursorX = 0;
    int cursorY = 0;

private:
    struct CBuffers;
    bool AllocateFor(int newWidth, int newHeight, bool withAlpha, bool withRecords, CBuffers& out) const;
    void Adopt(CBuffers& buffers, int newWidth, int newHeight);
    void StoreRecord(int recordIndex)
    {
        if (objectIndices != nullptr && !recordingSuspended)
            objectIndices[recordIndex] = CurrentRecordIndex();
    }
    // The table index of the current record. The last one is remembered: while
    // no record changed since, it is the current one; otherwise a comparison
    // tells.
    uint32_t CurrentRecordIndex()
    {
        if (cachedRecordValid) {
            const uint64_t changes = CObjectInfo::GetChangeCount();
            if (changes == cachedChangeCount)
                return cachedRecordIndex;
            if (currentObjectInfo == cachedRecord) {
                cachedChangeCount = changes;
                return cachedRecordIndex;
            }
        }
        return LookUpCurrentRecord();
    }
    uint32_t LookUpCurrentRecord();
    // Empties the record table (the indices must all be 0 or about to be).
    void ForgetRecords();
    void CopyPixel(int dstX, int dstY, const CPaint& source, int srcX, int srcY, bool colorKey);
    template <EBlendMode Mode, class Source>
    void BlendRunAs(uint8_t* p, int alphaIndex, int count, Source& source);
    // FillRect for a blend that stores the colour as it is (clipped bounds).
    void FillRows(int left, int top, int right, int bottom);

    int stride = 0;
    int bufferWidth = 0; // size the buffers were allocated for
    int bufferHeight = 0;
    uint8_t* pixels = nullptr;
    uint32_t* objectIndices = nullptr;
    int64_t objectInfoCount = 0;
    CObjectInfoTable recordTable;
    // The table is compacted when it reaches this many records.
    size_t compactAt = kFirstCompaction;
    static constexpr size_t kFirstCompaction = 4096;
    CObjectInfo cachedRecord{};
    uint32_t cachedRecordIndex = 0;
    uint64_t cachedChangeCount = 0;
    bool cachedRecordValid = false;
    bool objectInfoEnabled = false;
    bool alphaEnabled = false;
    uint8_t* alphaMap = nullptr;
    int64_t alphaCount = 0;
    EBlendMode blendMode = EBlendMode::Mix;
};

inline void CPaint::BlendMix(int, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t sourceRed,
                             uint8_t sourceGreen, uint8_t sourceBlue, uint8_t sourceAlpha)
{
    const int a = sourceAlpha, rest = 255 - sourceAlpha;
    *red = static_cast<uint8_t>((sourceRed * a + *red * rest) / 255);
    *green = static_cast<uint8_t>((sourceGreen * a + *green * rest) / 255);
    *blue = static_cast<uint8_t>((sourceBlue * a + *blue * rest) / 255);
}

inline void CPaint::BlendReplace(int alphaIndex, uint8_t* red, uint8_t* green, uint8_t* blue,
                                 uint8_t sourceRed, uint8_t sourceGreen, uint8_t sourceBlue,
                                 uint8_t sourceAlpha)
{
    *red = sourceRed, *green = sourceGreen, *blue = sourceBlue;
    if (alphaMap != nullptr)
        alphaMap[alphaIndex] = sourceAlpha;
}

inline void CPaint::BlendComposite(int alphaIndex, uint8_t* red, uint8_t* green, uint8_t* blue,
                                   uint8_t sourceRed, uint8_t sourceGreen, uint8_t sourceBlue,
                                   uint8_t sourceAlpha)
{
    if (sourceAlpha == 255) {
        // What the general case gives an opaque source, without its divisions:
        // the source's colour, fully opaque.
        *red = sourceRed, *green = sourceGreen, *blue = sourceBlue;
        if (alphaMap != nullptr)
            alphaMap[alphaIndex] = 255;
        return;
    }
    const int a = sourceAlpha;
    const int destAlpha = alphaMap != nullptr ? alphaMap[alphaIndex] : 255;
    const int outAlpha = (destAlpha + a - (a * destAlpha) / 255) & 0xFF;
    if (outAlpha == 0) {
        *red = static_cast<uint8_t>((sourceRed + *red) >> 1);
        *green = static_cast<uint8_t>((sourceGreen + *green) >> 1);
        *blue = static_cast<uint8_t>((sourceBlue + *blue) >> 1);
    } else {
        const int sourceWeight = a * 255;
        const int destWeight = (255 - a) * destAlpha;
        const int divisor = outAlpha * 255;
        *red = static_cast<uint8_t>((sourceRed * sourceWeight + *red * destWeight) / divisor);
        *green = static_cast<uint8_t>((sourceGreen * sourceWeight + *green * destWeight) / divisor);
        *blue = static_cast<uint8_t>((sourceBlue * sourceWeight + *blue * destWeight) / divisor);
    }
    if (alphaMap != nullptr)
        alphaMap[alphaIndex] = static_cast<uint8_t>(outAlpha);
}

template <EBlendMode Mode, class Source>
void CPaint::BlendRunAs(uint8_t* p, int alphaIndex, int count, Source& source)
{
    for (int i = 0; i < count; ++i, p += 3) {
        const CRgba k = source(i);
        if constexpr (Mode == EBlendMode::Mix)
            BlendMix(alphaIndex + i, p + 2, p + 1, p, k.red, k.green, k.blue, k.alpha);
        else if constexpr (Mode == EBlendMode::Replace)
            BlendReplace(alphaIndex + i, p + 2, p + 1, p, k.red, k.green, k.blue, k.alpha);
        else
            BlendComposite(alphaIndex + i, p + 2, p + 1, p, k.red, k.green, k.blue, k.alpha);
    }
}

template <class Source>
void CPaint::BlendRun(int x, int y, int count, Source&& source)
{
    if (count <= 0)
        return;
    const int row = bufferHeight - 1 - y;
    uint8_t* p = pixels + (static_cast<size_t>(row) * stride + x) * 3;
    const int recordIndex = row * bufferWidth + x;
    switch (blendMode) {
    case EBlendMode::Mix:
        BlendRunAs<EBlendMode::Mix>(p, recordIndex, count, source);
        break;
    case EBlendMode::Replace:
        BlendRunAs<EBlendMode::Replace>(p, recordIndex, count, source);
        break;
    case EBlendMode::Composite:
        BlendRunAs<EBlendMode::Composite>(p, recordIndex, count, source);
        break;
    }
    if (objectIndices != nullptr && !recordingSuspended) {
        const uint32_t record = CurrentRecordIndex();
        std::fill_n(objectIndices + recordIndex, count, record);
    }
}

inline void CPaint::SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    if (!IsInside(x, y))
        return;
    const int row = bufferHeight - 1 - y;
    uint8_t* p = pixels + (static_cast<size_t>(row) * stride + x) * 3;
    const int recordIndex = row * bufferWidth + x;
    switch (blendMode) {
    case EBlendMode::Mix:
        BlendMix(recordIndex, p + 2, p + 1, p, red, green, blue, alpha);
        break;
    case EBlendMode::Replace:
        BlendReplace(recordIndex, p + 2, p + 1, p, red, green, blue, alpha);
        break;
    case EBlendMode::Composite:
        BlendComposite(recordIndex, p + 2, p + 1, p, red, green, blue, alpha);
        break;
    }
    StoreRecord(recordIndex);
}
