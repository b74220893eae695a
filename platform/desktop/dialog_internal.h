// Internal records of dialogs and their controls, shared by dialog.cpp
// (creation, the modal loop, item calls, keyboard navigation) and
// controls.cpp (the controls' drawing and input).
#pragma once
#include <string>
#include <vector>

#include "platform/desktop/core.h"

namespace desk {

struct DialogRec {
  DialogProc proc = nullptr;
  intptr_t param = 0;
  bool modal = false;
  bool ended = false;
  intptr_t result = 0;
  Font font = nullptr;
  int baseX = 6;
  int baseY = 13;
  int defId = -1;
  std::vector<WindowObj*> controls;  // template order
};

struct ControlRec {
  uint32_t type = 0;  // BS_ or SS_ type bits; edits and scroll bars 0
  bool checked = false;
  bool pressed = false;   // a button held down with the pointer on it
  bool tracking = false;  // the mouse is captured by this control
  int scrollMin = 0;
  int scrollMax = 100;
  int scrollPos = 0;
  int scrollPart = -1;  // the request of the part pressed, or SB_THUMBTRACK while dragging the thumb
  int dragOffset = 0;
  int caret = 0;           // edit: byte offset
  bool selectAll = false;  // edit: the whole text is selected
  int iconId = 0;
  bool radioGroupStart = false;
};

}  // namespace desk
