// The message queue and loop: send and post, GetMessage / PeekMessage with
// posted messages first, then paints, then due timers; key state,
// TranslateMessage, accelerator tables, dispatch; timers by id; mouse
// capture and cursors; and the input routing both backends feed (mouse to
// the capture window or the child under the pointer, keys to the focus).
#include <algorithm>
#include <cstdio>

#include "platform/desktop/core.h"
#include "platform/system/clock.h"

namespace desk {

// Posted messages and backend input wait in one queue in the shared desktop state. NextMessage
// takes from it for both GetMessage and PeekMessage, and DispatchMessage hands the result to the
// window's procedure. Quit, paints and timers are never queued: they are worked out from a flag,
// the invalid windows and the due times once the queue is empty. A procedure may destroy windows,
// so a window pointer is tested again after a call before it is used. This flag records that
// GetMessage ended a loop that made no progress.
bool gHeadlessGaveUp = false;

static bool IsInputMessage(uint32_t m) {
  return (m >= WM_KEYDOWN && m <= WM_SYSKEYUP) || (m >= WM_MOUSEMOVE && m <= WM_MBUTTONUP);
}

// Runs the procedure at once on the caller's stack, ahead of everything queued. A result of 0 may
// also mean that the window is gone or has no procedure.
intptr_t SendMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!IsLiveWindow(window) || !window->proc) return 0;
  return window->proc(window, message, wParam, lParam);
}

bool PostMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!IsInitialised()) return false;
  if (window && !IsLiveWindow(window)) return false;
  Msg m;
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  // Time, pointer and keys are recorded when posting, so the receiver sees them as they were then,
  // however long the message waits.
  m.time = sys::ClockTickMs();
  m.pt = State().cursorPos;
  m.keyState = State().keyState;
  State().queue.push_back(m);
  return true;
}

// The backend passes the key state in, because the shared one is brought up to date only when an
// input message leaves the queue.
void PostInput(WindowObj* w, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t keyState,
               uint32_t charCode) {
  Msg m;
  m.window = w;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = sys::ClockTickMs();
  m.pt = State().cursorPos;
  m.keyState = keyState;
  m.charCode = charCode;
  State().queue.push_back(m);
}

void PostQuitMessage(int exitCode) {
  if (!IsInitialised()) return;
  // A flag and not a queued message, so what is already queued is still delivered first. Calling
  // this twice before the quit is taken gives one WM_QUIT with the later code.
  State().quitPending = true;
  State().quitCode = exitCode;
}

void RemoveWindowMessages(WindowObj* w) {
  auto& q = State().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [w](const Msg& m) { return m.window == w; }), q.end());
}

void RemoveWindowTimers(WindowObj* w) {
  auto& t = State().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [w](const TimerRec& r) { return r.window == w; }), t.end());
}

void ResetMessages() {
  if (!IsInitialised()) return;
  DeskState& s = State();
  s.queue.clear();
  s.timers.clear();
  s.quitPending = false;
}

// Gives -1 without timers and 0 when one is overdue. With timers due at 500 and 620 and the time
// at 450, the result is 50.
int64_t MsUntilNextTimer() {
  DeskState& s = State();
  if (s.timers.empty()) return -1;
  uint64_t now = sys::ClockTickMs64();
  uint64_t best = UINT64_MAX;
  for (const TimerRec& t : s.timers) best = std::min(best, t.due);
  // Compared before subtracting, since the unsigned difference would wrap for a timer already
  // past.
  return best <= now ? 0 : static_cast<int64_t>(best - now);
}

static WindowObj* PaintCandidate() {
  for (WindowObj* w : State().windows) {
    if (!w->invalid || w->destroying) continue;
    bool shown = true;
    // Climbs through child windows up to and including the top-level one. A hidden or minimised
    // window on the way holds the paint back, while the owner of a top-level window does not
    // count.
    for (WindowObj* a = w; a; a = a->child ? a->parent : nullptr)
      if (!a->visible || a->minimised) shown = false;
    if (shown) return w;
  }
  return nullptr;
}

// The longest overdue timer goes first, so one with a short period cannot starve the others. The
// pointer is into the timer list and holds only until that list changes.
static TimerRec* DueTimer() {
  uint64_t now = sys::ClockTickMs64();
  TimerRec* best = nullptr;
  for (TimerRec& t : State().timers)
    if (t.due <= now && (!best || t.due < best->due)) best = &t;
  return best;
}

