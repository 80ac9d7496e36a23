// The edit tool tab of the tool panel.
#include "panels/panel_build.h"

void BuildEditToolTab(CPanelBuild&) {}
