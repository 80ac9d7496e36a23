/*
 * Exercises what blocks share, mostly through CBlockSolid: type names and codes, creation in a
 * document, constructor values, curve and box queries, selection counts and the byte record. The
 * record tests write a block to memory, read the bytes into another block and compare the two,
 * with FillFields supplying unusual values, ExpectSameFields comparing the stored fields and
 * Targets flattening the reference list. Two pieces of state reach beyond a single block: the
 * current document, which the creation test sets and clears again, and the counter for stream ids,
 * which the round trip sets before the writes whose bytes it compares.
 */
#include "blocks/block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "blocks/types/solid_block.h"
#include "blocks/testing/test_document.h"
#include "foundation/stream/object_stream.h"
#include "foundation/testing/memory_round_trip.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives every stored field of the block a value other than its default.
void FillFields(CBlock& block)
{
    block.moving = true;
    // New blocks start selected and visible, so false is the telling value for these two, while
    // moving starts false and needs true.
    block.selected = false;
    block.visible = false;
    block.spareFlag1 = true;
    block.name = u"Left cheek";
    block.colorMode = ColorModeDye;
    // The colour bytes run 1 to 8 here and 9 to 16 in dyePair, and the option patterns are
    // opposite, so a reader that swapped the two pairs or their halves would be noticed.
    block.colorPair = CColorPair{{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 0, 1, 0, 1}};
    block.hue = 0.25;
    block.hueStrength = 0.5;
    block.brighten = false;
    block.brightness = 0.125;
    block.dyePair = CColorPair{{9, 10, 11, 12}, {13, 14, 15, 16}, {0, 1, 0, 1, 0}};
    block.transparency1 = 0.3;
    block.transparency2 = 0.6;
    block.topType = 1;
    // A direction of length one (0.36 + 0.64 = 1) whose parts differ in size and sign, so
    // exchanged or negated coordinates show up in the comparison.
    block.lightX = 0.6;
    block.lightY = -0.8;
    // The four types and four parameters all differ from each other, so a main and branch mix-up,
    // or one between the two sets, cannot pass.
    block.gradientSets[0] = CGradientSet{{3, 1.5}, {4, 2.5}};
    block.gradientSets[1] = CGradientSet{{5, 3.5}, {0, 4.5}};
    block.maskMode = 2;
    block.maskDisabled = true;
    // One closed curve of three points and one open curve of two: the smallest of each kind that
    // CurveStates lists as state 0. They differ in name, open flag and point count, so their order
    // is checked too.
    AddCurve(block, {{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.3}})->name = u"Border";
    AddCurve(block, {{0.4, 0.4}, {0.5, 0.5}}, true)->name = u"Line";
}

