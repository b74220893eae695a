// The bitmap button set: creation from a table, painting through one memory
// context, the strict hit test, and the press / track / release cycle with
// the mouse captured, in command mode (fires on release, Off means disabled)
// and toggle mode (a completed click flips the latched state).
#include "vxview/panels/button_set.h"

#include <cstdlib>

namespace {

// Runs a row of bitmap buttons from a heap-allocated set that its creator must destroy. A press
// hit-tests the point, records the button's command id in capturedId and captures the mouse;
// tracking and release then work on that held button until release sets the id back to -1. The
// look says what is painted, while isOn remembers the latched state underneath a Pressed look, and
// that is how a drag off the button can be undone. Mouse handling repaints at once, whereas the
// look setters leave painting to the caller. The same toggleMode value must be passed throughout
// one press and release.
ButtonRecord* FindById(ButtonSet* set, int32_t commandId) {
  if (set == nullptr) return nullptr;
  for (int32_t i = 0; i < set->count; ++i)
    if (set->buttons[i].commandId == commandId) return &set->buttons[i];
  return nullptr;
}

const ButtonRecord* FindById(const ButtonSet* set, int32_t commandId) {
  return FindById(const_cast<ButtonSet*>(set), commandId);
}

// Keeps isOn in step with the resting looks. Pressed leaves it untouched, so tracking and release
// can still tell which state the button had before the press.
void SetLook(ButtonRecord* button, ButtonLook look) {
  button->look = look;
  if (look == ButtonLook::Up)
    button->isOn = 1;
  else if (look == ButtonLook::Off)
    button->isOn = 0;
}

desk::Bitmap BitmapOfLook(const ButtonRecord& button) {
  switch (button.look) {
    case ButtonLook::Up: return button.upBitmap;
    case ButtonLook::Off: return button.offBitmap;
    case ButtonLook::Pressed: return button.pressedBitmap;
    default: return nullptr;
  }
}

void PaintOne(desk::DC memory, desk::DC target, const ButtonRecord& button) {
  desk::Bitmap bitmap = BitmapOfLook(button);
  if (!bitmap) return;
  desk::GdiObject previous = desk::SelectObject(memory, bitmap);
  desk::BitBlt(target, button.x, button.y, button.width, button.height, memory, 0, 0, SRCCOPY);
  // Puts the old bitmap back so that the button's own is free again: GDI will not delete a bitmap
  // that is selected into a device context.
  desk::SelectObject(memory, previous);
}

// Repaints one button on a device context of the set's window.
void Repaint(ButtonSet* set, const ButtonRecord& button) {
  // Draws straight away instead of waiting for a paint message, so the button answers the mouse at
  // once.
  desk::DC dc = desk::GetDC(set->window);
  if (!dc) return;
  desk::DC memory = desk::CreateCompatibleDC(dc);
  PaintOne(memory, dc, button);
  desk::DeleteDC(memory);
  desk::ReleaseDC(set->window, dc);
}

}  // namespace

// Returns null for a negative count, a missing table or failed allocation. A bitmap that fails to
// load does not stop creation; that image is simply not painted.
ButtonSet* CreateButtonSet(desk::Instance instance, desk::Window window, int32_t count,
                           const ButtonSpec* table) {
  if (count < 0 || (count > 0 && table == nullptr)) return nullptr;
  auto* set = static_cast<ButtonSet*>(std::calloc(1, sizeof(ButtonSet)));
  if (set == nullptr) return nullptr;
  // An empty set still gets room for one record, because calloc may return null for zero elements
  // and that would look like a failure.
  set->buttons = static_cast<ButtonRecord*>(std::calloc(count > 0 ? count : 1, sizeof(ButtonRecord)));
  if (set->buttons == nullptr) {
    std::free(set);
    return nullptr;
  }
  set->window = window;
  set->count = count;
  set->capturedId = -1;
  for (int32_t i = 0; i < count; ++i) {
    ButtonRecord& b = set->buttons[i];
    const ButtonSpec& spec = table[i];
    b.upBitmap = desk::LoadBitmap(instance, spec.upImage);
    b.pressedBitmap = desk::LoadBitmap(instance, spec.pressedImage);
    b.offBitmap = desk::LoadBitmap(instance, spec.offImage);
    b.index = i;
    // Without an up bitmap the size stays 0 from calloc, and the strict hit test can then never
    // match the button.
    if (b.upBitmap) desk::GetBitmapSize(b.upBitmap, &b.width, &b.height);
    b.commandId = spec.commandId;
    b.prompt = spec.prompt;
    b.x = spec.x;
    b.y = spec.y;
    // Buttons start Off. In command mode that means disabled, so the owner must set Up before they
    // can be pressed.
    b.look = ButtonLook::Off;
    b.isOn = 0;
    b.shown = 1;
  }
  return set;
}

// Accepts null. The set owns its bitmaps and records but not the prompt strings, which are left
// alone.
void DestroyButtonSet(ButtonSet* set) {
  if (set == nullptr) return;
  for (int32_t i = 0; i < set->count; ++i) {
    ButtonRecord& b = set->buttons[i];
    if (b.upBitmap) desk::DeleteObject(b.upBitmap);
    if (b.pressedBitmap) desk::DeleteObject(b.pressedBitmap);
    if (b.offBitmap) desk::DeleteObject(b.offBitmap);
  }
  std::free(set->buttons);
  std::free(set);
}