bool AnythingPending() {
  DeskState& s = State();
  return !s.queue.empty() || s.quitPending || PaintCandidate() || DueTimer();
}

// Called as a message leaves the queue, so GetKeyState agrees with the message being handled and
// not with keys pressed since.
static void NoteInput(const Msg& m) {
  DeskState& s = State();
  if (!IsInputMessage(m.message)) return;
  s.keyState = m.keyState;
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) s.keysDown[m.wParam & 0xFF] = 1;
  if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) s.keysDown[m.wParam & 0xFF] = 0;
}

// Returns false when nothing is pending and waiting is not allowed, or when waiting was given up,
// which gaveUp then tells.
bool NextMessage(Msg* msg, bool remove, bool allowWait, bool* gaveUp) {
  DeskState& s = State();
  for (;;) {
    if (!s.queue.empty()) {
      *msg = s.queue.front();
      // Keys injected without a window go to the focus window as it is now.
      if (!msg->window && IsInputMessage(msg->message))
        msg->window = IsLiveWindow(s.focus) ? s.focus : (IsLiveWindow(s.active) ? s.active : nullptr);
      // Peeking leaves the queue and the key state alone. The focus window was filled in on the
      // copy only, so it is chosen afresh next time.
      if (remove) {
        s.queue.pop_front();
        NoteInput(*msg);
      }
      s.fruitless = 0;
      return true;
    }
    if (s.quitPending) {
      *msg = Msg{};
      msg->message = WM_QUIT;
      // Widened through a signed type, so a negative exit code such as -1 survives the cast back.
      msg->wParam = static_cast<uintptr_t>(static_cast<intptr_t>(s.quitCode));
      if (remove) s.quitPending = false;
      return true;
    }
    // Nothing is removed for a paint: the window stays invalid and is offered again until it is
    // validated, which DispatchMessage sees to.
    if (WindowObj* w = PaintCandidate()) {
      *msg = Msg{};
      msg->window = w;
      msg->message = WM_PAINT;
      s.fruitless = 0;
      return true;
    }
    if (TimerRec* t = DueTimer()) {
      *msg = Msg{};
      msg->window = t->window;
      msg->message = WM_TIMER;
      msg->wParam = t->id;
      msg->time = sys::ClockTickMs();
      // Counted from now and not from the old due time, so missed ticks merge: a 100 ms timer due
      // at 1000 but taken at 1350 fires once and is next due at 1450.
      if (remove) t->due = sys::ClockTickMs64() + t->period;
      s.fruitless = 0;
      return true;
    }
    if (!allowWait) return false;
    // Returns to the modal loop instead of waiting for input that may never come. WM_NULL has no
    // window, so dispatching it does nothing.
    if (InnermostModalDone()) {
      *msg = Msg{};
      msg->message = WM_NULL;
      return true;
    }
    // Paint what changed before waiting, so the backend shows the latest pixels.
    for (WindowObj* w : s.windows)
      if (!w->child && w->dirty && s.ops.present) s.ops.present(w);
    bool progress = s.ops.wait ? s.ops.wait(MsUntilNextTimer()) : false;
    if (!progress) {
      // Only waits without progress in a row count, as any message or progress resets the number.
      // Without this limit a session with no source of input would loop here forever.
      if (++s.fruitless >= 10000) {
        s.fruitless = 0;
        if (gaveUp) *gaveUp = true;
        return false;
      }
    } else {
      s.fruitless = 0;
    }
  }
}

// The window and the message range are ignored. The result is -1 for a bad call, 0 for quit and 1
// for any other message.
int GetMessage(Msg* msg, Window, uint32_t, uint32_t) {
  if (!IsInitialised() || !msg) return -1;
  bool gaveUp = false;
  if (!NextMessage(msg, true, true, &gaveUp)) {
    if (gaveUp) {
      gHeadlessGaveUp = true;
      std::fprintf(stderr, "desktop: message loop idle with nothing left to do; ending it\n");
    }
    *msg = Msg{};
    // Giving up looks like a quit with code 0, so an ordinary message loop ends by itself.
    msg->message = WM_QUIT;
    return 0;
  }
  return msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(Msg* msg, Window, uint32_t, uint32_t, uint32_t removeFlags) {
  if (!IsInitialised() || !msg) return false;
  return NextMessage(msg, (removeFlags & PM_REMOVE) != 0, false, nullptr);
}

// Looks through the queue without taking anything out, after letting the backend add new input.
// Mouse moves count only with a button held, and other posted messages, apart from those named
// below, do not count.
bool InputPending() {
  if (!IsInitialised()) return false;
  DeskState& s = State();
  if (s.ops.poll) s.ops.poll();
  for (const Msg& m : s.queue) {
    if (m.message == WM_MOUSEMOVE) {
      if (m.keyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) return true;
    } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
      continue;  // the release of a key whose press already asked
    } else if (IsInputMessage(m.message) || m.message == WM_COMMAND || m.message == WM_CLOSE ||
               m.message == WM_DROPFILES) {
      return true;
    }
  }
  return s.quitPending;
}

