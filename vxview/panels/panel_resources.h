// Resource ids of the panels: the toolbar and level button bitmaps, the
// splash artwork, the program icon and the four dialog templates, with the
// control ids of those dialogs.
#pragma once

// Dialog templates.
inline constexpr int DLG_ABOUT = 103;
inline constexpr int DLG_COLOUR = 110;
inline constexpr int DLG_MOUSE_HELP = 135;
inline constexpr int DLG_LEVELS = 136;

// Program icon and splash artwork (256 and 16 colours).
inline constexpr int ICON_PROGRAM = 105;
inline constexpr int SPLASH_ART_256 = 278;
inline constexpr int SPLASH_ART_16 = 279;

// Level buttons: one up and one off image per level, one pressed image.
inline constexpr int LEVEL_UP_IMAGE_BASE = 1100;   // + level (1101..1164)
inline constexpr int LEVEL_OFF_IMAGE_BASE = 1200;  // + level (1201..1264)
inline constexpr int LEVEL_PRESSED_IMAGE = 1300;
inline constexpr int LevelUpImageId(int level) { return LEVEL_UP_IMAGE_BASE + level; }
inline constexpr int LevelOffImageId(int level) { return LEVEL_OFF_IMAGE_BASE + level; }

// Controls of the levels dialog.
inline constexpr int IDC_ALL_ON = 1011;
inline constexpr int IDC_ALL_OFF = 1012;
inline constexpr int IDC_OFF_TRANSPARENT = 1013;
inline constexpr int IDC_OFF_INVISIBLE = 1014;
inline constexpr int IDC_APPLY = 1015;
inline constexpr int IDC_CLOSE = 1016;

// Controls of the colour dialog.
inline constexpr int IDC_RED_EDIT = 1015;
inline constexpr int IDC_GREEN_EDIT = 1016;
inline constexpr int IDC_BLUE_EDIT = 1017;
inline constexpr int IDC_SAMPLE = 1018;
inline constexpr int IDC_RED_SCROLL = 1019;
inline constexpr int IDC_GREEN_SCROLL = 1020;
inline constexpr int IDC_BLUE_SCROLL = 1021;

// Controls of the About box and the mouse help.
inline constexpr int IDC_VERSION = 1031;
inline constexpr int IDC_MOUSE_TITLE = 1007;

// One toolbar button's three images and its glyph (row of the toolbar).
struct ToolbarImageIds {
  int up, pressed, off;
};
inline constexpr ToolbarImageIds kToolbarImageIds[9] = {{109, 102, 104}, {112, 113, 111}, {116, 118, 115},
                                                        {276, 277, 275}, {120, 121, 119}, {285, 286, 284},
                                                        {283, 282, 281}, {125, 291, 287}, {288, 290, 289}};
