// The block types: each type's file defines one descriptor of what the rest
// of the program needs to know of it (its code, its stored and displayed
// names, how a new block of it is made, its panel setters, its icon and word
// in the add block tab, its classic prototypes), and blocks/block_type.cpp
// collects them into one list. Creation, the stored-type reader, the classic
// loader, the history labels, the add block tab, the new block words and the
// setter table all walk that list; nothing else switches on a type code.
//
// Threads: the descriptors and the list are constant; any thread may read them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "blocks/block.h"
#include "blocks/panel/setter_table.h"
#include "platform/wide_string.h"

// One classic prototype: its name in the file names, its type and, for a
// star, its arm count (0 for the other types).
struct CClassicPrototypeEntry {
    const char16_t* name;
    int32_t typeCode;
    int32_t armCount;
};

// Where a type's icon sits in the add block tab.
enum class ENewBlockRow : int32_t {
    kFirst,   // the tab's first row, always shown
    kStar,    // the star row, one icon per arm count
    kClassic, // the row of the classic strand types, shown under the hair icon
};

// A type's icon in the add block tab and the word that starts a new block of
// it: a classic type is placed as a copy of its prototype, the others drawn
// point by point, open types with an open first curve.
struct CNewBlockEntry {
    ENewBlockRow row;
    const char16_t* label; // the icon's caption (a dictionary key)
    const char16_t* image;
    // "new_<type>_block"; null for a type without an icon and word of its own
    // (the star: its row holds one icon per arm count)
    const char16_t* word;
    bool classic;
    bool open;
    const char16_t* firstCurveName; // the first curve of a block drawn point by point
};

// A type's classic prototypes, in the order the splash loads them.
struct CClassicPart {
    std::span<const CClassicPrototypeEntry> prototypes;
    const char16_t* loadingText; // the dictionary key shown after each prototype loads
    int32_t loadRank;            // types load in rising rank
    // A new block of the type outside any document.
    std::unique_ptr<CBlockCreatedFromClassic> (*create)();
};

struct CBlockTypeInfo {
    int32_t code;                // the stored type code
    const char16_t* storedName;  // the type word of the records ("solid")
    const char16_t* displayName; // the label the history shows for it (a dictionary key)
    // Adds a plain block of the type to the list.
    CBlock* (*addTo)(CBlockList& list);
    // Gives a block just added by the document its new-block settings (its
    // name in the painter's language, its type's field defaults).
    void (*setUpNew)(CBlock& block);
    std::span<const SSetter> setters; // in the order the type's panels show them
    CNewBlockEntry newBlock;
    const CClassicPart* classic; // null for a type without classic prototypes
};

// The block types, in the order of the add block tab.
std::span<const CBlockTypeInfo* const> BlockTypes();
// The type of a code or of an exact (case-sensitive) stored name; null when
// there is none.
const CBlockTypeInfo* FindBlockType(int32_t code);
const CBlockTypeInfo* FindBlockType(const CString& storedName);
// The type whose new block word this is; null when there is none.
const CBlockTypeInfo* FindBlockTypeByWord(const CString& word);

// The plain factory of a type's descriptor.
template <class T>
CBlock* AddBlockOfType(CBlockList& list)
{
    return list.AddNew<T>();
}

// The classic factory of a type's descriptor.
template <class T>
std::unique_ptr<CBlockCreatedFromClassic> NewClassicBlockOfType()
{
    return std::make_unique<T>();
}

// A descriptor's setUpNew for a type whose new blocks keep their
// constructor's settings.
inline void KeepNewBlockSettings(CBlock&) {}