// Compares the fields exactly, doubles included, since a record has to bring back the same value
// and not a near one. Targets, mask and buffer states are left to the caller, because their
// expected values after a read are not simply those of the source block.
void ExpectSameFields(const CBlock& a, const CBlock& b)
{
    EXPECT_EQ(a.moving, b.moving);
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_EQ(a.spareFlag1, b.spareFlag1);
    EXPECT_EQ(a.spareFlag2, b.spareFlag2);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.colorMode, b.colorMode);
    EXPECT_EQ(a.colorPair.first, b.colorPair.first);
    EXPECT_EQ(a.colorPair.second, b.colorPair.second);
    // The options are a plain array, which EXPECT_EQ would compare by address, hence the byte
    // comparison over its five entries.
    EXPECT_EQ(0, std::memcmp(a.colorPair.options, b.colorPair.options, 5));
    EXPECT_EQ(a.dyePair.first, b.dyePair.first);
    EXPECT_EQ(a.dyePair.second, b.dyePair.second);
    EXPECT_EQ(0, std::memcmp(a.dyePair.options, b.dyePair.options, 5));
    EXPECT_EQ(a.hue, b.hue);
    EXPECT_EQ(a.hueStrength, b.hueStrength);
    EXPECT_EQ(a.brighten, b.brighten);
    EXPECT_EQ(a.brightness, b.brightness);
    EXPECT_EQ(a.transparency1, b.transparency1);
    EXPECT_EQ(a.transparency2, b.transparency2);
    EXPECT_EQ(a.topType, b.topType);
    EXPECT_EQ(a.lightX, b.lightX);
    EXPECT_EQ(a.lightY, b.lightY);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(a.gradientSets[k].main.type, b.gradientSets[k].main.type);
        EXPECT_EQ(a.gradientSets[k].main.parameter, b.gradientSets[k].main.parameter);
        EXPECT_EQ(a.gradientSets[k].branch.type, b.gradientSets[k].branch.type);
        EXPECT_EQ(a.gradientSets[k].branch.parameter, b.gradientSets[k].branch.parameter);
    }
    EXPECT_EQ(a.maskMode, b.maskMode);
    EXPECT_EQ(a.maskDisabled, b.maskDisabled);
    // Fatal on purpose: the loop below tests only ca for the end, so with fewer curves in b it
    // would follow a null cb. ASSERT leaves just this helper, and the calling test carries on.
    ASSERT_EQ(a.count, b.count);
    for (CCurve *ca = a.head, *cb = b.head; ca != nullptr;
         ca = CBlock::GetNext(ca), cb = CBlock::GetNext(cb)) {
        EXPECT_EQ(ca->name, cb->name);
        EXPECT_EQ(ca->open, cb->open);
        // The same guard for the points, where pb is advanced in step with pa and not tested
        // itself.
        ASSERT_EQ(ca->points.count, cb->points.count);
        for (CCurvePoint *pa = ca->points.head, *pb = cb->points.head; pa != nullptr;
             pa = pa->next, pb = pb->next) {
            EXPECT_EQ(pa->x, pb->x);
            EXPECT_EQ(pa->y, pb->y);
        }
    }
}

// Copies the target pointers in list order, so that one comparison with a vector checks number,
// order and identity together.
std::vector<CBlock*> Targets(const CBlock& block)
{
    std::vector<CBlock*> result;
    for (auto* node = block.targets.head; node != nullptr; node = node->next)
        result.push_back(node->item);
    return result;
}

} // namespace

TEST(BlockTypes, NamesAndCodes)
{
    // Ordered by type code, with code 1 at index 0: code 4 is names[3], "ring".
    const char16_t* names[] = {u"solid",     u"ridge", u"snake", u"ring",    u"hilltop",
                               u"concenter", u"star",  u"hair",  u"eyebrow", u"eyelash"};
    CBlockSolid block;
    for (int32_t code = 1; code <= 10; ++code) {
        // The object stays a CBlockSolid throughout; the name has to follow typeCode and not the
        // class.
        block.typeCode = code;
        CString name;
        block.GetTypeName(name);
        EXPECT_EQ(name, CString(names[code - 1]));
        EXPECT_EQ(CBlock::TypeCodeOf(names[code - 1]), code);
    }
    // For a code without a name GetTypeName leaves its argument alone, so callers see whatever the
    // string held before.
    for (int32_t code : {0, 99, -1}) {
        block.typeCode = code;
        CString name = u"kept";
        block.GetTypeName(name);
        EXPECT_EQ(name, CString(u"kept")) << code;
    }
}

