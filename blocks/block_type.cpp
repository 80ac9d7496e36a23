// The list of block types: a type is its declaration and its entry.
#include "blocks/block_type.h"

// Keeps the addresses of the block type descriptors in one constant array and answers lookups by
// scanning it from the front. The first match wins, so of two entries sharing a code, stored name
// or word the later one is never found. Array order also matters to callers: the classic
// prototypes' stable sort keeps it between equal load ranks.
extern const CBlockTypeInfo kSolidBlockType;
extern const CBlockTypeInfo kSnakeBlockType;
extern const CBlockTypeInfo kRingBlockType;
extern const CBlockTypeInfo kHilltopBlockType;
extern const CBlockTypeInfo kRidgeBlockType;
extern const CBlockTypeInfo kConcenterBlockType;
extern const CBlockTypeInfo kStarBlockType;
extern const CBlockTypeInfo kHairBlockType;
extern const CBlockTypeInfo kEyebrowBlockType;
extern const CBlockTypeInfo kEyelashBlockType;

namespace {

// clang-format off
const CBlockTypeInfo* const kBlockTypes[] = {
    &kSolidBlockType,
    &kSnakeBlockType,
    &kRingBlockType,
    &kHilltopBlockType,
    &kRidgeBlockType,
    &kConcenterBlockType,
    &kStarBlockType,
    &kHairBlockType,
    &kEyebrowBlockType,
    &kEyelashBlockType,
};
// clang-format on

} // namespace

std::span<const CBlockTypeInfo* const> BlockTypes()
{
    // The span views the static array, so it stays valid for the whole run.
    return kBlockTypes;
}

const CBlockTypeInfo* FindBlockType(int32_t code)
{
    for (const CBlockTypeInfo* type : kBlockTypes) {
        if (type->code == code)
            return type;
    }
    return nullptr;
}

const CBlockTypeInfo* FindBlockType(const CString& storedName)
{
    for (const CBlockTypeInfo* type : kBlockTypes) {
        if (storedName == type->storedName)
            return type;
    }
    return nullptr;
}

const CBlockTypeInfo* FindBlockTypeByWord(const CString& word)
{
    // Types with a null word are skipped before the comparison, so null never reaches the string's
    // operator.
    for (const CBlockTypeInfo* type : kBlockTypes) {
        if (type->newBlock.word != nullptr && word == type->newBlock.word)
            return type;
    }
    return nullptr;
}