void DrawButtonSet(desk::DC dc, ButtonSet* set) {
  if (set == nullptr || !dc) return;
  desk::DC memory = desk::CreateCompatibleDC(dc);
  for (int32_t i = 0; i < set->count; ++i) {
    const ButtonRecord& b = set->buttons[i];
    if (b.shown) PaintOne(memory, dc, b);
  }
  desk::DeleteDC(memory);
}

// Unlike DrawButtonSet, this paints the button without looking at its shown flag.
void DrawButton(desk::DC dc, ButtonSet* set, int32_t commandId) {
  const ButtonRecord* b = FindById(set, commandId);
  if (b == nullptr || !dc) return;
  desk::DC memory = desk::CreateCompatibleDC(dc);
  PaintOne(memory, dc, *b);
  desk::DeleteDC(memory);
}

int32_t HitTestButton(const ButtonSet* set, int32_t x, int32_t y, bool toggleMode) {
  if (set == nullptr) return -1;
  for (int32_t i = 0; i < set->count; ++i) {
    const ButtonRecord& b = set->buttons[i];
    // Both edges are excluded: a button at x = 10 with width 20 is hit from 11 to 29.
    if (b.x < x && x < b.x + b.width && b.y < y && y < b.y + b.height) {
      if (toggleMode || b.look != ButtonLook::Off) return b.commandId;
      return -1;  // the first containing button decides, even when disabled
    }
  }
  return -1;
}

// In command mode an Off button gives -1, and no capture is taken. Otherwise the capture keeps
// mouse messages coming when the pointer leaves the button, which tracking needs to restore its
// look.
int32_t PressButton(ButtonSet* set, int32_t x, int32_t y, bool toggleMode) {
  if (set == nullptr) return -1;
  set->capturedId = HitTestButton(set, x, y, toggleMode);
  if (set->capturedId == -1) return -1;
  ButtonRecord* b = FindById(set, set->capturedId);
  SetLook(b, ButtonLook::Pressed);
  Repaint(set, *b);
  desk::SetCapture(set->window);
  return set->capturedId;
}

// Returns the id under the pointer, which may be that of another button, while the held button is
// the one whose look changes.
int32_t TrackButton(ButtonSet* set, int32_t x, int32_t y, bool toggleMode) {
  if (set == nullptr || set->capturedId == -1) return -1;
  ButtonRecord* held = FindById(set, set->capturedId);
  const int32_t r = HitTestButton(set, x, y, toggleMode);
  bool changed = false;
  if (r == set->capturedId) {
    if (held->look != ButtonLook::Pressed) {
      SetLook(held, ButtonLook::Pressed);
      changed = true;
    }
  } else {
    // Off the held button: show its resting look again. This sets the look
    // on every move; a repaint follows each time, as the look was set.
    ButtonLook resting = !toggleMode || held->isOn == 1 ? ButtonLook::Up : ButtonLook::Off;
    // The resting look matches the latched state, so setting it does not flip isOn. In command
    // mode it is Up, which also lets the hit test find the button when the pointer comes back.
    SetLook(held, resting);
    changed = true;
  }
  if (changed) Repaint(set, *held);
  return r;
}

// A button whose look is no longer Pressed was dragged off, so the release returns -1 and changes
// nothing but the capture.
int32_t ReleaseButton(ButtonSet* set, int32_t x, int32_t y, bool toggleMode) {
  if (set == nullptr || set->capturedId == -1) return -1;
  desk::ReleaseCapture();
  int32_t result = -1;
  ButtonRecord* held = FindById(set, set->capturedId);
  if (held->look == ButtonLook::Pressed) {
    if (!toggleMode) {
      SetLook(held, ButtonLook::Up);
      Repaint(set, *held);
      result = set->capturedId;
    } else {
      // The point is tested again here because it may differ from the last tracked one. Outside
      // the button the latch is not flipped, though the id is still returned.
      if (HitTestButton(set, x, y, true) == set->capturedId) {
        // isOn still holds the state from before the press, so on goes to Off and off goes to Up;
        // SetLook then updates the latch.
        SetLook(held, held->isOn == 1 ? ButtonLook::Off : ButtonLook::Up);
        Repaint(set, *held);
      }
      result = set->capturedId;
    }
  }
  // Cleared on both outcomes, and last, since the code above still needs the id. Later tracking
  // calls then do nothing.
  set->capturedId = -1;
  return result;
}

void SetButtonLook(ButtonSet* set, int32_t commandId, ButtonLook look) {
  if (ButtonRecord* b = FindById(set, commandId)) SetLook(b, look);
}

void SetButtonLookByIndex(ButtonSet* set, int32_t index, ButtonLook look) {
  if (set == nullptr) return;
  for (int32_t i = 0; i < set->count; ++i)
    if (set->buttons[i].index == index) {
      SetLook(&set->buttons[i], look);
      return;
    }
}

// Callers must tell -1, no such button, from 0, which is a button that is off; testing for
// non-zero would confuse the two.
int32_t ButtonIsOn(const ButtonSet* set, int32_t commandId) {
  const ButtonRecord* b = FindById(set, commandId);
  return b ? b->isOn : -1;
}

int32_t ButtonIndex(const ButtonSet* set, int32_t commandId) {
  const ButtonRecord* b = FindById(set, commandId);
  return b ? b->index : -1;
}

ButtonLook ButtonLookOf(const ButtonSet* set, int32_t commandId) {
  const ButtonRecord* b = FindById(set, commandId);
  return b ? b->look : ButtonLook::None;
}

const char* ButtonPrompt(const ButtonSet* set, int32_t commandId) {
  const ButtonRecord* b = FindById(set, commandId);
  return b ? b->prompt : nullptr;
}
