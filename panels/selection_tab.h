// The selection tab of the tool panel: the page of what is selected - a
// point, a curve or one of its segments, or a block with the pages of the
// effect and mask tool modes (what acts on it, what it acts on, candidates
// to add, the mask page) - and, in the step-by-step modes (new classic
// block, curve creation, fix block, fix curve), the point list with the hint
// and the finish icon.
//
// Rules kept: controls that change the document are disabled unless the
// user may edit; candidate lists go to the block tree's option list, which
// shows them in the tree; an icon render that finds the build abandoned ends
// the page there.
//
// Threads: inside a panel build only.
#pragma once

#include "panels/panel_build.h"

void BuildSelectionTab(CPanelBuild& build);
// The hint and the finish (or cancel) icon of the step-by-step modes for the
// selected curve; nothing in any other mode.
void AppendStepByStepFooter(CPanelBuild& build);
