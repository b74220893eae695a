// The panels' dialog templates: 136 "Current Levels", 110 "Color",
// 103 the About box and 135 the mouse help.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"

// One control of a dialog template, positions and sizes in dialog units.
desk::DialogItemTemplate PanelDialogItem(desk::ControlKind kind, uint32_t style, int id, const char* text,
                                         int x, int y, int cx, int cy, int iconId = 0);

// Adds the four templates to the desktop layer's resource table.
void RegisterPanelDialogs();

// The About box's version text, put into control 1031 at opening.
inline constexpr const char* ABOUT_VERSION_TEXT = "05.05.00.02 Windows NT (Initial Release)";
