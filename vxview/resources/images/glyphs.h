// Pixel art for the viewer's button glyphs and splash title: the nine
// toolbar glyphs (16 x 14, drawn at (4, 4) of a 24 x 22 button), a 5 x 7
// digit font for the level numbers and the letters of the splash title.
// '#' is a glyph pixel, 'o' a fill pixel (painted in the glyph's fill
// colour), anything else is left to the button face. The panels turn these
// into bitmap resources at start-up.
#pragma once

namespace glyphs {

inline constexpr int GLYPH_WIDTH = 16;
inline constexpr int GLYPH_HEIGHT = 14;

// Toolbar button 1: open folder.
inline constexpr const char* kOpenFolder[GLYPH_HEIGHT] = {
    "                ", "         ###    ", "        #   # # ", " ###         ## ", "#ooo#       ### ",
    "#oooo########   ", "#ooo#oooooooo#  ", "#oo#oooooooo#   ", "#oo#oooooooo#   ", "#o#oooooooo#    ",
    "#o#oooooooo#    ", "##oooooooo#     ", "##########      ", "                ",
};

// Button 2: plus sign.
inline constexpr const char* kPlus[GLYPH_HEIGHT] = {
    "                ", "      ####      ", "      ####      ", "      ####      ", "      ####      ",
    "  ############  ", "  ############  ", "  ############  ", "  ############  ", "      ####      ",
    "      ####      ", "      ####      ", "      ####      ", "                ",
};

// Button 3: minus sign.
inline constexpr const char* kMinus[GLYPH_HEIGHT] = {
    "                ", "                ", "                ", "                ", "                ",
    "  ############  ", "  ############  ", "  ############  ", "  ############  ", "                ",
    "                ", "                ", "                ", "                ",
};

// Button 4: window frame (a window with its title bar).
inline constexpr const char* kWindowFrame[GLYPH_HEIGHT] = {
    "                ", " ############## ", " ############## ", " ############## ", " #oooooooooooo# ",
    " #oooooooooooo# ", " #oooooooooooo# ", " #oooooooooooo# ", " #oooooooooooo# ", " #oooooooooooo# ",
    " #oooooooooooo# ", " #oooooooooooo# ", " ############## ", "                ",
};

// Button 5: mountain silhouette (fit the scene to the view).
inline constexpr const char* kMountain[GLYPH_HEIGHT] = {
    "                ", "                ", "     #          ", "    ###         ", "   #####        ",
    "   ######   #   ", "  ########### # ", "  ############# ", " ###############", " ###############",
    "################", "################", "                ", "                ",
};

// Button 6: stop, a square.
inline constexpr const char* kSquare[GLYPH_HEIGHT] = {
    "                ", "                ", "    ########    ", "    ########    ", "    ########    ",
    "    ########    ", "    ########    ", "    ########    ", "    ########    ", "    ########    ",
    "    ########    ", "                ", "                ", "                ",
};

// Button 7: play, a right-pointing triangle.
inline constexpr const char* kPlay[GLYPH_HEIGHT] = {
    "                ", "     #          ", "     ##         ", "     ###        ", "     ####       ",
    "     #####      ", "     ######     ", "     ######     ", "     #####      ", "     ####       ",
    "     ###        ", "     ##         ", "     #          ", "                ",
};

// Button 8: reverse, a left-pointing triangle.
inline constexpr const char* kReverse[GLYPH_HEIGHT] = {
    "                ", "          #     ", "         ##     ", "        ###     ", "       ####     ",
    "      #####     ", "     ######     ", "     ######     ", "      #####     ", "       ####     ",
    "        ###     ", "         ##     ", "          #     ", "                ",
};

// Button 9: rewind, a bar and two left-pointing triangles.
inline constexpr const char* kRewind[GLYPH_HEIGHT] = {
    "                ", "                ", " ##     #     # ", " ##    ##    ## ", " ##   ###   ### ",
    " ##  ####  #### ", " ## ##### ##### ", " ## ##### ##### ", " ##  ####  #### ", " ##   ###   ### ",
    " ##    ##    ## ", " ##     #     # ", "                ", "                ",
};

inline constexpr int DIGIT_WIDTH = 5;
inline constexpr int DIGIT_HEIGHT = 7;

// Digits 0-9, 5 x 7.
inline constexpr const char* kDigits[10][DIGIT_HEIGHT] = {
    {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},
    {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
    {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
    {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "},
    {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
    {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
    {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
    {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
    {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
    {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
};

// Capital letters for the title of the splash artwork, 5 x 7, in the order
// of kTitleLetters.
inline constexpr const char* kTitleLetters = "AEIKORSTVX-";
inline constexpr const char* kLetters[11][DIGIT_HEIGHT] = {
    {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"},  // A
    {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"},  // E
    {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},  // I
    {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"},  // K
    {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},  // O
    {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"},  // R
    {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "},  // S
    {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "},  // T
    {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "},  // V
    {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"},  // X
    {"     ", "     ", "     ", "#####", "     ", "     ", "     "},  // -
};

}  // namespace glyphs
