#include "blocks/types/hair_block.h"

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/render/block_rendering.h"
#include "blocks/render/hair_rendering.h"
#include "blocks/testing/panel_checks.h"
#include "blocks/testing/test_document.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"
#include "foundation/testing/memory_round_trip.h"
#include "foundation/testing/wait_until.h"

namespace {

using Bytes = std::vector<unsigned char>;

CPaintNormalBase ViewAt(double zoom)
{
    CPaintNormalBase view;
    view.zoom = zoom;
    return view;
}

// The view at which the unit square is `pixels` wide.
CPaintNormalBase ViewOfSize(int pixels)
{
    return ViewAt(pixels / 800.0);
}

void Invalidate(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// Renders the block's canvas buffer with the given mode (fast or not).
bool RenderBuffer(CBlockHair& block, const CPaintNormalBase& view, bool fast,
                  const CRectangle* clip = nullptr, CBackgroundThreadPaintBase* thread = nullptr)
{
    Invalidate(block);
    CGrating_ grating(&block);
    const CHairRenderMode mode{fast, fast ? 1 : 0};
    if (!block.Render(mode, grating, nullptr, view, thread, BufferObjectRender, UpdateUrgencyFull, nullptr,
                      clip))
        return false;
    Commit(block.renderBuffer, grating, block);
    return true;
}

// FNV-1a over the buffer's rectangle, every cell's presence and weight and
// every second value.
uint64_t HashBuffer(const CBlockBuffer& buffer)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    const TGrid<CBufferCell>& cells = buffer.cells;
    add(&cells.left, 4);
    add(&cells.top, 4);
    add(&cells.right, 4);
    add(&cells.bottom, 4);
    cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& cell) {
            const uint8_t present = cell.present ? 1 : 0;
            add(&present, 1);
            add(&cell.weight, sizeof(double));
        });
    });
    buffer.secondValues.rows.ForEach([&](const TSegmentArray<double>& row) {
        row.ForEach([&](const double& v) { add(&v, sizeof(double)); });
    });
    return h;
}

int CountPresent(const CBlockBuffer& buffer)
{
    int n = 0;
    buffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& c) { n += c.present; });
    });
    return n;
}

// The buffer's picture over white: each present cell's gradient colour (with
// its coverage as opacity) blended onto white, one pixel per cell of the
// unit square's picture.
std::vector<uint8_t> PictureOverWhite(const CBlock& block, const CBlockBuffer& buffer, int pixels)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(pixels) * pixels * 3, 255);
    const TGrid<CBufferCell>& cells = buffer.cells;
    for (int r = 0; r < cells.height; ++r) {
        for (int c = 0; c < cells.width; ++c) {
            const int x = cells.left + c, y = cells.top + r;
            const CBufferCell& cell = cells.rows[r][c];
            if (!cell.present || x < 0 || y < 0 || x >= pixels || y >= pixels)
                continue;
            const double second = buffer.hasSecondChannel ? buffer.secondValues.rows[r][c] : 0.0;
            const CRgba k = block.GetGradientColor(buffer.hasSecondChannel, cell.weight, second);
            uint8_t* out = &rgb[(static_cast<size_t>(y) * pixels + x) * 3];
            const uint8_t channels[3] = {k.red, k.green, k.blue};
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<uint8_t>((channels[i] * k.alpha + 255 * (255 - k.alpha)) / 255);
        }
    }
    return rgb;
}

std::string GoldenPath(const std::string& name)
{
    return std::string(LUMIVOR_TEST_DATA) + "/" + name + ".png";
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int pixels)
{
    FIBITMAP* out = FreeImage_Allocate(pixels, pixels, 24);
    for (int y = 0; y < pixels; ++y) {
        BYTE* line = FreeImage_GetScanLine(out, pixels - 1 - y);
        for (int x = 0; x < pixels; ++x) {
            const uint8_t* in = &rgb[(static_cast<size_t>(y) * pixels + x) * 3];
            line[x * 3 + FI_RGBA_RED] = in[0];
            line[x * 3 + FI_RGBA_GREEN] = in[1];
            line[x * 3 + FI_RGBA_BLUE] = in[2];
        }
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, out, path.c_str(), 0)) << path;
    FreeImage_Unload(out);
}

// Pixels of the picture that differ from the stored PNG (-1: no such PNG or
// another size).
int DifferingPixels(const std::string& path, const std::vector<uint8_t>& rgb, int pixels)
{
    FIBITMAP* picture = FreeImage_Load(FIF_PNG, path.c_str(), 0);
    if (picture == nullptr)
        return -1;
    FIBITMAP* converted = FreeImage_ConvertTo24Bits(picture);
    FreeImage_Unload(picture);
    if (static_cast<int>(FreeImage_GetWidth(converted)) != pixels ||
        static_cast<int>(FreeImage_GetHeight(converted)) != pixels) {
        FreeImage_Unload(converted);
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < pixels; ++y) {
        const BYTE* line = FreeImage_GetScanLine(converted, pixels - 1 - y);
        for (int x = 0; x < pixels; ++x) {
            const uint8_t* in = &rgb[(static_cast<size_t>(y) * pixels + x) * 3];
            differing += line[x * 3 + FI_RGBA_RED] != in[0] || line[x * 3 + FI_RGBA_GREEN] != in[1] ||
                         line[x * 3 + FI_RGBA_BLUE] != in[2];
        }
    }
    FreeImage_Unload(converted);
    return differing;
}

CBlockHair& MakeDefault(CBlockHair& block)
{
    block.BuildDefaultShape();
    return block;
}

} // namespace

// ---------------------------------------------------------------------------
// The block: fields, shape, record, setters

