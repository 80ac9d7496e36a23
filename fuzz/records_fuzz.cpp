// Reads arbitrary bytes through CMyFile::ReadObject as one of the stored records
// of a picture, chosen by the first byte: a curve with its points, follow links
// over a tiny document of curves, a block buffer, or a block of one of the
// types the block factory makes (kind 3 + type code - 1). Whatever reads
// without the bad-file error must write back and read again; a block read is
// also rendered at the smallest zoom and as its icon (a hilltop also draws its
// halo slider icon).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "blocks/block.h"
#include "blocks/block_type.h"
#include "blocks/types/concenter_block.h"
#include "blocks/types/eyebrow_block.h"
#include "blocks/types/eyelash_block.h"
#include "blocks/types/hair_block.h"
#include "blocks/types/hilltop_block.h"
#include "blocks/types/ridge_block.h"
#include "blocks/types/ring_block.h"
#include "blocks/types/snake_block.h"
#include "blocks/types/solid_block.h"
#include "blocks/types/star_block.h"
#include "blocks/testing/test_document.h"
#include "foundation/raster/block_buffer.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/follow_links.h"
#include "foundation/stream/object_stream.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

enum ERecordKind : uint8_t {
    KindCurve = 0,
    KindFollow = 1,
    KindBuffer = 2,
    KindFirstBlock = 3, // a block of type code kind - KindFirstBlock + 1
};

// The kinds: the three records, then one per block type (codes count from 1).
const uint8_t KindCount = static_cast<uint8_t>(KindFirstBlock + BlockTypes().size());

uint8_t KindOfType(int32_t typeCode)
{
    return static_cast<uint8_t>(KindFirstBlock + typeCode - 1);
}

// Curves, then the follow list, archived as the document does.
class CFuzzPicture : public CFollowDocument {
public:
    void ForEachCurve(const std::function<void(CCurve&)>& visit) override
    {
        for (auto& curve : curves)
            visit(*curve);
    }

    void Archive(CMyFile& file)
    {
        file.BeginChunk();
        int32_t count = static_cast<int32_t>(curves.size());
        if (file.mode == CMyFile::kModeRead) {
            if (file.SerializeCount(count, 8)) {
                curves.clear();
                for (int32_t i = 0; i < count; ++i)
                    curves.push_back(std::make_unique<CCurve>());
            }
        } else {
            file.SerializeCount(count, 8);
        }
        for (auto& curve : curves) {
            file.ArchiveId(curve.get());
            curve->Archive(file);
        }
        file.EndChunk();
        follow.ArchiveInDocument(file);
    }

    std::vector<std::unique_ptr<CCurve>> curves;
    CFollowList follow{this};
};

// One record of each kind, in a memory stream that resolves no live ids (as a
// downloaded file does not).
struct CRecords {
    CCurve curve;
    CFuzzPicture picture;
    CBlockBuffer buffer;
    CTestDocument document;
    std::vector<CBlock*> blocks = std::vector<CBlock*>(BlockTypes().size()); // by type code - 1

    CRecords()
    {
        for (const CBlockTypeInfo* type : BlockTypes()) {
            CBlock*& block = blocks.at(type->code - 1);
            block = document.AddNewBlock(type->code);
            block->typeCode = type->code;
        }
    }

    // The block of a block kind, or null.
    CBlock* BlockOf(uint8_t kind)
    {
        if (kind < KindFirstBlock || kind >= KindCount)
            return nullptr;
        return blocks[kind - KindFirstBlock];
    }
    template <class T>
    T* Block(int32_t typeCode)
    {
        return static_cast<T*>(blocks[typeCode - 1]);
    }

    // Archives the record of `kind` in the stream's mode (ReadObject for mode 1).
    void Archive(uint8_t kind, CMyFile& file)
    {
        switch (kind) {
        case KindCurve:
            if (file.mode == CMyFile::kModeRead) {
                file.ReadObject(curve);
            } else {
                curve.Archive(file);
            }
            break;
        case KindFollow:
            if (file.mode == CMyFile::kModeRead) {
                file.ReadObject(picture);
            } else {
                picture.Archive(file);
            }
            break;
        case KindBuffer:
            if (file.mode == CMyFile::kModeRead) {
                file.ReadObject(buffer);
            } else {
                buffer.Archive(file);
            }
            break;
        default:
            if (file.mode == CMyFile::kModeRead) {
                file.ReadObject(*BlockOf(kind));
            } else {
                BlockOf(kind)->Archive(file);
            }
            break;
        }
    }
};

void OpenMemory(CMyFile& file)
{
    file.Open(nullptr, CMyFile::kOpenMemory);
    file.SetResolveLiveIds(false);
}