TEST(BlockTypes, CreateFromTypeName)
{
    CTestDocument document;
    CBlock* block = CBlock::CreateFromTypeName(u"solid", &document);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->typeCode, BlockTypeSolid);
    EXPECT_NE(dynamic_cast<CBlockSolid*>(block), nullptr);
    EXPECT_TRUE(document.IsBlockValid(block));
    EXPECT_EQ(document.blocks.count, 1);

    // The current document is the default target of creation.
    CBlockDocument::SetCurrent(&document);
    EXPECT_NE(CBlock::CreateFromTypeName(u"solid"), nullptr);
    EXPECT_EQ(document.blocks.count, 2);
    // The current document is a pointer to a local of this test, so it has to be cleared before
    // the test ends. With neither an argument nor a current document, creation gives null instead
    // of throwing.
    CBlockDocument::SetCurrent(nullptr);
    EXPECT_EQ(CBlock::CreateFromTypeName(u"solid"), nullptr);
    // A known type that the factory does not make creates nothing.
    struct CSolidOnlyDocument : CTestDocument {
        CBlock* AddNewBlock(int32_t typeCode) override
        {
            return typeCode == BlockTypeSolid ? CTestDocument::AddNewBlock(typeCode) : nullptr;
        }
    } solidOnly;
    // "ridge" passes the name lookup, so nothing is thrown; the null comes from the document's
    // factory. Callers therefore have to handle both an exception for an unknown name and a null
    // result.
    EXPECT_EQ(CBlock::CreateFromTypeName(u"ridge", &solidOnly), nullptr);
    EXPECT_EQ(solidOnly.blocks.count, 0);
    // Types are made by the factory that knows them.
    EXPECT_NE(dynamic_cast<CBlockRidge*>(CBlock::CreateFromTypeName(u"ridge", &document)), nullptr);
    EXPECT_NE(dynamic_cast<CBlockStar*>(CBlock::CreateFromTypeName(u"star", &document)), nullptr);
    // Two solids from above plus the ridge and the star.
    EXPECT_EQ(document.blocks.count, 4);
}

// Names must match exactly: a capital, a trailing space or an empty string is as unknown as
// "cube". The exception is a CString that quotes the name as given, for example "cube" in quotes
// followed by the fixed text.
TEST(BlockTypes, UnknownTypeNameThrowsWithTheName)
{
    CTestDocument document;
    for (const char16_t* name : {u"Solid", u"", u"solid ", u"cube"}) {
        try {
            CBlock::CreateFromTypeName(name, &document);
            // Reached only if the call returns. An exception of another type passes the handler
            // below and fails the test by itself.
            ADD_FAILURE() << "no throw";
        } catch (const CString& message) {
            EXPECT_EQ(message, CString(u"\"") + name + u"\" not recognized block type!");
        }
    }
    EXPECT_EQ(document.blocks.count, 0);
}

TEST(BlockBase, ConstructorValues)
{
    CBlockSolid block;
    EXPECT_TRUE(block.selected);
    EXPECT_TRUE(block.visible);
    EXPECT_FALSE(block.moving);
    EXPECT_EQ(block.colorPair.first, (CRgba{128, 128, 128, 255}));
    EXPECT_EQ(block.colorPair.second, (CRgba{255, 255, 255, 255}));
    // The two dye colours share their first three components and differ only in the last, 0
    // against 255.
    EXPECT_EQ(block.dyePair.first, (CRgba{100, 100, 200, 0}));
    EXPECT_EQ(block.dyePair.second, (CRgba{100, 100, 200, 255}));
    // Compared with a tolerance of a few units in the last place, as it is a computed root; the
    // gradient parameters are whole numbers that doubles hold exactly.
    EXPECT_DOUBLE_EQ(block.lightX, std::sqrt(0.5));
    EXPECT_EQ(block.gradientSets[0].main.type, 0);
    EXPECT_EQ(block.gradientSets[0].main.parameter, 4.0);
    EXPECT_EQ(block.gradientSets[0].branch.type, 1);
    EXPECT_EQ(block.gradientSets[1].main.type, 1);
    EXPECT_EQ(block.gradientSets[1].branch.parameter, 16.0);
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
    EXPECT_EQ(block.iconBuffer.state, BufferMustRender);
    EXPECT_EQ(block.maskMode, 1);
    EXPECT_FALSE(block.HasTwoColors());
    EXPECT_FALSE(block.HasColorModes());
    EXPECT_EQ(block.typeCode, BlockTypeSolid);
}