bool TranslateMessage(const Msg* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) || !msg->charCode) return false;
  // The character was supplied with the key press, so no keyboard layout is needed here. WM_CHAR
  // joins the end of the queue, behind input that has already arrived.
  PostInput(msg->window, WM_CHAR, msg->charCode, msg->lParam, msg->keyState, 0);
  return true;
}

intptr_t DispatchMessage(const Msg* msg) {
  if (!msg || !IsLiveWindow(msg->window)) return 0;
  WindowObj* w = msg->window;
  DeskState& s = State();
  // While the mouse is captured the cursor is left to the capturing window.
  if (msg->message >= WM_MOUSEMOVE && msg->message <= WM_MBUTTONUP && !s.capture) {
    SendMessage(w, WM_SETCURSOR, reinterpret_cast<uintptr_t>(w),
                MakeLParam(1, static_cast<int>(msg->message)));
    if (!IsLiveWindow(w)) return 0;
  }
  // A click in another top-level window makes it the active one with the keyboard.
  if ((msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN) && !s.capture) {
    WindowObj* top = TopLevelOf(w);
    WindowObj* focusTop = IsLiveWindow(s.focus) ? TopLevelOf(s.focus) : nullptr;
    // A click inside the top-level window that already has the focus changes nothing here, so a
    // focused child keeps the keyboard.
    if (top != focusTop && IsEffectivelyEnabled(top)) {
      s.active = top;
      SetFocus(top);
      if (!IsLiveWindow(w)) return 0;
    }
  }
  intptr_t r = w->proc(w, msg->message, msg->wParam, msg->lParam);
  // A procedure that does not validate its window would otherwise get the same WM_PAINT again and
  // again, and timers would never have their turn.
  if (msg->message == WM_PAINT && IsLiveWindow(w) && w->invalid) ValidateRect(w, nullptr);
  return r;
}

int16_t GetKeyState(int vk) {
  DeskState& s = State();
  bool down = false;
  // Mouse buttons, Shift and Control come from the modifier mask, other keys from the table of
  // keys held down.
  switch (vk) {
    case 0x01: down = s.keyState & MK_LBUTTON; break;
    case 0x02: down = s.keyState & MK_RBUTTON; break;
    case 0x04: down = s.keyState & MK_MBUTTON; break;
    case VK_SHIFT: down = s.keyState & MK_SHIFT; break;
    case VK_CONTROL: down = s.keyState & MK_CONTROL; break;
    default: down = vk >= 0 && vk < 256 && s.keysDown[vk]; break;
  }
  // Only the top bit is used, so a key held down gives a negative number.
  return down ? static_cast<int16_t>(0x8000) : 0;
}

// ---- accelerators

Accel CreateAcceleratorTable(const AccelEntry* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  auto* a = new AccelObj();
  a->entries.assign(entries, entries + count);
  return a;
}

bool DestroyAcceleratorTable(Accel accel) {
  // Tables from LoadAccelerators belong to the resource table and stay.
  (void)accel;
  return accel != nullptr;
}

Accel LoadAccelerators(Instance, int id) { return FindAccelRes(id); }