TEST(HairBlock, ConstructorDefaultsAndDefaultShape)
{
    CBlockHair block;
    EXPECT_EQ(block.typeCode, BlockTypeHair);
    EXPECT_EQ(block.directionChangeTerm, 0.55);
    EXPECT_EQ(block.directionChangeAmplitude, 0.25);
    EXPECT_EQ(block.weightChangeTerm, 0.5);
    EXPECT_EQ(block.weightChangeAmplitude, 0.25);
    EXPECT_EQ(block.widthChangeTerm, 0.45);
    EXPECT_EQ(block.widthChangeAmplitude, 0.32);
    EXPECT_EQ(block.strandWidth, 0.5);
    EXPECT_EQ(block.layerCount, 10);
    EXPECT_FALSE(block.fillBackground);
    EXPECT_EQ(block.rowStep, 1.0);
    EXPECT_EQ(block.densityEx, 0);
    EXPECT_EQ(block.GetDefaultPointWidth(), 0.06);
    EXPECT_FALSE(block.HasColorModes());
    EXPECT_TRUE(block.HasTwoColors());
    EXPECT_TRUE(block.HasSecondChannel());

    block.BuildDefaultShape();
    block.BuildDefaultShape(); // a second build replaces the shape
    EXPECT_EQ(block.name, CString(u"New hair block"));
    EXPECT_EQ(block.colorPair.first, (CRgba{10, 5, 0, 255}));
    EXPECT_EQ(block.colorPair.second, (CRgba{100, 50, 0, 255}));
    ASSERT_EQ(block.count, 3);
    CCurve* border = block.head;
    CCurve* single1 = CBlock::GetNext(border);
    CCurve* single2 = CBlock::GetNext(single1);
    EXPECT_EQ(border->name, CString(u"Border"));
    EXPECT_EQ(single1->name, CString(u"single1"));
    EXPECT_EQ(single2->name, CString(u"single2"));
    EXPECT_EQ(border->open, 0);
    EXPECT_EQ(border->segmented, 1);
    EXPECT_EQ(single1->open, 1);
    EXPECT_EQ(single2->open, 1);
    ASSERT_EQ(border->points.count, 8);
    EXPECT_EQ(single1->points.count, 3);
    EXPECT_EQ(single2->points.count, 3);
    int breaks = 0;
    for (CCurvePoint* p = border->points.head; p != nullptr; p = p->next)
        breaks += p->breakPoint;
    EXPECT_EQ(breaks, 4);
    const CCurvePoint* fifth = border->points.head->next->next->next->next;
    EXPECT_EQ(fifth->x, 0.9);
    EXPECT_EQ(fifth->y, 0.9);
    EXPECT_EQ(fifth->width, 0.13);
    EXPECT_EQ(fifth->endWidth, 0.0);
    EXPECT_EQ(single2->points.tail->x, 0.67);
    // Everything of the new block is selected.
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c)) {
        EXPECT_EQ(c->selected, 1);
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next)
            EXPECT_EQ(p->selected, 1);
    }
    // Only the Border interpolates widths and takes break points.
    EXPECT_TRUE(block.UsesPointWidth(border));
    EXPECT_FALSE(block.UsesPointWidth(single1));
    EXPECT_TRUE(block.AllowsBreakPoint(border));
    EXPECT_FALSE(block.AllowsBreakPoint(single2));
}

TEST(HairBlock, CreatedByTypeName)
{
    CTestDocument document;
    CBlock* block = CBlock::CreateFromTypeName(u"hair", &document);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->typeCode, BlockTypeHair);
    EXPECT_NE(dynamic_cast<CBlockHair*>(block), nullptr);
}

TEST(HairBlock, RecordRoundTripAndShortChunk)
{
    CBlockHair block;
    block.BuildDefaultShape();
    block.directionChangeTerm = 0.1;
    block.directionChangeAmplitude = 0.2;
    block.weightChangeTerm = 0.3;
    block.weightChangeAmplitude = 0.4;
    block.widthChangeTerm = 0.6;
    block.widthChangeAmplitude = 0.7;
    block.strandWidth = 0.8;
    block.layerCount = 7;
    block.fillBackground = true;
    block.rowStep = 3.5;
    block.densityEx = 4;
    const Bytes bytes = WriteToMemory(block);
    // The hair chunk closes the record: its size field counts 4 + 73 bytes.
    ASSERT_GT(bytes.size(), 77u);
    uint32_t chunkSize = 0;
    std::memcpy(&chunkSize, &bytes[bytes.size() - 77], 4);
    EXPECT_EQ(chunkSize, 77u);

    CBlockHair copy;
    ReadFromMemory(copy, bytes);
    EXPECT_EQ(copy.count, 3);
    EXPECT_EQ(copy.directionChangeTerm, 0.1);
    EXPECT_EQ(copy.directionChangeAmplitude, 0.2);
    EXPECT_EQ(copy.weightChangeTerm, 0.3);
    EXPECT_EQ(copy.weightChangeAmplitude, 0.4);
    EXPECT_EQ(copy.widthChangeTerm, 0.6);
    EXPECT_EQ(copy.widthChangeAmplitude, 0.7);
    EXPECT_EQ(copy.strandWidth, 0.8);
    EXPECT_EQ(copy.layerCount, 7);
    EXPECT_TRUE(copy.fillBackground);
    EXPECT_EQ(copy.rowStep, 3.5);
    EXPECT_EQ(copy.densityEx, 4);
    const Bytes again = WriteToMemory(copy);
    EXPECT_TRUE(std::equal(again.end() - 77, again.end(), bytes.end() - 77));

    // A chunk of only the seven doubles keeps the four later fields as they were.
    Bytes shorter(bytes.begin(), bytes.end() - 17);
    const uint32_t shortSize = 60;
    std::memcpy(&shorter[shorter.size() - 60], &shortSize, 4);
    CBlockHair kept;
    kept.layerCount = 3;
    kept.fillBackground = false;
    kept.rowStep = 0.5;
    kept.densityEx = 2;
    ReadFromMemory(kept, shorter);
    EXPECT_EQ(kept.strandWidth, 0.8);
    EXPECT_EQ(kept.layerCount, 3);
    EXPECT_FALSE(kept.fillBackground);
    EXPECT_EQ(kept.rowStep, 0.5);
    EXPECT_EQ(kept.densityEx, 2);
}

// Values that would divide by zero or overrun the render's tables are
// clamped when a record is read; values the panels produce stay as stored.
TEST(HairBlock, ReadingClampsWhatTheRenderCannotTake)
{
    struct Case {
        const char* name;
        std::function<void(CBlockHair&)> store;
        std::function<void(const CBlockHair&)> check;
    } cases[] = {
        {"densityEx -1", [](CBlockHair& b) { b.densityEx = -1; },
         [](const CBlockHair& b) { EXPECT_EQ(b.densityEx, 0); }},
        {"densityEx 6 stays", [](CBlockHair& b) { b.densityEx = 6; },
         [](const CBlockHair& b) { EXPECT_EQ(b.densityEx, 6); }},
        {"densityEx 1000", [](CBlockHair& b) { b.densityEx = 1000; },
         [](const CBlockHair& b) { EXPECT_EQ(b.densityEx, 6); }},
        {"16 layers", [](CBlockHair& b) { b.layerCount = 16; },
         [](const CBlockHair& b) { EXPECT_EQ(b.layerCount, 15); }},
        {"one layer stays", [](CBlockHair& b) { b.layerCount = 1; },
         [](const CBlockHair& b) { EXPECT_EQ(b.layerCount, 1); }},
        {"no layers", [](CBlockHair& b) { b.layerCount = -3; },
         [](const CBlockHair& b) { EXPECT_EQ(b.layerCount, 1); }},
        {"row step 0", [](CBlockHair& b) { b.rowStep = 0.0; },
         [](const CBlockHair& b) { EXPECT_EQ(b.rowStep, 0.2); }},
        {"row step 20 stays", [](CBlockHair& b) { b.rowStep = 20.0; },
         [](const CBlockHair& b) { EXPECT_EQ(b.rowStep, 20.0); }},
        {"term 1.2 (period below 0)", [](CBlockHair& b) { b.widthChangeTerm = 1.2; },
         [](const CBlockHair& b) { EXPECT_EQ(b.widthChangeTerm, 1.0); }},
        {"term NaN", [](CBlockHair& b) { b.directionChangeTerm = std::nan(""); },
         [](const CBlockHair& b) { EXPECT_EQ(b.directionChangeTerm, 0.55); }},
        {"width 1e9", [](CBlockHair& b) { b.strandWidth = 1e9; },
         [](const CBlockHair& b) { EXPECT_EQ(b.strandWidth, 1.0); }},
        {"amplitude -inf", [](CBlockHair& b) { b.weightChangeAmplitude = -HUGE_VAL; },
         [](const CBlockHair& b) { EXPECT_EQ(b.weightChangeAmplitude, 0.0); }},
    };
    for (const Case& c : cases) {
        CBlockHair block;
        c.store(block);
        const Bytes bytes = WriteToMemory(block);
        CBlockHair copy;
        ReadFromMemory(copy, bytes);
        SCOPED_TRACE(c.name);
        c.check(copy);
    }
}

