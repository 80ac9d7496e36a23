// The classic prototypes: one block of each classic type (the star has five,
// one per arm count) in its default shape in the unit square, whose canvas
// buffer (180 x 180 view) and icon buffer (48 x 48 view) are not rendered at
// run time but read at start-up from the ClassicBlock/ files beside the
// program; and the creation of a new block as a copy of its prototype, moved
// and scaled into a square, with outlines and buffers mapped from the
// prototype's and marked approximate so that the block shows at once.
//
// Rules: the program never writes the classic files; tools/make_classic_blocks
// makes them at build time from the renderers, with the set-up and the render
// given here. Each file holds one block buffer record. The prototypes live for
// the whole process. Loading runs once, on the application thread, before any
// document exists (a later load sets the prototypes up afresh); afterwards the
// prototypes are only read, by creation on the UI thread. Buffers and outlines
// are read and written under their block's buffer locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "blocks/block.h"
#include "blocks/block_type.h"
#include "foundation/raster/view_geometry.h"
#include "platform/wide_string.h"

// What loading reports to the splash: after each prototype its looked-up
// text and one step; a file that cannot be opened ends the load with the
// untranslated message "Can not read <full path>".
class CClassicLoadProgress {
public:
    // The dictionary's text for the prototype just loaded; empty when the
    // dictionary lacks it.
    virtual void SetProgressText(const CString& text) = 0;
    virtual void StepProgress() = 0;
    virtual void ShowLoadFailure(const CString& message) = 0;

protected:
    ~CClassicLoadProgress() = default;
};

// Every classic prototype of the block type list (blocks/block_type.h): the
// types in rising load rank, each type's prototypes in its own order
// (Concenter, Ridge, Star_3 .. Star_7, Hair, Eyebrow, Eyelash).
std::span<const CClassicPrototypeEntry> ClassicPrototypes();

// The raster sizes of the two classic views.
inline constexpr int kClassicBufferSize = 180;
inline constexpr int kClassicIconSize = 48;

// The process-wide whole-picture views of 180 x 180 and 48 x 48 pixels: a
// point (x, y) of a prototype lies at pixel (180 x, 180 y), (48 x, 48 y).
const CPaintNormal& GetClassicBufferView();
const CPaintNormal& GetClassicIconView();

// Sets the star arm count of an entry for its lifetime and puts the count
// back afterwards (nothing for the other types): the star's prototype and
// default shape follow the count.
class CClassicArmCountScope {
public:
    explicit CClassicArmCountScope(const CClassicPrototypeEntry& entry);
    ~CClassicArmCountScope();
    CClassicArmCountScope(const CClassicArmCountScope&) = delete;
    CClassicArmCountScope& operator=(const CClassicArmCountScope&) = delete;

private:
    int32_t m_saved = 0;
    bool m_set = false;
};

// A new block of the entry's type outside any document.
std::unique_ptr<CBlockCreatedFromClassic> NewClassicBlock(const CClassicPrototypeEntry& entry);
// The entry's prototype (a star's under the entry's arm count scope).
CBlockCreatedFromClassic* GetEntryPrototype(const CClassicPrototypeEntry& entry);

// Gives the block its type's default settings and its default shape (in place
// of any curves it had), as loading does to a prototype.
void SetUpClassicBlock(CBlockCreatedFromClassic& block);
// Renders both buffers of a set-up block afresh: the canvas buffer at the
// buffer view, the icon buffer at the icon view, full quality, without a
// paint thread. False when a render fails.
bool RenderClassicBuffers(CBlockCreatedFromClassic& block);

// The ClassicBlock folder of a program folder, and the file of one buffer
// kind ("buffer" or "icon") of a prototype in it.
std::filesystem::path ClassicFolder(const std::filesystem::path& programFolder);
std::filesystem::path ClassicFilePath(const std::filesystem::path& classicFolder, const char16_t* name,
                                      const char16_t* kind);

// The load from a given ClassicBlock folder (LoadClassicBlocks uses the
// program's own).
bool LoadClassicBlocksFrom(const std::filesystem::path& classicFolder, CClassicLoadProgress& progress);