// A result of 1 means the command was sent, and the caller should not translate or dispatch the
// message as well.
int TranslateAccelerator(Window window, Accel accel, const Msg* msg) {
  if (!accel || !msg || !IsLiveWindow(window)) return 0;
  bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool ch = msg->message == WM_CHAR;
  if (!keyDown && !ch) return 0;
  bool ctrl = msg->keyState & MK_CONTROL, shift = msg->keyState & MK_SHIFT;
  bool alt = msg->message == WM_SYSKEYDOWN;
  for (const AccelEntry& e : accel->entries) {
    if (e.flags & FVIRTKEY) {
      if (!keyDown || (msg->wParam & 0xFFFF) != e.key) continue;
      // Modifiers must match exactly, so an entry for Ctrl+S does not fire on Ctrl+Shift+S.
      // Character entries below ignore them.
      if (((e.flags & FCONTROL) != 0) != ctrl || ((e.flags & FSHIFT) != 0) != shift ||
          ((e.flags & FALT) != 0) != alt)
        continue;
    } else {
      if (!ch || (msg->wParam & 0xFFFF) != e.key) continue;
    }
    // A disabled window (a modal dialog is up) takes no accelerators.
    if (!IsEffectivelyEnabled(window)) return 0;
    SendMessage(window, WM_COMMAND, MakeWParam(e.command, 1), 0);
    return 1;
  }
  return 0;
}

// ---- timers

uintptr_t SetTimer(Window window, uintptr_t id, uint32_t periodMs, TimerProc proc) {
  // Callback timers are not supported and are refused with 0. Timers are reported only as
  // WM_TIMER.
  if (!IsInitialised() || proc) return 0;
  if (window && !IsLiveWindow(window)) return 0;
  DeskState& s = State();
  if (!window) {
    static uintptr_t next = 0x7000;
    // Without a window the caller's id is ignored and a fresh one returned, the first being
    // 0x7001. KillTimer needs that value.
    id = ++next;
  }
  // With a period of 0 the timer would be due again as soon as it was taken.
  uint32_t period = std::max<uint32_t>(periodMs, 10);
  uint64_t due = sys::ClockTickMs64() + period;
  for (TimerRec& t : s.timers)
    if (t.window == window && t.id == id) {
      // The same window and id restart the existing timer instead of adding a second one.
      t.period = period;
      t.due = due;
      return id ? id : 1;
    }
  s.timers.push_back(TimerRec{window, id, period, due});
  // Since 0 means failure, a timer with id 0 reports 1, but it is stored and must be killed under
  // 0.
  return id ? id : 1;
}

bool KillTimer(Window window, uintptr_t id) {
  if (!IsInitialised()) return false;
  auto& t = State().timers;
  auto it =
      std::find_if(t.begin(), t.end(), [&](const TimerRec& r) { return r.window == window && r.id == id; });
  if (it == t.end()) return false;
  t.erase(it);
  return true;
}

// ---- capture and cursors

Window SetCapture(Window window) {
  DeskState& s = State();
  WindowObj* old = IsLiveWindow(s.capture) ? s.capture : nullptr;
  // Null or a dead window leaves the capture as it is; ReleaseCapture is the way to end it.
  if (!IsLiveWindow(window)) return old;
  s.capture = window;
  if (s.ops.captureChanged) s.ops.captureChanged(window);
  return old;
}

bool ReleaseCapture() {
  DeskState& s = State();
  s.capture = nullptr;
  if (s.ops.captureChanged) s.ops.captureChanged(nullptr);
  return true;
}

Window GetCapture() { return IsLiveWindow(State().capture) ? State().capture : nullptr; }

Cursor LoadCursor(int id) {
  static const int known[] = {IDC_ARROW,   IDC_IBEAM,   IDC_WAIT, IDC_CROSS,
                              IDC_UPARROW, IDC_SIZEALL, IDC_NO,   IDC_HAND};
  if (std::find(std::begin(known), std::end(known), id) == std::end(known)) return nullptr;
  // One object per id, created on first use and owned by the shared state, so SetCursor can
  // compare pointers and callers free nothing.
  auto& c = State().cursors[id];
  if (!c) {
    c = std::make_unique<CursorObj>();
    c->id = id;
  }
  return c.get();
}

Cursor LoadCursor(Instance, int id) { return LoadCursor(id); }

Cursor SetCursor(Cursor cursor) {
  DeskState& s = State();
  Cursor old = s.cursor;
  if (cursor != old) {
    s.cursor = cursor;
    if (s.ops.cursorChanged) s.ops.cursorChanged(cursor);
  }
  return old;
}

Cursor GetCursor() { return State().cursor; }
int CursorId(Cursor cursor) { return cursor ? cursor->id : 0; }
Point GetCursorPos() { return State().cursorPos; }

// ---- input routing