TEST(HairBlock, DensitySliderMapsToRowStep)
{
    const struct {
        double slider, rowStep;
    } cases[] = {{1.0, 0.2}, {0.75, 0.6}, {0.5, 1.0}, {0.25, 10.5}, {0.0, 20.0}};
    for (const auto& c : cases) {
        CTestDocument document;
        CBlockHair& block = *static_cast<CBlockHair*>(document.AddNewBlock(BlockTypeHair));
        RunMemberSetter(document, block, [&](SSetterChange& change) {
            block.SetRowStepForDensity(change, c.slider, UpdateUrgencyFull);
        });
        EXPECT_DOUBLE_EQ(block.rowStep, c.rowStep) << c.slider;
    }
    // 0.75: d = 0.25, 0.25 x 2 x 0.8 + 0.2.
    EXPECT_EQ(CBlockHair::RowStepForDensity(0.75), 0.25 * 2 * 0.8 + 0.2);
}

// Each setter stores its own field and nothing else, and asks the document
// to render the block again with its urgency.
TEST(HairBlock, SettersStoreOnlyTheirField)
{
    using Field = std::function<double(const CBlockHair&)>;
    struct Case {
        const char* name;
        std::function<void(CBlockHair&, SSetterChange&)> set;
        Field field;
        double expected;
        EUpdateUrgency urgency;
    } cases[] = {
        {"direction term",
         [](CBlockHair& b, SSetterChange& d) { b.SetDirectionChangeTerm(d, 0.9, UpdateUrgencyDragPreview); },
         [](const CBlockHair& b) { return b.directionChangeTerm; }, 0.9, UpdateUrgencyDragPreview},
        {"direction amplitude",
         [](CBlockHair& b, SSetterChange& d) { b.SetDirectionChangeAmplitude(d, 0.9, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.directionChangeAmplitude; }, 0.9, UpdateUrgencyFull},
        {"weight term",
         [](CBlockHair& b, SSetterChange& d) { b.SetWeightChangeTerm(d, 0.9, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.weightChangeTerm; }, 0.9, UpdateUrgencyFull},
        {"weight amplitude",
         [](CBlockHair& b, SSetterChange& d) { b.SetWeightChangeAmplitude(d, 0.9, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.weightChangeAmplitude; }, 0.9, UpdateUrgencyFull},
        {"width term",
         [](CBlockHair& b, SSetterChange& d) { b.SetWidthChangeTerm(d, 0.9, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.widthChangeTerm; }, 0.9, UpdateUrgencyFull},
        {"width amplitude",
         [](CBlockHair& b, SSetterChange& d) { b.SetWidthChangeAmplitude(d, 0.9, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.widthChangeAmplitude; }, 0.9, UpdateUrgencyFull},
        {"strand width", [](CBlockHair& b, SSetterChange& d) { b.SetWidth(d, 0.9, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.strandWidth; }, 0.9, UpdateUrgencyFull},
        {"density",
         [](CBlockHair& b, SSetterChange& d) { b.SetRowStepForDensity(d, 1.0, UpdateUrgencyDragPreview); },
         [](const CBlockHair& b) { return b.rowStep; }, 0.2, UpdateUrgencyDragPreview},
        {"densityEx", [](CBlockHair& b, SSetterChange& d) { b.DensityEx(d, 3, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.densityEx; }, 3, UpdateUrgencyFull},
        {"layers", [](CBlockHair& b, SSetterChange& d) { b.SetLayerCount(d, 12, UpdateUrgencyFull); },
         [](const CBlockHair& b) { return b.layerCount; }, 12, UpdateUrgencyFull},
        {"fill", [](CBlockHair& b, SSetterChange& d) { b.SetFillBackground(d, true); },
         [](const CBlockHair& b) { return b.fillBackground ? 1.0 : 0.0; }, 1.0, UpdateUrgencyFull},
    };
    const std::vector<Field> fields = [&] {
        std::vector<Field> all;
        for (const Case& c : cases)
            all.push_back(c.field);
        return all;
    }();
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockHair& block = *static_cast<CBlockHair*>(document.AddNewBlock(BlockTypeHair));
        const CBlockHair reference;
        block.renderBuffer.state = BufferRendered;
        RunMemberSetter(document, block, [&](SSetterChange& change) { c.set(block, change); });
        EXPECT_EQ(c.field(block), c.expected) << c.name;
        for (const Field& other : fields) {
            if (&other != &fields[&c - cases]) {
                EXPECT_EQ(other(block), other(reference)) << c.name;
            }
        }
        ASSERT_EQ(document.notifications.size(), 1u) << c.name;
        EXPECT_EQ(document.notifications[0].urgency, c.urgency) << c.name;
        EXPECT_EQ(document.notifications[0].block, &block) << c.name;
        EXPECT_EQ(block.renderBuffer.state, BufferMustRender) << c.name;
    }

    CTestDocument document;
    CBlockHair& block = *static_cast<CBlockHair*>(document.AddNewBlock(BlockTypeHair));
    block.SetIconParameters();
    RunMemberSetter(document, block, [&](SSetterChange& change) { block.LoadDefault(change); });
    const CBlockHair reference;
    for (const Field& field : fields)
        EXPECT_EQ(field(block), field(reference));
    EXPECT_EQ(document.notifications.back().urgency, UpdateUrgencyFull);
}

// Part-line widths go to the follow root of a point, where every reader
// looks, never to the following point's own fields.
TEST(HairBlock, PartLineWidthsAreStoredAtTheFollowRoot)
{
    struct Case {
        int side;
        double width, endWidth;
    } cases[] = {{1, 0.35, 0.35}, {2, 0.35, 0.5}, {3, 0.35, 0.35}, {4, 0.5, 0.35}, {5, 0.5, 0.5}};
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockHair& block = *static_cast<CBlockHair*>(document.AddNewBlock(BlockTypeHair));
        block.BuildDefaultShape();
        CCurve* border = block.head;
        CCurvePoint* root = CBlock::GetNext(border)->points.head;
        CCurvePoint* follower = border->points.head->next;
        follower->followed = root;
        follower->width = follower->endWidth = 0.25;
        RunMemberSetter(document, block, [&](SSetterChange& change) {
            block.SetPartLineWidthPoint(change, border, follower, c.side, 1.0, UpdateUrgencyFull);
        });
        EXPECT_DOUBLE_EQ(root->width, c.width) << c.side;
        EXPECT_DOUBLE_EQ(root->endWidth, c.endWidth) << c.side;
        EXPECT_EQ(follower->width, 0.25) << c.side;
        EXPECT_EQ(follower->endWidth, 0.25) << c.side;
        ASSERT_EQ(document.notifications.size(), 1u);
        EXPECT_EQ(document.notifications[0].curve, border);
    }

    // A segment: first point width, last point end width, the points between both.
    CTestDocument document;
    CBlockHair& block = *static_cast<CBlockHair*>(document.AddNewBlock(BlockTypeHair));
    block.BuildDefaultShape();
    CCurve* border = block.head;
    for (CCurvePoint* p = border->points.head; p != nullptr; p = p->next)
        p->width = p->endWidth = 0.0;
    RunMemberSetter(document, block, [&](SSetterChange& change) {
        block.SetPartLineWidthSegment(change, border, 0, 0.5, UpdateUrgencyDragPreview);
    });
    const CCurvePoint* first = border->points.head;
    EXPECT_DOUBLE_EQ(first->width, 0.175);
    EXPECT_EQ(first->endWidth, 0.0);
    EXPECT_DOUBLE_EQ(first->next->width, 0.175);
    EXPECT_DOUBLE_EQ(first->next->endWidth, 0.175);
    EXPECT_EQ(first->next->next->width, 0.0);
    EXPECT_DOUBLE_EQ(first->next->next->endWidth, 0.175);
    EXPECT_EQ(document.notifications.back().urgency, UpdateUrgencyDragPreview);
    // A segment number the curve does not have changes nothing.
    RunMemberSetter(document, block, [&](SSetterChange& change) {
        block.SetPartLineWidthSegment(change, border, 9, 1.0, UpdateUrgencyFull);
    });
    RunMemberSetter(document, block, [&](SSetterChange& change) {
        block.SetPartLineWidthSegment(change, border, -1, 1.0, UpdateUrgencyFull);
    });
    EXPECT_DOUBLE_EQ(first->width, 0.175);
}

TEST(HairBlock, CoverageBecomesOpacity)
{
    const CBlockHair block;
    const struct {
        uint8_t alpha;
        double coverage;
        uint8_t expected;
    } cases[] = {{255, 0.5, 127}, {255, 1.0, 255}, {200, 0.0, 0},
                 {255, 2.0, 255}, {255, -1.0, 0},  {255, NAN, 0}};
    for (const auto& c : cases) {
        uint8_t r = 1, g = 2, b = 3, a = c.alpha;
        block.AdjustColorByWeight(r, g, b, a, c.coverage);
        EXPECT_EQ(a, c.expected) << c.coverage;
        EXPECT_EQ(r, 1);
        EXPECT_EQ(g, 2);
        EXPECT_EQ(b, 3);
    }
}

TEST(HairBlock, IconPrototypes)
{
    CBlockHair& first = CBlockHair::GetIconPrototype(0);
    CBlockHair& second = CBlockHair::GetIconPrototype(1);
    EXPECT_NE(&first, &second);
    EXPECT_TRUE(first.IsIconPrototype());
    EXPECT_TRUE(second.IsIconPrototype());
    EXPECT_FALSE(CBlockHair().IsIconPrototype());
    EXPECT_EQ(first.name, CString(u"Hair icon"));
    EXPECT_EQ(first.colorPair.second, (CRgba{255, 128, 0, 255}));
    ASSERT_EQ(first.count, 3);
    EXPECT_EQ(first.head->segmented, 0);
    EXPECT_EQ(first.head->points.count, 4);
    for (CCurve* c = first.head; c != nullptr; c = CBlock::GetNext(c)) {
        EXPECT_EQ(c->selected, 0);
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next)
            EXPECT_EQ(p->selected, 0);
    }
    first.SetIconParameters();
    EXPECT_EQ(first.layerCount, 1);
    EXPECT_EQ(first.strandWidth, 1.0);
    EXPECT_EQ(first.directionChangeAmplitude, 0.0);
    for (CCurvePoint* p = first.head->points.head; p != nullptr; p = p->next) {
        EXPECT_EQ(p->width, 0.0);
        EXPECT_EQ(p->endWidth, 0.0);
    }
    EXPECT_EQ(CBlockHair().GetClassicPrototype(), CBlockHair().GetClassicPrototype());
}

// ---------------------------------------------------------------------------
// Rendering

// The default shape at the two classic sizes, fast mode off and on, pinned:
// a hash of the buffer and the picture over white (data/hair_default_*.png).
TEST(HairRender, GoldenRenders)
{
    const struct {
        int pixels;
        bool fast;
        uint64_t hash;
    } cases[] = {
        {48, false, 0x5C85418B904B0A8Dull},
        {180, false, 0x13092C51228E48B3ull},
        {48, true, 0x8FC18A2D023D007Bull},
        {180, true, 0xD65E36F910EACA87ull},
    };
    const bool write = std::getenv("LUMIVOR_WRITE_GOLDEN") != nullptr;
    for (const auto& c : cases) {
        CBlockHair block;
        MakeDefault(block);
        ASSERT_TRUE(RenderBuffer(block, ViewOfSize(c.pixels), c.fast));
        const uint64_t hash = HashBuffer(block.renderBuffer);
        const std::vector<uint8_t> picture = PictureOverWhite(block, block.renderBuffer, c.pixels);
        const std::string path =
            GoldenPath("hair_default_" + std::to_string(c.pixels) + (c.fast ? "_fast" : ""));
        if (write) {
            WritePng(path, picture, c.pixels);
            std::printf("%d %s: 0x%016llXull\n", c.pixels, c.fast ? "fast" : "full",
                        static_cast<unsigned long long>(hash));
        }
        EXPECT_EQ(hash, c.hash) << c.pixels << (c.fast ? " fast" : "") << std::hex << " 0x" << hash;
        EXPECT_EQ(DifferingPixels(path, picture, c.pixels), 0) << path;
    }
}

// Renders of one block are deterministic: again on one thread, and with the
// canvas and the icon buffer rendered on two threads at once.
TEST(HairRender, SameRenderTwiceAndOnTwoThreads)
{
    CBlockHair block;
    MakeDefault(block);
    block.fillBackground = true;
    block.densityEx = 1;
    const CPaintNormalBase view = ViewOfSize(90);
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
    const uint64_t reference = HashBuffer(block.renderBuffer);
    Invalidate(block);
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(HashBuffer(block.renderBuffer), reference);

    for (int round = 0; round < 2; ++round) {
        Invalidate(block);
        bool canvas = false, icon = false;
        std::thread a([&] {
            canvas =
                block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
        });
        std::thread b([&] {
            icon = block.UpdateBuffer(BufferObjectIcon, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
        });
        a.join();
        b.join();
        ASSERT_TRUE(canvas && icon);
        EXPECT_EQ(HashBuffer(block.renderBuffer), reference) << round;
        EXPECT_EQ(HashBuffer(block.iconBuffer), reference) << round;
    }
}

// A thread keeps its hair work grids between renders: a render after a
// larger one, whose cells the kept grids still hold, gives what a render on a
// fresh thread gives.
TEST(HairRender, KeptGridsCarryNothingIntoTheNextRender)
{
    CBlockHair block;
    MakeDefault(block);
    block.densityEx = 1;
    const CPaintNormalBase small = ViewOfSize(60);
    uint64_t fresh = 0;
    std::thread([&] {
        ASSERT_TRUE(RenderBuffer(block, small, false));
        fresh = HashBuffer(block.renderBuffer);
    }).join();
    ASSERT_TRUE(RenderBuffer(block, ViewOfSize(150), false));
    ASSERT_TRUE(RenderBuffer(block, small, false));
    EXPECT_EQ(HashBuffer(block.renderBuffer), fresh);
}

// The grids a thread keeps are given back when it asks, and a render after
// that gives what it gave before.
TEST(HairRender, FreedKeptGridsAreCountedOutAndMadeAfresh)
{
    CBlockHair block;
    MakeDefault(block);
    block.densityEx = 1;
    const CPaintNormalBase view = ViewOfSize(150);
    std::thread([&] {
        const size_t before = KeptHairGridBytes();
        ASSERT_TRUE(RenderBuffer(block, view, false));
        const uint64_t reference = HashBuffer(block.renderBuffer);
        EXPECT_GT(KeptHairGridBytes(), before);
        FreeKeptHairGrids();
        EXPECT_EQ(KeptHairGridBytes(), before);
        ASSERT_TRUE(RenderBuffer(block, view, false));
        EXPECT_EQ(HashBuffer(block.renderBuffer), reference);
        FreeKeptHairGrids();
    }).join();
}

// The grids of a block wider than the first segment of their rows (over 32 MB
// of cells) stay with the thread for its next render.
TEST(HairRender, GridsOfALargeBlockAreKept)
{
    CBlockHair block;
    MakeDefault(block);
    std::thread([&] {
        const size_t before = KeptHairGridBytes();
        ASSERT_TRUE(RenderBuffer(block, ViewOfSize(1300), true));
        ASSERT_GT(block.renderBuffer.cells.width, 1024);
        EXPECT_GT(KeptHairGridBytes(), before + (size_t{32} << 20));
        FreeKeptHairGrids();
        EXPECT_EQ(KeptHairGridBytes(), before);
    }).join();
}

TEST(HairRender, UnusableShapesRenderNothing)
{
    using Points = std::vector<std::pair<double, double>>;
    const Points border{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};
    const Points guide{{0.5, 0.1}, {0.5, 0.9}};
    struct Case {
        const char* name;
        std::vector<Points> curves;
        bool renders;
    } cases[] = {
        {"Border and two guides", {border, guide, guide}, true},
        {"only two curves", {border, guide}, false},
        {"Border of two points", {{{0.2, 0.2}, {0.8, 0.8}}, guide, guide}, false},
        {"guide of one point", {border, guide, {{0.5, 0.5}}}, false},
        {"Border on one pixel", {{{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}, guide, guide}, false},
    };
    for (const Case& c : cases) {
        CBlockHair block;
        bool first = true;
        for (const Points& points : c.curves) {
            AddCurve(block, points, !first);
            first = false;
        }
        CGrating_ grating(&block);
        EXPECT_EQ(block.Render(CHairRenderMode{}, grating, nullptr, ViewOfSize(100), nullptr,
                               BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr),
                  c.renders)
            << c.name;
    }
}

TEST(HairRender, PeriodsLayerWeightsAndProfile)
{
    // Periods: term 0 gives 30 (15 for the weight), term 1 gives 300 (150);
    // a term that would make the period 0, negative or infinite keeps it
    // within 1 .. kMaxHairPeriod.
    EXPECT_EQ(HairPeriod(1, 0.0), 30);
    EXPECT_EQ(HairPeriod(0.5, 0.0), 15);
    EXPECT_EQ(HairPeriod(1, 1.0), 300);
    EXPECT_EQ(HairPeriod(0.5, 1.0), 150);
    EXPECT_EQ(HairPeriod(1, 0.55), 59); // 1 / (0.45 / 30 + 0.55 / 300) = 59.4
    EXPECT_EQ(HairPeriod(1, -5.0), 5);
    EXPECT_EQ(HairPeriod(1, 1.11111), kMaxHairPeriod); // a divisor near 0
    EXPECT_EQ(HairPeriod(1, 1.2), 1);
    EXPECT_EQ(HairPeriod(1, -1e9), 1);
    EXPECT_EQ(HairPeriod(1, std::nan("")), 1);

    // The backward half of a strand runs the same variation in reverse.
    EXPECT_EQ(HairSplinePosition(0, 10, 1), 0.0);
    EXPECT_EQ(HairSplinePosition(25, 10, 1), 2.5);
    EXPECT_EQ(HairSplinePosition(75, 10, 1), 0.5);
    EXPECT_EQ(HairSplinePosition(0, 10, -1), 6.9);
    EXPECT_EQ(HairSplinePosition(69, 10, -1), 0.0);

    // Layer l of L: 0.5 + 0.5 l / (L - 1); a single layer takes 1.0.
    EXPECT_EQ(HairLayerWeightBase(0, 10), 0.5);
    EXPECT_EQ(HairLayerWeightBase(9, 10), 1.0);
    EXPECT_EQ(HairLayerWeightBase(3, 7), 0.75);
    EXPECT_EQ(HairLayerWeightBase(0, 1), 1.0);

    // The profile: the full weight on the centre line, the edge value at the
    // edge and for an undefined t, a quarter-sine shoulder between.
    CHairProfile profile;
    profile.centre = 0.9;
    profile.edge = 0.6;
    EXPECT_EQ(profile.Value(0.0), 0.9);
    EXPECT_EQ(profile.Value(1.0), 0.6);
    EXPECT_EQ(profile.Value(-1.0), 0.6);
    EXPECT_EQ(profile.Value(std::nan("")), 0.6);
    EXPECT_EQ(profile.Value(5.0), 0.6);
    // t = 0.5: (1 - 0.5) x 9 = 4.5 rounds to ramp step 5.
    const double five = std::sin(5.0 / 9.0 * 3.141592653589793 / 2);
    EXPECT_DOUBLE_EQ(profile.Value(0.5), (1 - five) * 0.6 + five * 0.9);
}

namespace {

// A field over a w x h rectangle: the mask set inside [x0, x1] x [y0, y1],
// every cell flowing down (0, 1).
struct CFieldFixture {
    TGrid<uint8_t> mask;
    TGrid<CHairDirectionCell> direction;
    CHairField field;

    CFieldFixture(int w, int h, int x0, int y0, int x1, int y1)
    {
        mask.SetRect(CRectangle{0, 0, w - 1, h - 1});
        direction.SetRect(CRectangle{0, 0, w - 1, h - 1});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                mask.rows[y][x] = x >= x0 && x <= x1 && y >= y0 && y <= y1;
                direction.rows[y][x] = CHairDirectionCell{1, 1.0, 0.0, 1.0};
            }
        }
        field.mask = &mask;
        field.direction = &direction;
    }
};

std::vector<std::pair<double, double>> AllSeeds(CHairSeeds& seeds)
{
    std::vector<std::pair<double, double>> all;
    double x, y;
    while (seeds.Next(x, y))
        all.emplace_back(x, y);
    return all;
}

} // namespace

// densityEx 0 gives the centre alone; densityEx 2 up to five seeds on the
// flow line through the centre, size / 6 apart: behind, ahead, in turn. A
// seed whose walk leaves the mask is dropped.
TEST(HairRender, SeedsAlongTheFlowLine)
{
    CFieldFixture fixture(61, 61, 10, 0, 50, 60);
    CHairSeeds none(fixture.field, 0, 60);
    ASSERT_TRUE(none.FindCentre());
    EXPECT_EQ(none.centreX, 30);
    EXPECT_EQ(none.centreY, 30);
    EXPECT_EQ(AllSeeds(none), (std::vector<std::pair<double, double>>{{30, 30}}));

    CHairSeeds two(fixture.field, 2, 60);
    ASSERT_TRUE(two.FindCentre());
    EXPECT_EQ(AllSeeds(two),
              (std::vector<std::pair<double, double>>{{30, 30}, {30, 20}, {30, 40}, {30, 10}, {30, 50}}));
    two.Restart();
    EXPECT_EQ(AllSeeds(two).size(), 5u);

    // The flow line leaves the mask 16 pixels behind the centre: the seed 20
    // behind is dropped, the others stay.
    CFieldFixture shorter(61, 61, 10, 15, 50, 60);
    CHairSeeds cut(shorter.field, 2, 60);
    ASSERT_TRUE(cut.FindCentre());
    EXPECT_EQ(AllSeeds(cut),
              (std::vector<std::pair<double, double>>{{30, 30}, {30, 20}, {30, 40}, {30, 50}}));

    // No inside point: no seeds.
    CFieldFixture empty(20, 20, 30, 30, 10, 10);
    CHairSeeds nothing(empty.field, 2, 19);
    EXPECT_FALSE(nothing.FindCentre());
    EXPECT_TRUE(AllSeeds(nothing).empty());
}

namespace {

// The propagation as a scan of every row in every pass.
void PropagateByScanning(TGrid<CHairDirectionCell>& grid)
{
    static constexpr int kOrder[8][2] = {{-1, 1}, {0, 1},   {1, 1},  {-1, 0},
                                         {1, 0},  {-1, -1}, {0, -1}, {1, -1}};
    for (;;) {
        std::vector<std::pair<int, int>> listed;
        for (int y = 0; y < grid.height; ++y) {
            for (int x = 0; x < grid.width; ++x) {
                if (grid.rows[y][x].state != 0)
                    continue;
                for (const auto& d : kOrder) {
                    const int nx = x + d[0], ny = y + d[1];
                    if (nx < 0 || ny < 0 || nx >= grid.width || ny >= grid.height ||
                        grid.rows[ny][nx].state != 1)
                        continue;
                    grid.rows[y][x] = CHairDirectionCell{2, 0.0, grid.rows[ny][nx].dx, grid.rows[ny][nx].dy};
                    listed.emplace_back(x, y);
                    break;
                }
            }
        }
        if (listed.empty())
            return;
        for (const auto& [x, y] : listed)
            grid.rows[y][x].state = 1;
    }
}

} // namespace

// Cells no guide reaches take a direction from their 8-neighbours, one ring
// per pass and the first neighbour in the fixed order: the same field as a
// scan of every row in every pass.
TEST(HairRender, PropagationFillsConnectedCells)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        TGrid<CHairDirectionCell> grid;
        const int w = 5 + static_cast<int>(seed % 7) * 4, h = 4 + static_cast<int>(seed % 5) * 5;
        grid.SetRect(CRectangle{0, 0, w - 1, h - 1});
        CRandomTable random;
        random.counter = seed * 97;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool known = random.Next() > 0.85;
                grid.rows[y][x] = CHairDirectionCell{known ? 1 : 0, 0.0, known ? random.Next() : 0.0,
                                                     known ? random.Next() : 0.0};
            }
        }
        TGrid<CHairDirectionCell> expected = grid;
        PropagateByScanning(expected);
        int rows = 0;
        ASSERT_TRUE(PropagateHairDirections(
            grid, [&] { return ++rows > 0; }, [](int64_t) { return true; }));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const CHairDirectionCell& a = grid.rows[y][x];
                const CHairDirectionCell& b = expected.rows[y][x];
                ASSERT_EQ(a.state, b.state) << seed << " " << x << "," << y;
                ASSERT_EQ(a.dx, b.dx) << seed << " " << x << "," << y;
                ASSERT_EQ(a.dy, b.dy) << seed << " " << x << "," << y;
            }
        }
        EXPECT_EQ(rows % h, 0);
        EXPECT_GE(rows, h);
    }

    // A stop request ends the propagation.
    TGrid<CHairDirectionCell> grid;
    grid.SetRect(CRectangle{0, 0, 9, 9});
    grid.rows[0][0] = CHairDirectionCell{1, 1.0, 1.0, 0.0};
    EXPECT_FALSE(PropagateHairDirections(
        grid, [] { return false; }, [](int64_t) { return true; }));
    EXPECT_FALSE(PropagateHairDirections(grid, nullptr, [](int64_t) { return false; }));
}

