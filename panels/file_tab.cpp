// The file tab of the tool panel.
#include "panels/panel_build.h"

void BuildFileTab(CPanelBuild&) {}
