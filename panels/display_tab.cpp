// The display tab of the tool panel.
#include "panels/panel_build.h"

void BuildDisplayTab(CPanelBuild&) {}
