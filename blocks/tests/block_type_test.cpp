// The block type list walked type by type: each type is found by its code,
// stored name and word, is created in a document with its code, keeps its
// record through a save and a read, builds its panels with setters of its
// own, and renders; a classic type makes its own class outside a document.
#include "blocks/block_type.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "blocks/testing/block_render_checks.h"
#include "blocks/testing/block_samples.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "foundation/testing/memory_round_trip.h"

namespace {

// Converts to the narrow strings that test traces print and that sample names and panel text are
// compared in.
std::string Utf8(const char16_t* text)
{
    return ToUtf8Std(CString(text).GetString());
}

// The sample block of a type, or null when block_samples has none.
std::unique_ptr<CBlock> SampleOf(const CBlockTypeInfo& type)
{
    // Samples are matched by stored name, and make builds a new block for the caller to own, so a
    // test may change or render it without affecting others.
    for (const block_samples::CSample& sample : block_samples::EveryType()) {
        if (Utf8(type.storedName) == sample.type)
            return sample.make();
    }
    return nullptr;
}

// The same name, colours and curves, point for point (the stream ids of a
// read record are new, so the bytes are not compared).
void ExpectSameShape(CBlock& read, CBlock& saved)
{
    EXPECT_EQ(read.typeCode, saved.typeCode);
    EXPECT_EQ(read.name, saved.name);
    EXPECT_EQ(read.colorPair.first, saved.colorPair.first);
    // The loop tests only the read curve for its end and advances b alongside, so unequal counts
    // must stop here before b runs out. The point count below guards the inner loop in the same
    // way.
    ASSERT_EQ(read.count, saved.count);
    CCurve* b = saved.head;
    for (CCurve* a = read.head; a != nullptr; a = read.GetNext(a), b = saved.GetNext(b)) {
        EXPECT_EQ(a->name, b->name);
        ASSERT_EQ(a->points.count, b->points.count);
        const CCurvePoint* q = b->points.head;
        for (const CCurvePoint* p = a->points.head; p != nullptr; p = p->next, q = q->next) {
            EXPECT_EQ(p->x, q->x);
            EXPECT_EQ(p->y, q->y);
            EXPECT_EQ(p->width, q->width);
        }
    }
}

TEST(BlockTypeList, CodesNamesAndWordsAreUniqueAndFoundAgain)
{
    std::set<int32_t> codes;
    std::set<std::u16string> names;
    std::set<std::u16string> words;
    for (const CBlockTypeInfo* type : BlockTypes()) {
        SCOPED_TRACE(Utf8(type->storedName));
        // insert reports false for a value already in the set, which is how a duplicate code, name
        // or word is caught.
        EXPECT_TRUE(codes.insert(type->code).second);
        EXPECT_TRUE(names.insert(type->storedName).second);
        // Compares addresses: a lookup has to return the very descriptor of the list, not one with
        // equal contents.
        EXPECT_EQ(FindBlockType(type->code), type);
        EXPECT_EQ(FindBlockType(CString(type->storedName)), type);
        EXPECT_EQ(CBlock::TypeCodeOf(CString(type->storedName)), type->code);
        EXPECT_EQ(CString(CBlock::TypeNameOf(type->code)), CString(type->storedName));
        // A type may have no word for new blocks; the checks below apply only to those that do.
        if (type->newBlock.word == nullptr)
            continue;
        EXPECT_TRUE(words.insert(type->newBlock.word).second);
        EXPECT_EQ(FindBlockTypeByWord(CString(type->newBlock.word)), type);
    }
    EXPECT_EQ(FindBlockType(0), nullptr);
    // Stored names are case-sensitive, and unknown codes, names and words give null instead of
    // throwing.
    EXPECT_EQ(FindBlockType(CString(u"Solid")), nullptr);
    EXPECT_EQ(FindBlockTypeByWord(CString(u"new_fur_block")), nullptr);
}

TEST(BlockTypeList, EveryTypeIsCreatedWithItsCodeAndKeepsItsRecord)
{
    for (const CBlockTypeInfo* type : BlockTypes()) {
        SCOPED_TRACE(Utf8(type->storedName));
        // A new document for each type, whose block list takes the created block.
        CTestDocument document;
        CBlock* created = CBlock::CreateFromTypeName(CString(type->storedName), &document);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->typeCode, type->code);
        CString name;
        created->GetTypeName(name);
        EXPECT_EQ(name, CString(type->storedName));

        const std::unique_ptr<CBlock> sample = SampleOf(*type);
        ASSERT_NE(sample, nullptr) << "block_samples has no block of the type";
        EXPECT_EQ(sample->typeCode, type->code);
        // The sample's record is read over the block that the factory made, so the test covers
        // that block's class reading the type's data, not just a copy between two samples.
        ReadFromMemory(*created, WriteToMemory(*sample));
        ExpectSameShape(*created, *sample);
    }
}

