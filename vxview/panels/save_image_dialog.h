// File > Save Image's dialog (template 150): the file name and the image's
// width and height, filled with the last choice or the viewport's size.
#pragma once
#include <cstddef>

#include "platform/desktop/desktop.h"

inline constexpr int DLG_SAVE_IMAGE = 150;
inline constexpr int IDC_IMAGE_FILE = 1101;
inline constexpr int IDC_IMAGE_WIDTH = 1102;
inline constexpr int IDC_IMAGE_HEIGHT = 1103;

struct SaveImageChoice {
  char path[260];
  int width, height;
};

// Adds template 150 (called by RegisterPanelDialogs).
void AddSaveImageDialog();
// Runs the dialog modally over owner with choice as the starting values.
// True on OK with a name and a size of 1 .. maxSide a side (choice updated);
// false on Cancel. OK with a bad size or no name keeps the dialog open and
// beeps nothing: the offending field is selected for retyping.
bool ChooseImageFile(desk::Instance instance, desk::Window owner, SaveImageChoice& choice, int maxSide);
