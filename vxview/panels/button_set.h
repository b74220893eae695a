// The bitmap button set: a fixed table of buttons painted as bitmaps straight
// into a window's client area, with hit testing and the press / drag / release
// cycle under mouse capture. The toolbar (command buttons) and the levels
// dialog (toggle buttons) are both built on it.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

// Which image a button shows. Any other value (0 for a missing button in the
// look query) paints nothing.
enum class ButtonLook : int32_t { None = 0, Up = 1, Off = 2, Pressed = 3 };

// One row of the caller's static table.
struct ButtonSpec {
  int32_t x;        // left edge, client pixels
  int32_t y;        // top edge, client pixels
  int32_t upImage;  // bitmap resource ids
  int32_t pressedImage;
  int32_t offImage;
  int32_t commandId;   // identity and the command the button stands for
  const char* prompt;  // not copied, not owned by the set
};

struct ButtonRecord {
  int32_t index;  // position in the table, 0-based
  int32_t shown;  // 1 from creation on; only shown buttons are painted
  int32_t isOn;   // latched toggle state
  ButtonLook look;
  int32_t commandId;
  desk::Bitmap upBitmap;  // owned by the set; null when loading failed
  desk::Bitmap pressedBitmap;
  desk::Bitmap offBitmap;
  int32_t x, y;
  int32_t width, height;  // from the up bitmap
  const char* prompt;
};

struct ButtonSet {
  desk::Window window;  // painted into, takes the mouse capture
  int32_t count;
  int32_t capturedId;  // command id of the held button, -1 when none
  ButtonRecord* buttons;
};

ButtonSet* CreateButtonSet(desk::Instance instance, desk::Window window, int32_t count,
                           const ButtonSpec* table);
void DestroyButtonSet(ButtonSet* set);

void DrawButtonSet(desk::DC dc, ButtonSet* set);
void DrawButton(desk::DC dc, ButtonSet* set, int32_t commandId);

// Mouse operations; x and y are client coordinates (signed, may be negative
// while the mouse is captured). Each returns a command id or -1.
int32_t HitTestButton(const ButtonSet* set, int32_t x, int32_t y, bool toggleMode);
int32_t PressButton(ButtonSet* set, int32_t x, int32_t y, bool toggleMode);
int32_t TrackButton(ButtonSet* set, int32_t x, int32_t y, bool toggleMode);
int32_t ReleaseButton(ButtonSet* set, int32_t x, int32_t y, bool toggleMode);

// Looks and queries. Setting Up latches isOn = 1, Off latches 0, Pressed
// leaves it. No repaint.
void SetButtonLook(ButtonSet* set, int32_t commandId, ButtonLook look);
void SetButtonLookByIndex(ButtonSet* set, int32_t index, ButtonLook look);
int32_t ButtonIsOn(const ButtonSet* set, int32_t commandId);        // 1, 0, -1 if none
int32_t ButtonIndex(const ButtonSet* set, int32_t commandId);       // index or -1
ButtonLook ButtonLookOf(const ButtonSet* set, int32_t commandId);   // None if none
const char* ButtonPrompt(const ButtonSet* set, int32_t commandId);  // nullptr if none