TEST(BlockTypeList, EverySetterOfATypeIsForThatTypeAndInTheWholeTable)
{
    size_t total = 0;
    for (const CBlockTypeInfo* type : BlockTypes()) {
        SCOPED_TRACE(Utf8(type->storedName));
        for (const SSetter& setter : type->setters) {
            EXPECT_EQ(setter.blockType, type->code);
            const SSetter* found = FindSetter(type->code, setter.label);
            ASSERT_NE(found, nullptr) << Utf8(setter.label);
            // Comparing the calls as well shows that the lookup by type and label reached this
            // setter, and not another with the same label.
            EXPECT_EQ(found->call, setter.call);
        }
        total += type->setters.size();
    }
    // The loop proves that each listed setter can be found; the equal totals add that the whole
    // table has no extra or repeated entries.
    EXPECT_EQ(AllSetters().size(), total);
}

// Each panel slot of the sample's first curve and point; a type with setters
// names one of them in some panel.
TEST(BlockTypeList, EveryTypeBuildsItsPanelsWithItsOwnSetters)
{
    for (const CBlockTypeInfo* type : BlockTypes()) {
        SCOPED_TRACE(Utf8(type->storedName));
        CTestDocument document;
        std::unique_ptr<CBlock> sample = SampleOf(*type);
        ASSERT_NE(sample, nullptr);
        // The curve and point panels need something to describe, so a sample must have at least
        // one curve.
        CCurve* curve = sample->head;
        ASSERT_NE(curve, nullptr);
        sample->BuildBlockPanel(&document);
        sample->BuildCurvePanel(&document, curve);
        sample->BuildSegmentPanel(&document, curve, 0);
        for (CCurvePoint* point = curve->points.head; point != nullptr; point = point->next) {
            sample->BuildPointPanel(&document, curve, point);
            sample->BuildSegmentPointPanel(&document, curve, point, 0);
        }
        // Read once, after all the builders have run on the same panel, so a setter named by any
        // of them counts.
        const std::string text =
            ToUtf8Std((document.panel.GetHtml() + document.panel.GetScript()).GetString());
        // Starts out true for a type without setters, which has nothing to name.
        bool namesOwnSetter = type->setters.empty();
        for (const SSetter& setter : type->setters)
            namesOwnSetter = namesOwnSetter || text.find(Utf8(setter.label)) != std::string::npos;
        EXPECT_TRUE(namesOwnSetter);
        for (const SSetter& setter : AllSetters()) {
            if (setter.blockType != type->code) {
                // This is a plain substring search: a label contained in a longer label or in
                // other panel text counts as found. New labels have to be distinct in that sense
                // too, or this check fails for an unrelated type.
                EXPECT_EQ(text.find(Utf8(setter.label)), std::string::npos) << Utf8(setter.label);
            }
        }
    }
}

TEST(BlockTypeList, EveryTypeRenders)
{
    for (const CBlockTypeInfo* type : BlockTypes()) {
        SCOPED_TRACE(Utf8(type->storedName));
        std::unique_ptr<CBlock> sample = SampleOf(*type);
        ASSERT_NE(sample, nullptr);
        ASSERT_TRUE(RenderFull(*sample, ViewOfPixels(96)));
        // Success alone does not prove that anything was drawn: CBlockConcenter::Go, for one, also
        // returns true when the outline has no inside. Hence the count of filled cells.
        EXPECT_GT(CountPresent(sample->renderBuffer), 0);
    }
}

TEST(BlockTypeList, AClassicTypeMakesItsOwnClassOutsideADocument)
{
    for (const CBlockTypeInfo* type : BlockTypes()) {
        SCOPED_TRACE(Utf8(type->storedName));
        if (type->classic == nullptr)
            continue;
        // A descriptor states twice that its type is classic, by this flag and by the pointer to
        // its classic part; a type with the part must have the flag set as well.
        EXPECT_TRUE(type->newBlock.classic);
        // No document takes part here, so the block belongs to the returned pointer and goes away
        // with it.
        const std::unique_ptr<CBlockCreatedFromClassic> block = type->classic->create();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->typeCode, type->code);
        // Checked separately because the loop below would pass without testing anything on an
        // empty list.
        EXPECT_FALSE(type->classic->prototypes.empty());
        for (const CClassicPrototypeEntry& entry : type->classic->prototypes)
            EXPECT_EQ(entry.typeCode, type->code);
    }
}

} // namespace