// With out-bounds the render reports the Border's extent and leaves the
// weight grid alone; a clip keeps the grid within it and a clip without an
// inside pixel renders nothing.
TEST(HairRender, BoundsAndClip)
{
    CBlockHair block;
    MakeDefault(block);
    const CPaintNormalBase view = ViewOfSize(100);
    CGrating_ grating(&block);
    CWorldBounds bounds;
    ASSERT_TRUE(block.Render(CHairRenderMode{}, grating, &bounds, view, nullptr, BufferObjectRender,
                             UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(grating.height, 0);
    const CCurveOutline& outline = *block.head->outlines[0];
    EXPECT_DOUBLE_EQ(bounds.left, outline.minX / 100.0);
    EXPECT_DOUBLE_EQ(bounds.top, outline.minY / 100.0);
    EXPECT_DOUBLE_EQ(bounds.right, outline.maxX / 100.0);
    EXPECT_DOUBLE_EQ(bounds.bottom, outline.maxY / 100.0);
    EXPECT_NEAR(bounds.left, 0.1, 0.03);
    EXPECT_NEAR(bounds.bottom, 0.92, 0.03);

    const CRectangle clip{40, 30, 69, 59};
    ASSERT_TRUE(RenderBuffer(block, view, false, &clip));
    EXPECT_EQ(block.renderBuffer.cells.left, 40);
    EXPECT_EQ(block.renderBuffer.cells.bottom, 59);
    EXPECT_GT(CountPresent(block.renderBuffer), 100);

    // Inside the Border's rectangle but outside the Border (its top left
    // corner), and wholly away from it.
    for (const CRectangle& outside : {CRectangle{0, 0, 12, 6}, CRectangle{500, 500, 600, 600}}) {
        EXPECT_FALSE(RenderBuffer(block, view, false, &outside));
    }
}

// A paint thread's stop request ends the render; the progress counter runs
// without a limit while it works.
TEST(HairRender, CancellationAndProgress)
{
    CBlockHair block;
    MakeDefault(block);
    CBackgroundThreadPaintBase thread;
    ASSERT_TRUE(RenderBuffer(block, ViewOfSize(60), false, nullptr, &thread));
    EXPECT_EQ(thread.progress.limit, -1);
    EXPECT_GT(thread.progress.current, 60);

    thread.SetInterrupt();
    EXPECT_FALSE(RenderBuffer(block, ViewOfSize(60), false, nullptr, &thread));
    EXPECT_LE(thread.progress.current, 1);
}

// Values that the panels cannot produce but a setter may still store are
// taken into the render's ranges: such a block renders as the clamped one.
TEST(HairRender, FieldsOutOfRangeRenderAsClamped)
{
    struct Case {
        const char* name;
        std::function<void(CBlockHair&)> wild;
        std::function<void(CBlockHair&)> clamped;
    } cases[] = {
        {"densityEx -1", [](CBlockHair& b) { b.densityEx = -1; }, [](CBlockHair& b) { b.densityEx = 0; }},
        {"40 layers", [](CBlockHair& b) { b.layerCount = 40; }, [](CBlockHair& b) { b.layerCount = 15; }},
        {"no layers", [](CBlockHair& b) { b.layerCount = 0; }, [](CBlockHair& b) { b.layerCount = 1; }},
        {"row step 0", [](CBlockHair& b) { b.rowStep = 0; }, [](CBlockHair& b) { b.rowStep = 0.2; }},
        {"term 2", [](CBlockHair& b) { b.directionChangeTerm = 2; },
         [](CBlockHair& b) { b.directionChangeTerm = 1; }},
        {"width NaN", [](CBlockHair& b) { b.strandWidth = std::nan(""); },
         [](CBlockHair& b) { b.strandWidth = 0.5; }},
    };
    for (const Case& c : cases) {
        CBlockHair wild, clamped;
        MakeDefault(wild);
        MakeDefault(clamped);
        c.wild(wild);
        c.clamped(clamped);
        ASSERT_TRUE(RenderBuffer(wild, ViewOfSize(50), false)) << c.name;
        ASSERT_TRUE(RenderBuffer(clamped, ViewOfSize(50), false)) << c.name;
        EXPECT_EQ(HashBuffer(wild.renderBuffer), HashBuffer(clamped.renderBuffer)) << c.name;
    }
}

namespace {

double MaxWeight(const CBlockBuffer& buffer)
{
    double most = -1;
    buffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& c) {
            if (c.present)
                most = std::max(most, c.weight);
        });
    });
    return most;
}

