// The add block tab of the tool panel.
#include "panels/panel_build.h"

void BuildAddBlockTab(CPanelBuild&) {}