Point ScreenClientOrigin(WindowObj* top) {
  Rect cr = GetWindowRect(top);
  // A window has a frame unless it is a popup without the full caption style. SaveScreenPng
  // repeats this sum, so the two must change together.
  if ((top->style & WS_CAPTION) == WS_CAPTION || !(top->style & WS_POPUP)) {
    cr.left += FRAME_WIDTH;
    cr.top += FRAME_WIDTH + CAPTION_HEIGHT + (top->menu ? MENU_BAR_HEIGHT : 0);
  }
  return Point{cr.left, cr.top};
}

void InputMouse(WindowObj* top, uint32_t message, int x, int y, uint32_t keyState) {
  DeskState& s = State();
  if (!IsLiveWindow(top)) return;
  Point so = ScreenClientOrigin(top);
  s.cursorPos = Point{so.x + x, so.y + y};
  WindowObj* target = nullptr;
  Point local{x, y};
  if (IsLiveWindow(s.capture)) {
    target = s.capture;
    WindowObj* ctop = TopLevelOf(target);
    Point co = ScreenClientOrigin(ctop);
    Point inTop = ClientOriginInTop(target);
    // The capturing window may be under another top-level window, so the point goes through screen
    // coordinates. With the pointer at (130,70), that window's client origin at (200,50) and the
    // child at (10,5) in it, local is (-80,15). Negative values are normal during a drag.
    local = Point{s.cursorPos.x - co.x - inTop.x, s.cursorPos.y - co.y - inTop.y};
  } else {
    target = ChildAt(top, x, y, &local);
    if (!IsEffectivelyEnabled(target))
      return;  // disabled windows (and the owner of a modal dialog) take no clicks
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
      WindowObj* t = TopLevelOf(target);
      // The window becomes active as the press arrives, while the focus moves only when the press
      // is dispatched.
      if (t != s.active) s.active = t;
    }
  }
  PostInput(target, message, keyState, MakeLParam(local.x, local.y), keyState, 0);
}

void InputWheel(WindowObj* top, int x, int y, int delta, uint32_t keyState) {
  DeskState& s = State();
  if (!IsLiveWindow(top)) return;
  Point so = ScreenClientOrigin(top);
  s.cursorPos = Point{so.x + x, so.y + y};
  Point local{x, y};
  WindowObj* target = nullptr;
  if (IsLiveWindow(s.capture)) {
    target = s.capture;
    Point co = ScreenClientOrigin(TopLevelOf(target));
    Point inTop = ClientOriginInTop(target);
    local = Point{s.cursorPos.x - co.x - inTop.x, s.cursorPos.y - co.y - inTop.y};
  } else {
    target = ChildAt(top, x, y, &local);
    if (!IsEffectivelyEnabled(target)) return;
  }
  // The delta travels in a 16-bit half of wParam, where 40000 would wrap to -25536.
  if (delta > 32767) delta = 32767;
  if (delta < -32768) delta = -32768;
  PostInput(target, WM_MOUSEWHEEL, MakeWParam(int(keyState & 0xFFFF), delta), MakeLParam(local.x, local.y),
            keyState, 0);
}

void InputKey(WindowObj* target, uint32_t vk, bool down, uint32_t modifiers, uint32_t charCode) {
  // A release sets the two top bits, as Windows does, and the signed cast carries them into a
  // 64-bit lParam. The target may be null, and NextMessage then picks the focus window.
  intptr_t lParam = down ? 1 : static_cast<intptr_t>(static_cast<int32_t>(0xC0000001u));
  PostInput(target, down ? WM_KEYDOWN : WM_KEYUP, vk, lParam, modifiers, down ? charCode : 0);
}

bool InputDrop(WindowObj* top, const std::vector<std::string>& paths, int x, int y) {
  if (!IsLiveWindow(top) || paths.empty()) return false;
  Point local;
  WindowObj* w = ChildAt(top, x, y, &local);
  while (w && !w->acceptDrops) w = w->child ? w->parent : nullptr;
  if (!w || !IsEffectivelyEnabled(w)) return false;
  auto* d = new DropObj();
  d->files = paths;
  d->point = Point{x, y};
  d->window = w;
  // Registered before posting, as the message carries only the bare pointer to the drop.
  RegisterDrop(d);
  PostInput(w, WM_DROPFILES, reinterpret_cast<uintptr_t>(d), 0, State().keyState, 0);
  return true;
}

}  // namespace desk