// Present cells whose coverage is full.
int CountOpaque(const CBlockBuffer& buffer)
{
    int n = 0;
    for (int r = 0; r < buffer.cells.height; ++r) {
        for (int c = 0; c < buffer.cells.width; ++c)
            n += buffer.cells.rows[r][c].present && buffer.secondValues.rows[r][c] == 1.0;
    }
    return n;
}

int CountMask(const TGrid<uint8_t>& mask)
{
    int n = 0;
    mask.rows.ForEach(
        [&](const TSegmentArray<uint8_t>& row) { row.ForEach([&](uint8_t v) { n += v != 0; }); });
    return n;
}

} // namespace

// The icon prototypes render one layer of weight base 0.75 from the middle of
// the area; the same block that is no prototype renders its one layer at 1.0.
TEST(HairRender, IconPrototypesRenderInIconMode)
{
    CBlockHair& prototype = CBlockHair::GetIconPrototype(1);
    prototype.SetIconParameters();
    ASSERT_TRUE(RenderBuffer(prototype, ViewOfSize(48), false));
    EXPECT_GT(CountPresent(prototype.renderBuffer), 300);
    EXPECT_LE(MaxWeight(prototype.renderBuffer), 0.75);

    CBlockHair plain;
    plain.InitIconPrototype();
    plain.SetIconParameters();
    ASSERT_TRUE(RenderBuffer(plain, ViewOfSize(48), false));
    EXPECT_EQ(MaxWeight(plain.renderBuffer), 1.0);
}

