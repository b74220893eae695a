// The toolbar: the nine command buttons of the main window's top band, their
// prompts from the string table, and their enabled states (Open from the
// start, the view buttons from the first scene on, the animation buttons
// while a script is loaded), and the tool-tip that shows a button's prompt
// when the pointer rests on it.
#include "vxview/panels/toolbar.h"

#include <cstring>

ToolbarState toolbar;

namespace {

struct ToolbarRow {
  int32_t x;
  int32_t commandId;
  int32_t promptString;
  int32_t upImage, pressedImage, offImage;
};

constexpr ToolbarRow kToolbarRows[TOOLBAR_BUTTON_COUNT] = {
    {10, 102, 51, 109, 102, 104},    {50, 40001, 52, 112, 113, 111},  {73, 40002, 53, 116, 118, 115},
    {96, 40024, 54, 276, 277, 275},  {119, 40003, 55, 120, 121, 119}, {250, 50067, 56, 285, 286, 284},
    {273, 50066, 57, 283, 282, 281}, {296, 50068, 64, 125, 291, 287}, {319, 50069, 65, 288, 290, 289}};

constexpr int32_t TOOLBAR_Y = 2;

ButtonSpec toolbarTable[TOOLBAR_BUTTON_COUNT];

struct TipHover {
  int32_t commandId = -1;  // the button under the pointer, -1 for none
  int32_t pressedId = -1;  // the button pressed last: no tip until the pointer leaves it
};
TipHover tipHover;

}  // namespace

void ToolbarHover(desk::Window window, int x, int y) {
  // Any button, enabled or not, has its prompt to tell; none while one is held.
  int32_t id =
      toolbar.buttons && toolbar.buttons->capturedId == -1 ? HitTestButton(toolbar.buttons, x, y, true) : -1;
  if (id != tipHover.pressedId)
    tipHover.pressedId = -1;
  else if (id != -1)
    return;
  if (id == tipHover.commandId) return;
  ToolbarHoverEnd(window);
  tipHover.commandId = id;
  if (id != -1) desk::SetTimer(window, VX_TIP_TIMER_ID, VX_TIP_DELAY_MS, nullptr);
}

void ToolbarTipDue(desk::Window window) {
  desk::KillTimer(window, VX_TIP_TIMER_ID);
  int index = toolbar.buttons ? ButtonIndex(toolbar.buttons, tipHover.commandId) : -1;
  if (index < 0) return;
  const ButtonRecord& b = toolbar.buttons->buttons[index];
  const char* prompt = ButtonPrompt(toolbar.buttons, tipHover.commandId);
  if (prompt && *prompt) desk::ShowToolTip(window, b.x, b.y + b.height + 2, prompt);
}

void ToolbarPressed(desk::Window window, int x, int y) {
  ToolbarHoverEnd(window);
  tipHover.pressedId = toolbar.buttons ? HitTestButton(toolbar.buttons, x, y, true) : -1;
}

void ToolbarHoverEnd(desk::Window window) {
  desk::KillTimer(window, VX_TIP_TIMER_ID);
  desk::HideToolTip();
  tipHover.commandId = -1;
}

bool CreateToolbar(desk::Instance instance, desk::Window window) {
  toolbar.window = window;
  // A new toolbar starts with its view buttons off, so the latch of an
  // earlier main window (a second start-up in one process) must not hold.
  toolbar.viewButtonsEnabled = false;
  for (int i = 0; i < TOOLBAR_BUTTON_COUNT; ++i) {
    const ToolbarRow& row = kToolbarRows[i];
    // 64-byte buffers holding at most 62 characters.
    std::memset(toolbar.prompts[i], 0, TOOLBAR_PROMPT_SIZE);
    desk::LoadStringRes(instance, row.promptString, toolbar.prompts[i], TOOLBAR_PROMPT_SIZE - 1);
    toolbarTable[i] = ButtonSpec{row.x,        TOOLBAR_Y,     row.upImage,       row.pressedImage,
                                 row.offImage, row.commandId, toolbar.prompts[i]};
  }
  toolbar.buttons = CreateButtonSet(instance, window, TOOLBAR_BUTTON_COUNT, toolbarTable);
  if (toolbar.buttons == nullptr) return false;
  SetButtonLook(toolbar.buttons, 102, ButtonLook::Up);
  for (int i = 1; i < TOOLBAR_BUTTON_COUNT; ++i)
    SetButtonLook(toolbar.buttons, kToolbarRows[i].commandId, ButtonLook::Off);
  return true;
}

void PaintToolbar(desk::DC paintDc) { DrawButtonSet(paintDc, toolbar.buttons); }

void DestroyToolbar() {
  if (toolbar.window) ToolbarHoverEnd(toolbar.window);
  DestroyButtonSet(toolbar.buttons);
  toolbar.buttons = nullptr;
  toolbar.window = nullptr;  // the panes of a destroyed window are not drawn
}

void EnableToolbarButton(int32_t commandId, bool enabled) {
  if (toolbar.buttons == nullptr) return;
  SetButtonLook(toolbar.buttons, commandId, enabled ? ButtonLook::Up : ButtonLook::Off);
  desk::DC dc = desk::GetDC(toolbar.window);
  if (!dc) return;
  DrawButton(dc, toolbar.buttons, commandId);
  desk::ReleaseDC(toolbar.window, dc);
}

void EnableViewButtons() {
  if (toolbar.viewButtonsEnabled) return;
  toolbar.viewButtonsEnabled = true;
  for (int32_t id : {102, 40001, 40002, 40024, 40003}) EnableToolbarButton(id, true);
}

void EnableAnimationButtons(bool enabled) {
  for (int32_t id : {50067, 50066, 50068, 50069}) EnableToolbarButton(id, enabled);
}
