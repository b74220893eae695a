// The four dialog templates of the panels, positions and sizes in dialog
// units: the modeless levels dialog 136, the colour dialog 110, the About
// box 103 and the mouse help 135.
#include "vxview/panels/dialog_templates.h"

#include <iterator>

#include "platform/desktop/desktop.h"
#include "vxview/panels/panel_resources.h"
#include "vxview/panels/save_image_dialog.h"

// Builds the viewer's dialog templates in memory and hands them to the desktop layer under their
// resource ids. PanelDialogItem fills in one control; Push and Text wrap it for push buttons and
// static controls, and the functions for the single dialogs list their controls and pass them to
// Add with a caption, a style and a size. RegisterPanelDialogs runs them all and must come before
// a dialog is opened by its id.
desk::DialogItemTemplate PanelDialogItem(desk::ControlKind kind, uint32_t style, int id, const char* text,
                                         int x, int y, int cx, int cy, int iconId) {
  desk::DialogItemTemplate item;
  item.kind = kind;
  item.style = style;
  item.id = id;
  item.text = text;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.iconId = iconId;
  return item;
}

namespace {

using desk::ControlKind;
using desk::DialogItemTemplate;
using desk::DialogTemplate;

constexpr uint32_t kModalStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

DialogItemTemplate Push(int id, const char* text, int x, int y, int cx, int cy, bool isDefault = false) {
  return PanelDialogItem(ControlKind::Button, (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, id,
                         text, x, y, cx, cy);
}

// The align argument is the whole static style, so SS_BLACKFRAME works here too: with a height of
// 1 it gives a thin horizontal rule. Without WS_TABSTOP, the Tab key passes these controls by.
DialogItemTemplate Text(uint32_t align, int id, const char* text, int x, int y, int cx, int cy) {
  return PanelDialogItem(ControlKind::Static, align, id, text, x, y, cx, cy);
}

// The template holds only a pointer to the items, and both are locals of the calling functions, so
// nothing may hold on to these addresses after ResourceAddDialog returns.
void Add(int id, const char* caption, uint32_t style, int cx, int cy, const DialogItemTemplate* items,
         int count) {
  DialogTemplate dialog;
  dialog.caption = caption;
  dialog.style = style;
  dialog.x = 0;
  dialog.y = 0;
  dialog.cx = cx;
  dialog.cy = cy;
  // Dialog units are measured from the dialog's font, so another size or face here would rescale
  // the positions and sizes in the lists below.
  dialog.fontSize = 8;
  dialog.fontFace = "MS Sans Serif";
  dialog.items = items;
  dialog.itemCount = count;
  desk::ResourceAddDialog(id, &dialog);
}

// The 64 level buttons are not template items; levels.cpp draws them at pixel positions in the
// free area on the left, above All On and All Off.
void AddLevels() {
  // The array order is also the tab order. WS_GROUP on the first radio button starts a group that
  // the second one joins, so checking one clears the other.
  const DialogItemTemplate items[] = {
      Push(IDC_APPLY, "Apply", 153, 9, 50, 14, true),
      Push(IDC_CLOSE, "Close", 153, 30, 50, 14),
      Push(IDC_ALL_ON, "All On", 5, 125, 50, 14),
      Push(IDC_ALL_OFF, "All Off", 60, 125, 50, 14),
      PanelDialogItem(ControlKind::Button, BS_GROUPBOX, -1, "Off Levels are:", 143, 62, 66, 65),
      PanelDialogItem(ControlKind::Button, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, IDC_OFF_TRANSPARENT,
                      "&Transparent", 148, 84, 56, 10),
      PanelDialogItem(ControlKind::Button, BS_AUTORADIOBUTTON | WS_TABSTOP, IDC_OFF_INVISIBLE, "&Off", 148,
                      100, 52, 10),
  };
  // Visible, with caption bar and modal frame, without a system menu.
  Add(DLG_LEVELS, "Current Levels", WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 217, 144, items,
      static_cast<int>(std::size(items)));
}

void AddColour() {
  const uint32_t edit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  const uint32_t bar = SBS_HORZ | WS_TABSTOP;
  // The channels run red, green, blue in rows at y 10, 25 and 40. The sample is owner-drawn, so
  // the dialog procedure has to paint it, and disabled, so it takes no clicks.
  const DialogItemTemplate items[] = {
      Push(IDOK, "OK", 185, 5, 50, 14, true),
      Push(IDCANCEL, "Cancel", 185, 22, 50, 14),
      PanelDialogItem(ControlKind::Edit, edit, IDC_RED_EDIT, "", 85, 10, 20, 12),
      PanelDialogItem(ControlKind::Edit, edit, IDC_GREEN_EDIT, "", 85, 25, 20, 12),
      PanelDialogItem(ControlKind::Edit, edit, IDC_BLUE_EDIT, "", 85, 40, 20, 12),
      PanelDialogItem(ControlKind::ScrollBar, bar, IDC_RED_SCROLL, nullptr, 110, 10, 65, 11),
      PanelDialogItem(ControlKind::ScrollBar, bar, IDC_GREEN_SCROLL, nullptr, 110, 25, 65, 11),
      PanelDialogItem(ControlKind::ScrollBar, bar, IDC_BLUE_SCROLL, nullptr, 110, 40, 65, 11),
      Text(SS_RIGHT, -1, "Red:", 55, 11, 25, 9),
      Text(SS_RIGHT, -1, "Green:", 55, 26, 25, 9),
      Text(SS_RIGHT, -1, "Blue:", 55, 41, 25, 9),
      PanelDialogItem(ControlKind::Button, BS_OWNERDRAW | WS_DISABLED, IDC_SAMPLE, "Button1", 5, 5, 45, 50),
  };
  Add(DLG_COLOUR, "Color", kModalStyle, 241, 63, items, static_cast<int>(std::size(items)));
}

void AddAbout() {
  const DialogItemTemplate items[] = {
      Push(IDOK, "OK", 222, 19, 40, 14, true),
      PanelDialogItem(ControlKind::Static, SS_ICON, -1, nullptr, 5, 16, 18, 20, ICON_PROGRAM),
      Text(SS_CENTER, -1, "Korvex - Vistaro (TM) ", 57, 15, 155, 10),
      Text(SS_BLACKFRAME, -1, nullptr, 62, 32, 147, 1),
      Text(SS_CENTER, IDC_VERSION, "Vistaro Version", 57, 35, 151, 10),
      Text(SS_CENTER, -1, "Viewer for 3D scenes exported from Korvex", 23, 55, 225, 10),
      Text(SS_CENTER, -1, "Copyright (C) the makers of Korvex. All rights reserved.", 23, 70, 225, 10),
      Text(SS_BLACKFRAME, -1, nullptr, 23, 109, 225, 1),
      Text(SS_CENTER, -1, "3D rendering library by its makers, used under licence.", 57, 113, 150, 21),
      Text(SS_CENTER, -1,
           "This program is protected by the laws on intellectual property. Copying or "
           "distributing it, or any part of it, without permission is not allowed.",
           23, 145, 225, 30),
  };
  Add(DLG_ABOUT, "About Korvex - Vistaro", kModalStyle, 269, 189, items, static_cast<int>(std::size(items)));
}

void AddMouseHelp() {
  // Each column has its own y because the two texts of a row are not always level: the fourth
  // action sits at 99, its gesture at 96.
  struct Pair {
    const char* action;
    int actionY;
    const char* gesture;
    int gestureY;
  };
  static const Pair kPairs[8] = {
      {"Rotation (all axes):", 48, "<left mouse button>", 48},
      {"Rotation (single view axis):", 65, "<right mouse button>", 64},
      {"Rotation (single drawing axis):", 82, "<shift> <right mouse button>", 80},
      {"Rotating the Camera: ", 99, "<Shift>   <left mouse button>", 96},
      {"Zoom In and Zoom Out  (Camera Off):      ", 116, "<Control> <left mouse button> ", 114},
      {"Moving the Camera Forwards and Backwards: ", 133, "<Control> <left mouse button> ", 132},
      {"Moving the Front Clipping Plane:  ", 150, "<Control> <right mouse button> ", 150},
      {"Moving the Back  Clipping Plane:", 169, "<Control><Shift>   <right mouse button> ", 168},
  };
  // Three fixed controls and two texts for each of the 8 pairs, 19 in all. Add is given the full
  // array size, so this 16, the loop bound and the size of kPairs must change together.
  DialogItemTemplate items[3 + 16];
  items[0] = Push(IDOK, "OK", 262, 9, 50, 14, true);
  items[1] = Text(SS_LEFT, IDC_MOUSE_TITLE, "MOUSE ACTIONS:", 10, 15, 120, 10);
  items[2] = PanelDialogItem(ControlKind::Button, BS_GROUPBOX, -1, "Rotate Mode", 8, 28, 322, 158);
  // Pair i takes slots 3 + 2i and 4 + 2i: pair 0 fills 3 and 4, pair 7 fills 17 and 18, the last.
  for (int i = 0; i < 8; ++i) {
    items[3 + 2 * i] = Text(SS_LEFT, -1, kPairs[i].action, 24, kPairs[i].actionY, 160, 10);
    items[4 + 2 * i] = Text(SS_LEFT, -1, kPairs[i].gesture, 184, kPairs[i].gestureY, 144, 10);
  }
  Add(DLG_MOUSE_HELP, "Help on Mouse Actions", kModalStyle, 337, 192, items,
      static_cast<int>(std::size(items)));
}

}  // namespace

void RegisterPanelDialogs() {
  AddLevels();
  AddColour();
  AddAbout();
  AddMouseHelp();
  AddSaveImageDialog();
}