// Strands stop in part-line zones: a Border that is part line all round
// starts no strand; the background fill and fast mode cover the area.
TEST(HairRender, PartLinesFillAndFastMode)
{
    CBlockHair block;
    MakeDefault(block);
    const CPaintNormalBase view = ViewOfSize(80);
    ASSERT_TRUE(RenderBuffer(block, view, false));
    const int strands = CountPresent(block.renderBuffer);
    const int opaque = CountOpaque(block.renderBuffer);
    const int inside = CountMask(block.head->outlines[0]->mask);
    EXPECT_GT(strands, inside / 2);

    block.fillBackground = true;
    ASSERT_TRUE(RenderBuffer(block, view, false));
    EXPECT_GT(CountPresent(block.renderBuffer), strands);
    EXPECT_GT(CountOpaque(block.renderBuffer), opaque);
    EXPECT_GT(CountOpaque(block.renderBuffer), inside * 6 / 10);

    // Fast mode: every inside cell is covered, strands or not.
    block.fillBackground = false;
    ASSERT_TRUE(RenderBuffer(block, view, true));
    EXPECT_EQ(CountPresent(block.renderBuffer), inside);

    for (CCurvePoint* p = block.head->points.head; p != nullptr; p = p->next)
        p->width = p->endWidth = 1.0;
    ASSERT_TRUE(RenderBuffer(block, view, false));
    EXPECT_EQ(CountPresent(block.renderBuffer), 0);
}

