// The property panel of a selected block: visibility and selection boxes,
// the colour controls of its colour mode, gradient, highlight and top
// settings, the effect, mask and mirror buttons, then the block type's own
// controls. Colour pairs (the block's colours and its dye colours) are two
// swatches with their exchange and settings buttons.
//
// Rules kept: colour, gradient and top controls are disabled unless the user
// may edit; "Visible" and "Select" only when the user may read no structure;
// the effect, mask and mirror buttons only by the panel's disable flag (their
// commands check the rights). The block type's own controls are written under
// the disable flag for a user who may not edit, and the flag is always
// cleared afterwards.
//
// Threads: inside a panel build only.
#pragma once

#include <cstdint>

#include "panels/panel_build.h"

class CBlock;
struct CColorPair;

void AppendBlockProperties(CPanelBuild& build, CBlock& block);
// Two swatches of the pair for the block: ids "color_<name>_0x%p_1" and "_2",
// commands "#<prefix>_1;0x%p;" and "#<prefix>_2;0x%p;", the exchange command
// "<prefix>_exchange;0x%p" and the settings button with the pair's options.
void AppendColorPair(CPanelBuild& build, CBlock& block, const char16_t* name, const CColorPair& pair,
                     const char16_t* prefix);