TEST(BlockBase, CurveStates)
{
    // A closed curve needs three points and an open one two to reach state 0. In the single-point
    // rows the state is 2, even for a broken curve, while a broken curve with more points is 1
    // however many it has. So the single point is decided before the broken flag.
    struct Case {
        bool open, creating, broken;
        int points;
        int32_t state;
    } cases[] = {
        {false, false, false, 3, 0}, {false, false, false, 2, 1}, {false, false, false, 0, 1},
        {true, false, false, 1, 2},  {true, false, false, 2, 0},  {false, true, false, 1, 2},
        {false, false, true, 2, 1},  {false, false, true, 5, 1},  {false, false, true, 1, 2},
    };
    CBlockSolid block;
    for (const Case& c : cases) {
        CCurve curve;
        curve.open = c.open;
        curve.creating = c.creating;
        curve.broken = c.broken;
        for (int i = 0; i < c.points; ++i)
            curve.AddPoint();
        EXPECT_EQ(block.GetCurveState(&curve), c.state)
            << c.open << c.creating << c.broken << " points " << c.points;
    }
    // State 3 does not occur in the table above, yet it counts as usable just like 0.
    EXPECT_TRUE(IsCurveStateUsable(0));
    EXPECT_TRUE(IsCurveStateUsable(3));
    EXPECT_FALSE(IsCurveStateUsable(1));
    EXPECT_FALSE(IsCurveStateUsable(2));
}

