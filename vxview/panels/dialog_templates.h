// The panels' dialog templates: 136 "Current Levels", 110 "Color",
// 103 the About box and 135 the mouse help.
#pragma once

// Adds the four templates to the desktop layer's resource table.
void RegisterPanelDialogs();

// The About box's version text, put into control 1031 at opening.
inline constexpr const char* ABOUT_VERSION_TEXT = "05.05.00.02 Windows NT (Initial Release)";