// Rendered into the paint thread's temporary buffer, each curve takes one of
// the ten shared temporary outlines: a block of more curves than that renders
// as it does into its own buffer.
TEST(HairRender, ManyGuidesThroughTemporaryOutlines)
{
    CBlockHair block;
    MakeDefault(block);
    for (int g = 0; g < 11; ++g)
        AddCurve(block, {{0.2 + 0.05 * g, 0.1}, {0.25 + 0.05 * g, 0.9}}, true);
    const CPaintNormalBase view = ViewOfSize(60);
    uint64_t hashes[2];
    for (const EBufferObject target : {BufferObjectRender, BufferObjectTemporary}) {
        Invalidate(block);
        CGrating_ grating(&block);
        ASSERT_TRUE(block.Render(CHairRenderMode{}, grating, nullptr, view, nullptr, target,
                                 UpdateUrgencyFull, nullptr, nullptr));
        CBlockBuffer buffer;
        Commit(buffer, grating, block);
        hashes[target == BufferObjectTemporary] = HashBuffer(buffer);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

// A Border far larger than the view's canvas, in a view whose raster shows
// all of it, is refused before its grids take the memory.
TEST(HairRender, OversizedAreasAreRefused)
{
    CBlockHair block;
    MakeDefault(block);
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c)) {
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
            p->x *= 40;
            p->y *= 40;
        }
    }
    CPaintNormalBase view = ViewOfSize(48);
    view.width = view.height = 4000;
    CGrating_ grating(&block);
    EXPECT_FALSE(block.Render(CHairRenderMode{}, grating, nullptr, view, nullptr, BufferObjectRender,
                              UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(block.head->outlines[0]->mask.rows.GetCount(), 0);
    EXPECT_GT(block.head->outlines[0]->maxX - block.head->outlines[0]->minX, 1500);
}

namespace {

// A document whose fast hair painting setting the test chooses.
class CFastHairDocument : public CTestDocument {
public:
    bool IsFastHair() const override { return fastHair; }
    bool fastHair = false;
};

// A paint thread whose job renders the block's canvas buffer through Go.
class CRenderingThread : public CBackgroundThreadPaintBase {
public:
    explicit CRenderingThread(CBlock& block) : block(block) { SetLowestPriority(false); }
    ~CRenderingThread() override { Stop(); }

    void Process(EUpdateUrgency) override
    {
        rendered =
            block.UpdateBuffer(BufferObjectRender, ViewOfSize(80), this, UpdateUrgencyFull, nullptr, nullptr);
        ++jobs;
    }

    CBlock& block;
    std::atomic<bool> rendered{false};
    std::atomic<int> jobs{0};
};

} // namespace

// Go renders in fast mode only while the document's fast hair setting is on
// and the paint thread is running a job.
TEST(HairRender, GoTakesTheDocumentSettingAndThePaintJob)
{
    CFastHairDocument document;
    CBlockDocument::SetCurrent(&document);
    CBlockHair block;
    MakeDefault(block);
    uint64_t hashes[2];
    for (const bool fast : {false, true}) {
        ASSERT_TRUE(RenderBuffer(block, ViewOfSize(80), fast));
        hashes[fast] = HashBuffer(block.renderBuffer);
    }
    ASSERT_NE(hashes[0], hashes[1]);

    for (const bool setting : {false, true}) {
        document.fastHair = setting;
        // Outside a paint job: never fast.
        Invalidate(block);
        ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, ViewOfSize(80), nullptr, UpdateUrgencyFull,
                                       nullptr, nullptr));
        EXPECT_EQ(HashBuffer(block.renderBuffer), hashes[0]) << setting;

        Invalidate(block);
        CRenderingThread thread(block);
        thread.Start();
        thread.Notify(UpdateUrgencyFull);
        ASSERT_TRUE(WaitUntil([&] { return thread.jobs.load() > 0; }));
        thread.Stop();
        ASSERT_TRUE(thread.rendered);
        EXPECT_EQ(HashBuffer(block.renderBuffer), hashes[setting]) << setting;
    }
    CBlockDocument::SetCurrent(nullptr);
}