// Writes the record of `kind` behind its kind byte.
std::vector<uint8_t> WriteRecord(uint8_t kind, CRecords& records)
{
    CMyFile file;
    OpenMemory(file);
    file.mode = CMyFile::kModeWrite;
    file.Write(&kind, 1);
    records.Archive(kind, file);
    return std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// One well-formed record of every kind, as first inputs.
void WriteSeeds(const char* prefix)
{
    CRecords records;
    for (const auto& [x, y] : {std::pair{0.2, 0.2}, {0.8, 0.25}, {0.6, 0.7}, {0.3, 0.6}}) {
        CCurvePoint* p = records.curve.AddPoint();
        p->x = x;
        p->y = y;
    }
    records.curve.name = u"Border";
    records.curve.points.head->next->breakPoint = 1;

    for (int c = 0; c < 2; ++c) {
        records.picture.curves.push_back(std::make_unique<CCurve>());
        for (int i = 0; i < 3; ++i)
            records.picture.curves.back()->AddPoint()->x = c + 0.1 * i;
    }
    records.picture.curves[0]->points.head->followed = records.picture.curves[1]->points.tail;
    records.picture.curves[1]->points.head->followed = records.picture.curves[0]->points.tail;

    records.buffer.SetRect(-1, 2, 3, 4);
    records.buffer.cells.rows[0][1].present = true;
    records.buffer.cells.rows[0][1].weight = 0.5;
    records.buffer.hasSecondChannel = true;
    records.buffer.secondValues.SetRect(CRectangle{-1, 2, 3, 4});
    records.buffer.state = BufferRendered;

    AddCurve(*records.Block<CBlockSolid>(BlockTypeSolid), {{0.3, 0.3}, {0.7, 0.3}, {0.6, 0.7}, {0.35, 0.65}});
    records.Block<CBlockSolid>(BlockTypeSolid)->name = u"solid";
    AddCurve(*records.Block<CBlockRing>(BlockTypeRing), {{0.3, 0.3}, {0.7, 0.35}, {0.6, 0.7}, {0.35, 0.65}});
    records.Block<CBlockRing>(BlockTypeRing)->name = u"ring";
    records.Block<CBlockConcenter>(BlockTypeConcenter)->BuildDefaultShape();
    CBlockHilltop* hilltop = records.Block<CBlockHilltop>(BlockTypeHilltop);
    AddCurve(*hilltop, {{0.3, 0.3}, {0.7, 0.3}, {0.6, 0.7}, {0.35, 0.65}});
    hilltop->OnEdited();
    hilltop->enlarge = 1.5;
    CBlockSnake* snake = records.Block<CBlockSnake>(BlockTypeSnake);
    AddCurve(*snake, {{0.2, 0.6}, {0.4, 0.3}, {0.6, 0.65}, {0.8, 0.35}}, true);
    for (CCurvePoint* p = snake->head->points.head; p != nullptr; p = p->next)
        p->width = snake->GetDefaultPointWidth();
    snake->name = u"snake";
    snake->endTipConnectable = true;
    records.Block<CBlockHair>(BlockTypeHair)->BuildDefaultShape();
    records.Block<CBlockEyebrow>(BlockTypeEyebrow)->BuildDefaultShape();
    records.Block<CBlockEyelash>(BlockTypeEyelash)->BuildDefaultShape();
    // The ridge and the star in their default shapes, with the followed
    // positions as the points' own (a block record keeps no follow links).
    CBlockRidge* ridge = records.Block<CBlockRidge>(BlockTypeRidge);
    AddCurve(*ridge, {{0.0, 0.5}, {0.5, 0.2}, {1.0, 0.5}, {0.5, 0.8}});
    AddCurve(*ridge, {{0.0, 0.5}, {1.0, 0.5}}, true);
    ridge->head->points.head->flags = kPointFixed;
    ridge->head->points.head->next->next->flags = kPointFixed;
    CBlockStar* star = records.Block<CBlockStar>(BlockTypeStar);
    for (int k = 0; k < 5; ++k) {
        const double a = k * 2 * 3.141592653589793 / 5;
        AddCurve(*star, {{0.5, 0.5}, {0.5 + 0.425 * std::cos(a), 0.5 + 0.425 * std::sin(a)}}, true);
        star->tail->points.tail->width = 0.35;
    }

    for (uint8_t kind = 0; kind < KindCount; ++kind) {
        if (kind >= KindFirstBlock && records.BlockOf(kind) == nullptr)
            continue;
        const std::vector<uint8_t> bytes = WriteRecord(kind, records);
        char path[4096];
        std::snprintf(path, sizeof path, "%s%d", prefix, kind);
        if (FILE* out = std::fopen(path, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
}

bool ReadRecord(uint8_t kind, CRecords& records, const uint8_t* data, size_t size)
{
    CMyFile file;
    OpenMemory(file);
    file.Write(data, static_cast<uint32_t>(size));
    file.SeekToBegin();
    file.mode = CMyFile::kModeRead;
    try {
        records.Archive(kind, file);
    } catch (const CString&) {
        return false; // the bad-file error: a clean refusal
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seed = std::getenv("LUMIVOR_FUZZ_SEED"))
        WriteSeeds(seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 20)
        return 0;
    const uint8_t kind = data[0] % KindCount;

    CRecords records;
    if (kind >= KindFirstBlock && records.BlockOf(kind) == nullptr)
        return 0;
    if (!ReadRecord(kind, records, data + 1, size - 1))
        return 0;

    // What was read writes back and reads again.
    const std::vector<uint8_t> bytes = WriteRecord(kind, records);
    CRecords copy;
    if (!ReadRecord(kind, copy, bytes.data() + 1, bytes.size() - 1)) {
        std::fprintf(stderr, "a written record does not read back\n");
        std::abort();
    }

    if (CBlock* block = records.BlockOf(kind)) {
        // As the paint thread renders: clipped to the visible pixels of the
        // view (the whole 80 x 60 picture at the smallest zoom).
        CPaintNormalBase view;
        view.zoom = CPaintNormalBase::kMinZoom;
        const CRectangle visible{0, 0, 79, 59};
        (void)block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, &visible);
        // And as the block panel shows it: the 48 x 48 icon of the picture.
        CString icon;
        block->GetIconDataUri(icon);
        if (kind == KindOfType(BlockTypeHilltop))
            static_cast<CBlockHilltop*>(block)->GetHaloIconDataUri(icon);
    }
    return 0;
}