TEST(BlockBase, PlainCurves)
{
    CBlockSolid block;
    EXPECT_EQ(block.FirstPlainCurve(), nullptr);
    CCurve* open = AddCurve(block, {{0, 0}, {1, 1}}, true);
    CCurve* closed = AddCurve(block, {{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(block.FirstPlainCurve(), nullptr); // only the first curve counts
    EXPECT_EQ(block.CountPlainCurves(), 1);
    // Once closed, the first curve is returned although it has only two points, which
    // GetCurveState would call state 1: being plain does not depend on the number of points.
    open->open = 0;
    EXPECT_EQ(block.FirstPlainCurve(), open);
    closed->broken = 1;
    // Still one, but a different one: the first curve now counts and the broken second no longer
    // does.
    EXPECT_EQ(block.CountPlainCurves(), 1);
}

TEST(BlockBase, BoundingBox)
{
    CBlockSolid empty;
    double l, t, r, b;
    empty.GetBoundingBox(l, t, r, b);
    // Without points the box stays inverted, left beyond right and top beyond bottom, so taking
    // minima and maxima with another box yields that other box. Code that uses the sides directly
    // has to expect this.
    EXPECT_EQ(l, 1e100);
    EXPECT_EQ(t, 1e100);
    EXPECT_EQ(r, -1e100);
    EXPECT_EQ(b, -1e100);

    // A point that follows another stands where its follow root stands.
    CBlockSolid block;
    CCurve* curve = AddCurve(block, {{0.2, 0.3}, {0.5, 0.4}, {0.3, 0.9}});
    CCurvePoint root;
    root.x = -0.5;
    root.y = 0.35;
    // The last point's own place (0.3, 0.9) no longer matters; it counts at (-0.5, 0.35). That
    // moves the left side to -0.5 and leaves the bottom at 0.4, set by the second point.
    curve->points.tail->followed = &root;
    block.GetBoundingBox(l, t, r, b);
    EXPECT_EQ(l, -0.5);
    EXPECT_EQ(t, 0.3);
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(b, 0.4);

    // Points of a ring of followers, and a point whose chain runs into the
    // ring, each stand where they are, as their follow roots say.
    CBlockSolid ring;
    CCurve* loop = AddCurve(ring, {{0.1, 0.6}, {0.7, 0.2}, {0.4, 0.8}, {0.9, 0.5}});
    CCurvePoint* first = loop->points.head;
    CCurvePoint* second = first->next;
    CCurvePoint* third = second->next;
    first->followed = second;
    second->followed = third;
    third->followed = first;
    // The walk from this point enters the ring and never returns to its start, so watching only
    // for the starting point would not end it.
    loop->points.tail->followed = first;
    ring.GetBoundingBox(l, t, r, b);
    // Left comes from the first point, top from the second, bottom from the third and right from
    // the last, so a point placed anywhere but at its own position would change the box.
    EXPECT_EQ(l, 0.1);
    EXPECT_EQ(t, 0.2);
    EXPECT_EQ(r, 0.9);
    EXPECT_EQ(b, 0.8);
    EXPECT_EQ(loop->points.tail->GetFollowRoot(), loop->points.tail);

    // A type's margin grows every side; it is asked with the larger side.
    struct CMarginBlock : CBlockSolid {
        double GetMargin(double size) const override { return size * 0.5; }
    } margin;
    // The bare box is 0.4 wide and 0.2 high, so GetMargin gets 0.4 and returns 0.2: left 0 - 0.2,
    // right 0.4 + 0.2, bottom 0.2 + 0.2. Asked with the shorter side, the margin would be only
    // 0.1.
    AddCurve(margin, {{0.0, 0.0}, {0.4, 0.0}, {0.0, 0.2}});
    margin.GetBoundingBox(l, t, r, b);
    EXPECT_DOUBLE_EQ(l, -0.2);
    EXPECT_DOUBLE_EQ(t, -0.2);
    EXPECT_DOUBLE_EQ(r, 0.6);
    EXPECT_DOUBLE_EQ(b, 0.4);
}

TEST(BlockBase, SetSelectedCountsBlockAndPointFlags)
{
    CBlockSolid block;
    CCurve* curve = AddCurve(block, {{0, 0}, {1, 0}, {0, 1}});
    // The result is the number of flags that changed, with the block and its points counted and
    // the curve's own flag left out. Here three points change; deselecting then gives 1 + 3 = 4,
    // although the curve's flag changes as well.
    EXPECT_EQ(block.SetSelected(true), 3); // the new block is selected already
    EXPECT_EQ(curve->selected, 1);
    EXPECT_EQ(block.SetSelected(true), 0);
    EXPECT_EQ(block.SetSelected(false), 4);
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        EXPECT_EQ(p->selected, 0);
    EXPECT_EQ(curve->selected, 0);
    EXPECT_EQ(block.SetSelected(true), 4);
}

// The record written, read into a new block and written again gives the same
// bytes: ids are handed out afresh in the same order once the first block is gone.
TEST(BlockRecord, RoundTripIsByteExact)
{
    CBlockSolid target, maskBlock;
    // Both referenced blocks have their ids before the counter is set below and outlive both
    // writes, so the two records name them by the same ids.
    target.GetStreamId();
    maskBlock.GetStreamId();

    auto a = std::make_unique<CBlockSolid>();
    FillFields(*a);
    a->targets.AddTailNode()->item = &target;
    a->mask = &maskBlock;
    // Records contain stream ids, so equal bytes can only be asked for when both writes start
    // counting from the same value.
    CStreamObject::SetNextIdForTesting(0x00300000);
    const Bytes first = WriteToMemory(*a);

    auto b = std::make_unique<CBlockSolid>();
    // States a new block does not have, so that finding BufferMustRender afterwards proves that
    // reading resets them: old pixels must not survive new fields.
    b->renderBuffer.state = BufferRendered;
    b->iconBuffer.state = BufferApproximate;
    ReadFromMemory(*b, first);
    ExpectSameFields(*a, *b);
    // The copy came through memory: its references reach the live blocks.
    EXPECT_EQ(Targets(*b), std::vector<CBlock*>{&target});
    EXPECT_EQ(b->mask, &maskBlock);
    EXPECT_EQ(b->renderBuffer.state, BufferMustRender);
    EXPECT_EQ(b->iconBuffer.state, BufferMustRender);

    a.reset();
    CStreamObject::SetNextIdForTesting(0x00300000);
    EXPECT_EQ(WriteToMemory(*b), first);

    // Reading into the same block reuses its curves and points.
    CCurve* curve = b->head;
    CCurvePoint* point = curve->points.head;
    const Bytes again = WriteToMemory(*b);
    ReadFromMemory(*b, again);
    // Same addresses as before the read, so for an unchanged shape pointers to its curves and
    // points stay usable.
    EXPECT_EQ(b->head, curve);
    EXPECT_EQ(b->head->points.head, point);
    EXPECT_EQ(WriteToMemory(*b), again);
}

// Targets and mask that name blocks which no longer exist are not kept as
// addresses: the mask becomes null and the target entry is dropped.
TEST(BlockRecord, ReferencesToGoneBlocks)
{
    // On the heap so that they can be destroyed between writing and reading, while kept lives on.
    auto target = std::make_unique<CBlockSolid>();
    auto maskBlock = std::make_unique<CBlockSolid>();
    CBlockSolid kept;
    CBlockSolid a;
    a.targets.AddTailNode()->item = target.get();
    a.targets.AddTailNode()->item = &kept;
    a.mask = maskBlock.get();
    const Bytes bytes = WriteToMemory(a);
    target.reset();
    maskBlock.reset();

    CBlockSolid b;
    // A live mask set beforehand, so the null found below has to come from the read and not from
    // the constructor.
    b.mask = &kept;
    ReadFromMemory(b, bytes);
    EXPECT_EQ(Targets(b), std::vector<CBlock*>{&kept});
    EXPECT_EQ(b.mask, nullptr);
}

// A record that ends early (an older writer) leaves the fields it does not
// hold at the values they had.
TEST(BlockRecord, ShortRecordKeepsDefaults)
{
    CBlockSolid a;
    FillFields(a);
    Bytes bytes = WriteToMemory(a);
    // Keep the curves chunk and the five flag bytes only.
    uint32_t curvesSize;
    std::memcpy(&curvesSize, bytes.data() + 4, 4);
    // Both sizes include their own four bytes: the record's size field, then the curves chunk with
    // its size field, then five flags. A chunk of 100 bytes gives 4 + 100 + 5 = 109.
    const uint32_t size = 4 + curvesSize + 5;
    bytes.resize(size);
    // The stored size must shrink with the data, or the record would claim bytes that are no
    // longer there.
    std::memcpy(bytes.data(), &size, 4);

    CBlockSolid b;
    ReadFromMemory(b, bytes);
    EXPECT_EQ(b.count, 2);
    EXPECT_TRUE(b.moving);
    EXPECT_FALSE(b.visible);
    // From the name onwards the fields keep the constructor's values and not those of FillFields:
    // hue stays 0.55 instead of 0.25, maskMode 1 instead of 2.
    EXPECT_TRUE(b.name.IsEmpty());
    EXPECT_EQ(b.colorMode, ColorModeGradient);
    EXPECT_EQ(b.hue, 0.55);
    EXPECT_EQ(b.maskMode, 1);
    EXPECT_EQ(b.gradientSets[1].branch.parameter, 16.0);
}

// Counts that the record cannot hold are refused before anything is made.
TEST(BlockRecord, ImpossibleCountsThrow)
{
    CBlockSolid a;
    AddCurve(a, {{0, 0}, {1, 0}, {0, 1}});
    a.targets.AddTailNode()->item = &a;
    const Bytes good = WriteToMemory(a);
    // Offsets: record size 0, curves chunk size 4, curve count 8.
    struct Case {
        const char* name;
        size_t offset;
        int32_t value;
    } cases[] = {{"curve count huge", 8, 1 << 28}, {"curve count negative", 8, -1}};
    for (const Case& c : cases) {
        // Starts from the intact bytes for each case, so the count at offset 8 is the only thing
        // wrong: 268435456 or -1 in a record that holds one curve.
        Bytes bad = good;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        CBlockSolid b;
        EXPECT_THROW(ReadFromMemory(b, bad), CString) << c.name;
        // Still empty after the exception, so a refused count leaves no half-built curves behind.
        EXPECT_EQ(b.count, 0) << c.name;
    }
}