// A draft (a drag) takes the fast path whatever the fast-hair setting, at
// the reduced draft scale, and leaves its buffer approximate: further drafts
// keep it, and the full render that follows replaces it with exactly what a
// render without the draft gives.
TEST(HairRender, DraftIsFastApproximateAndReplacedByTheFullRender)
{
    CFastHairDocument document;
    CBlockDocument::SetCurrent(&document);
    const CPaintNormalBase view = ViewOfSize(80);
    CBlockHair plain;
    MakeDefault(plain);
    ASSERT_TRUE(RenderBuffer(plain, ReducedDraftView(view), true));
    const uint64_t fastHash = HashBuffer(plain.renderBuffer);
    Invalidate(plain);
    ASSERT_TRUE(plain.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
    const uint64_t fullHash = HashBuffer(plain.renderBuffer);
    ASSERT_NE(fastHash, fullHash);

    for (const bool setting : {false, true}) {
        document.fastHair = setting;
        CBlockHair block;
        MakeDefault(block);
        Invalidate(block);
        ASSERT_TRUE(
            block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyDraft, nullptr, nullptr));
        EXPECT_EQ(block.renderBuffer.state, BufferApproximate) << setting;
        EXPECT_EQ(HashBuffer(block.renderBuffer), fastHash) << setting;

        // A further draft keeps the approximate buffer as it is.
        block.renderBuffer.cells.rows[0][0].weight = 7.0;
        ASSERT_TRUE(
            block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyDraft, nullptr, nullptr));
        EXPECT_EQ(block.renderBuffer.cells.rows[0][0].weight, 7.0);

        ASSERT_TRUE(
            block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
        EXPECT_EQ(block.renderBuffer.state, BufferRendered);
        EXPECT_EQ(HashBuffer(block.renderBuffer), fullHash) << setting;
    }
    CBlockDocument::SetCurrent(nullptr);
}
