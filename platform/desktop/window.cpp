// Window classes and windows: creation with the frame allowance, destruction,
// showing, geometry, titles, focus, enabling, invalidation and the default
// window procedure. Top-level windows own their client framebuffer; child
// windows (dialog controls) live inside their parent's.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/automation.h"
#include "platform/desktop/dialog_internal.h"

namespace desk {
namespace {

// Class names are compared through this, which makes them case-insensitive. Null becomes an empty
// string.
std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// WS_CAPTION may consist of several bits, so the mask is compared with the full value. A window
// without WS_POPUP has a caption whatever its other bits say.
bool HasCaption(uint32_t style) { return (style & WS_CAPTION) == WS_CAPTION || !(style & WS_POPUP); }

// Takes the frame, caption and menu bar off the outer size, with 0 as the lower limit. Children
// and windows without a caption have no such allowance. GetWindowRect adds the same left and top
// parts back, so the two must agree.
void ClientFromOuter(WindowObj* w, int outerW, int outerH, int* cw, int* ch) {
  if (w->child || !HasCaption(w->style)) {
    *cw = std::max(0, outerW);
    *ch = std::max(0, outerH);
    return;
  }
  int x = outerW - 2 * FRAME_WIDTH;
  int y = outerH - 2 * FRAME_WIDTH - CAPTION_HEIGHT - (w->menu ? MENU_BAR_HEIGHT : 0);
  *cw = std::max(0, x);
  *ch = std::max(0, y);
}

constexpr int kMaxClient = 8192;  // a framebuffer is never larger than this on either side

}  // namespace

// Fills *out with a zero-sized buffer, one from the backend, or one from the heap. An area of 0
// succeeds without pixels; false means the heap had no memory.
bool MakeFramebuffer(int width, int height, Framebuffer* out) {
  *out = Framebuffer{};
  size_t count = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  if (count == 0) return true;
  DeskState& s = State();
  if (s.ops.framebufferCreate && s.ops.framebufferCreate(width, height, out)) {
    // A backend that reports success must supply pixels, the exact count and the shared mark,
    // which FreeFramebuffer uses to choose who frees the memory.
    assert(out->pixels && out->count == count && out->shared);
    return true;
  }
  *out = Framebuffer{};
  // The buffer was reset again above, so nothing a refusing backend wrote into it remains. calloc
  // makes the new pixels zero, which is black.
  out->pixels = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
  if (!out->pixels) return false;
  out->count = count;
  return true;
}

void FreeFramebuffer(Framebuffer* fb) {
  // Shared pixels go back to the backend that made them; passing them to free() would be wrong, as
  // they did not come from calloc.
  if (fb->shared) {
    DeskState& s = State();
    assert(s.ops.framebufferFree);
    s.ops.framebufferFree(fb);
  } else {
    std::free(fb->pixels);
  }
  *fb = Framebuffer{};
}

namespace {

void ResizeFramebuffer(WindowObj* w, int cw, int ch) {
  cw = std::clamp(cw, 0, kMaxClient);
  ch = std::clamp(ch, 0, kMaxClient);
  // A child draws into its top-level window's framebuffer, so it has just a size to update.
  if (w->child) {
    w->clientW = cw;
    w->clientH = ch;
    return;
  }
  // The new buffer is made while the old one still exists, because the overlapping part is copied
  // across below.
  Framebuffer fb;
  if (!MakeFramebuffer(cw, ch, &fb)) {
    // No memory: the window keeps no pixels (it shows black) rather than fail the resize.
    cw = ch = 0;
  }
  int copyW = std::min(cw, w->clientW), copyH = std::min(ch, w->clientH);
  // Rows are copied one at a time because the two buffers differ in stride: growing from 100 to
  // 120 wide, row 2 moves from offset 200 to offset 240.
  if (!w->fb.empty())
    for (int y = 0; y < copyH; ++y)
      std::memcpy(&fb[static_cast<size_t>(y) * cw], &w->fb[static_cast<size_t>(y) * w->clientW],
                  sizeof(uint32_t) * static_cast<size_t>(copyW));
  FreeFramebuffer(&w->fb);
  // Ownership of the pixels passes to the window, so the local fb must not be freed here.
  w->fb = fb;
  w->clientW = cw;
  w->clientH = ch;
  w->dirty = true;
}

void SendSize(WindowObj* w) {
  // A minimised window is told 0 by 0, though clientW, clientH and the framebuffer keep their
  // values for when it is restored.
  uintptr_t kind = w->minimised ? SIZE_MINIMIZED : SIZE_RESTORED;
  int cw = w->minimised ? 0 : w->clientW, ch = w->minimised ? 0 : w->clientH;
  SendMessage(w, WM_SIZE, kind, MakeLParam(cw, ch));
}

void NotifyShown(WindowObj* w) {
  if (!w->child && State().ops.windowShown) State().ops.windowShown(w);
}

}  // namespace

// Looks the pointer up in the window list before reading through it, so a pointer to a window
// already removed can be tested. A window being destroyed counts as not live, even while its
// WM_DESTROY handler runs.
bool IsLiveWindow(WindowObj* w) {
  if (!w || !IsInitialised()) return false;
  auto& v = State().windows;
  return std::find(v.begin(), v.end(), w) != v.end() && !w->destroying;
}

// The climb follows child links alone. An owned popup also has a parent but is top-level itself,
// so it is returned unchanged.
WindowObj* TopLevelOf(WindowObj* w) {
  while (w && w->child) w = w->parent;
  return w;
}

Point ClientOriginInTop(WindowObj* w) {
  Point p;
  while (w && w->child) {
    // A child's outer rectangle is in its parent's client coordinates, so the offsets add up: a
    // control at 10, 20 in a child at 5, 5 is at 15, 25 in the top-level client area.
    p.x += w->outer.left;
    p.y += w->outer.top;
    w = w->parent;
  }
  return p;
}

// The flag belongs to the top-level window because the framebuffer holding the changed pixels is
// there.
void MarkDirty(WindowObj* w) {
  WindowObj* top = TopLevelOf(w);
  if (top) top->dirty = true;
}

bool IsEffectivelyEnabled(WindowObj* w) {
  // The walk ends at the top-level window, so a disabled owner does not make the popups it owns
  // count as disabled.
  for (; w; w = w->child ? w->parent : nullptr)
    if (!w->enabled) return false;
  return true;
}

// A control counts as hidden when it or a window above it, up to the top level, is hidden or
// minimised.
static bool IsEffectivelyVisible(WindowObj* w) {
  for (; w; w = w->child ? w->parent : nullptr)
    if (!w->visible || w->minimised) return false;
  return true;
}

bool RegisterClass(const WindowClass* wc) {
  if (!IsInitialised() || !wc || !wc->className || !*wc->className || !wc->windowProc) return false;
  std::string key = Lower(wc->className);
  auto& classes = State().classes;
  // A name can be registered once; the second attempt fails and leaves the first class as it is.
  if (classes.count(key)) return false;
  auto rec = std::make_unique<ClassRec>();
  rec->cls = *wc;
  rec->name = wc->className;
  // The copied structure still points at the caller's name, which may not outlive this call, so it
  // is turned to the record's own string.
  rec->cls.className = rec->name.c_str();
  classes[key] = std::move(rec);
  return true;
}

bool UnregisterClass(const char* className, Instance) {
  if (!IsInitialised() || !className) return false;
  std::string key = Lower(className);
  auto& classes = State().classes;
  auto it = classes.find(key);
  if (it == classes.end()) return false;
  for (WindowObj* w : State().windows)
    if (w->cls == it->second.get()) return false;  // still in use
  classes.erase(it);
  return true;
}

static ClassRec* BuiltInClass(const std::string& key, BuiltIn* kind) {
  static const struct {
    const char* name;
    BuiltIn kind;
  } table[] = {{"#dialog", BuiltIn::Dialog},
               {"button", BuiltIn::Button},
               {"static", BuiltIn::Static},
               {"edit", BuiltIn::Edit},
               {"scrollbar", BuiltIn::ScrollBar}};
  for (auto& t : table)
    if (key == t.name) {
      auto& classes = State().classes;
      // The prefixed key keeps built-in records apart from registered ones, so a program may
      // register its own "button". CreateWindowEx looks at registered classes first, so that one
      // then wins and the window is not treated as a built-in control.
      std::string k = std::string("\x01") + t.name;
      // The record is made at the first use of the class and shared by later windows of that kind.
      if (!classes.count(k)) {
        auto rec = std::make_unique<ClassRec>();
        rec->name = t.name;
        rec->cls.className = rec->name.c_str();
        rec->cls.windowProc = t.kind == BuiltIn::Dialog ? DialogWindowProc : ControlWindowProc;
        rec->cls.cursor = LoadCursor(t.kind == BuiltIn::Edit ? IDC_IBEAM : IDC_ARROW);
        if (t.kind == BuiltIn::Dialog) rec->cls.background = GetSysColorBrush(COLOR_BTNFACE);
        classes[k] = std::move(rec);
      }
      *kind = t.kind;
      return classes[k].get();
    }
  return nullptr;
}

Window CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                      int y, int width, int height, Window parent, Menu menu, Instance instance,
                      void* createParam) {
  if (!IsInitialised() || !className) return nullptr;
  DeskState& s = State();
  std::string key = Lower(className);
  BuiltIn kind = BuiltIn::None;
  ClassRec* cls = nullptr;
  auto it = s.classes.find(key);
  if (it != s.classes.end())
    cls = it->second.get();
  else
    cls = BuiltInClass(key, &kind);
  if (!cls) return nullptr;
  bool child = (style & WS_CHILD) != 0;
  // A child needs a live parent, so null fails here. The next test lets a top-level window have no
  // owner but refuses a dead one.
  if (child && !IsLiveWindow(parent)) return nullptr;
  if (parent && !IsLiveWindow(parent)) return nullptr;

  auto* w = new WindowObj();
  w->serial = s.nextSerial++;
  w->cls = cls;
  w->proc = cls->cls.windowProc;
  w->builtIn = kind;
  // The visible bit is held back because the window is shown at the very end, through ShowWindow,
  // after the creation messages have run.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->title = title ? title : "";
  w->parent = parent;
  w->child = child;
  w->enabled = !(style & WS_DISABLED);
  w->acceptDrops = (exStyle & WS_EX_ACCEPTFILES) != 0;
  if (child) {
    // For a child the menu argument carries its control id instead of a menu.
    w->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
  } else {
    if (menu) {
      w->menu = menu;
    } else if (cls->cls.menuId) {
      w->menu = LoadMenu(cls->cls.instance, cls->cls.menuId);
    }
    // The window takes over its menu bar, whether passed in or loaded from the class:
    // DestroyWindow destroys it, so the caller must not do so as well.
    if (w->menu) w->menu->window = w;
  }
  if (x == CW_USEDEFAULT) {
    // Default positions step diagonally: 40, then 64, up to 208 for the eighth window, after which
    // they start again at 40. The caller's y is ignored along with x.
    x = 40 + 24 * (s.nextDefaultPos % 8);
    y = 40 + 24 * (s.nextDefaultPos % 8);
    s.nextDefaultPos++;
  }
  // A default width replaces the height too, whatever height was passed.
  if (width == CW_USEDEFAULT) {
    width = 400;
    height = 300;
  }
  w->outer = Rect{x, y, x + width, y + height};
  // The window has to be in the list before the first message below, since DefWindowProc and most
  // window calls reject a window that IsLiveWindow does not find.
  s.windows.push_back(w);
  if (child) parent->children.push_back(w);

  MinMaxInfo mmi{};
  mmi.maxTrackSize = Point{s.screenW, s.screenH};
  SendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&mmi));
  // Just the minimum is kept from the answer; ResizeClientInternal applies it later. The size
  // requested here is not raised to it.
  w->minTrack = mmi.minTrackSize;

  int cw = 0, ch = 0;
  ClientFromOuter(w, width, height, &cw, &ch);
  ResizeFramebuffer(w, cw, ch);
  // The backend hears of the window once its framebuffer exists and before WM_CREATE, so a handler
  // can already draw or show it.
  if (!child && State().ops.windowCreated) State().ops.windowCreated(w);
  if (kind != BuiltIn::None && kind != BuiltIn::Dialog) ControlCreated(w);

  CreateStruct cs;
  cs.createParam = createParam;
  cs.instance = instance;
  cs.menu = w->menu;
  cs.parent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = style;
  // The strings are borrowed from the window and its class, so a handler that needs them after
  // WM_CREATE must copy them.
  cs.title = w->title.c_str();
  cs.className = cls->name.c_str();
  cs.exStyle = exStyle;
  // A handler refuses the window by returning -1; it is then destroyed normally, with WM_DESTROY
  // sent to it.
  if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  // The WM_CREATE handler may itself have destroyed the window, and w must not be touched in that
  // case.
  if (!IsLiveWindow(w)) return nullptr;
  SendSize(w);
  InvalidateInternal(w, nullptr, true);
  if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
  return w;
}

Window CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                    int height, Window parent, Menu menu, Instance instance, void* createParam) {
  return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance, createParam);
}

bool IsWindow(Window window) { return IsLiveWindow(window); }

// Marks a window and everything below it as destroying and sends the last messages, but frees
// nothing; DestroyWindow does that afterwards. A window gets WM_DESTROY before its children and
// WM_NCDESTROY after them, so its handler can still read its controls in the first.
static void DestroyRecursive(WindowObj* w) {
  DeskState& s = State();
  // Set before any handler runs, so a second DestroyWindow on the same window from inside one
  // returns false instead of recursing.
  w->destroying = true;
  // Owned top-level windows go first.
  std::vector<WindowObj*> owned;
  // The owned windows are gathered first because handlers run during the recursion and may change
  // the window list.
  for (WindowObj* o : s.windows)
    if (!o->child && o->parent == w && !o->destroying) owned.push_back(o);
  for (WindowObj* o : owned) DestroyRecursive(o);
  if (s.capture == w) {
    s.capture = nullptr;
    if (s.ops.captureChanged) s.ops.captureChanged(nullptr);
  }
  w->proc(w, WM_DESTROY, 0, 0);
  // This is a copy because the handlers called in the loop may change the child list.
  std::vector<WindowObj*> kids = w->children;
  for (WindowObj* c : kids) DestroyRecursive(c);
  w->proc(w, WM_NCDESTROY, 0, 0);
}

bool DestroyWindow(Window window) {
  WindowObj* w = window;
  if (!IsLiveWindow(w)) return false;
  DeskState& s = State();
  bool wasVisible = w->visible;
  // A top-level window is reported hidden before its handlers run; for a visible child, the area
  // it covered in the parent is marked for repainting.
  if (!w->child) {
    w->visible = false;
    if (wasVisible) NotifyShown(w);
  } else if (w->parent && wasVisible) {
    InvalidateInternal(w->parent, &w->outer, true);
  }
  DestroyRecursive(w);
  // Free every window marked above.
  std::vector<WindowObj*> dead;
  for (WindowObj* o : s.windows)
    if (o->destroying) dead.push_back(o);
  // The first pass cuts references to the dead windows while they are all still allocated, as it
  // reads the parents of dying children. Deleting in the same pass could read a parent already
  // freed.
  for (WindowObj* o : dead) {
    if (s.focus == o) s.focus = nullptr;
    if (s.active == o) s.active = nullptr;
    if (s.capture == o) s.capture = nullptr;
    RemoveWindowMessages(o);
    RemoveWindowTimers(o);
    for (DcObj* dc : s.dcs)
      if (dc->window == o) dc->window = nullptr;
    if (!o->child && s.ops.windowDestroyed) s.ops.windowDestroyed(o);
    if (o->menu && !o->child) {
      o->menu->window = nullptr;
      DestroyMenu(o->menu);
      o->menu = nullptr;
    }
    // Unlinking matters when the parent lives on; a dying parent's child list goes away with it.
    if (o->child && o->parent && !o->parent->destroying) {
      auto& ch = o->parent->children;
      ch.erase(std::remove(ch.begin(), ch.end(), o), ch.end());
    }
    FreeDialogData(o);
  }
  for (WindowObj* o : dead) {
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), o), s.windows.end());
    FreeFramebuffer(&o->fb);
    delete o;
  }
  // The search runs backwards, so the most recently created candidate wins. Focus is assigned
  // directly here, without WM_SETFOCUS.
  if (!s.focus && !s.windows.empty()) {
    // Focus goes back to the last visible enabled top-level window.
    for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it)
      if (!(*it)->child && (*it)->visible && (*it)->enabled) {
        s.active = *it;
        s.focus = *it;
        break;
      }
  }
  return true;
}

void DestroyAllWindows() {
  DeskState& s = State();
  // Destroying one window may remove many entries, so the loop starts again from the front each
  // time instead of iterating. A refused destroy ends it, as it would otherwise spin forever.
  while (!s.windows.empty()) {
    WindowObj* w = s.windows.front();
    while (w->child) w = w->parent;
    if (!DestroyWindow(w)) break;
  }
}

// Changes visibility and the minimised state, then sends the messages that follow from it. The
// result is whether the window was visible before, not whether the call worked.
bool ShowWindow(Window window, int cmd) {
  WindowObj* w = window;
  if (!IsLiveWindow(w)) return false;
  DeskState& s = State();
  bool was = w->visible;
  bool wasMin = w->minimised;
  switch (cmd) {
    case SW_HIDE: w->visible = false; break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w->visible = true;
      w->minimised = true;
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    // There is no separate maximised state: this command restores the window at its present size.
    case SW_SHOWMAXIMIZED:
      w->visible = true;
      w->minimised = false;
      break;
    // The remaining commands, SW_SHOW and the no-activate ones among them, leave the minimised
    // state as it is.
    default: w->visible = true; break;
  }
  if (w->visible != was) SendMessage(w, WM_SHOWWINDOW, w->visible ? 1 : 0, 0);
  // A handler may destroy the window, so it is checked again after the messages sent here before w
  // is used.
  if (!IsLiveWindow(w)) return was;
  if ((w->visible && !was) || wasMin != w->minimised) {
    InvalidateInternal(w, nullptr, true);
    // Showing erases at once, as the window appears; the paint comes later
    // without a second erase, so what is drawn in between stays.
    if (!w->child && w->visible && !w->minimised && w->erase) {
      DcObj* dc = NewWindowDc(w);
      SendMessage(w, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(dc), 0);
      ReleaseDC(w, dc);
      if (!IsLiveWindow(w)) return was;
      w->erase = false;
    }
    if (!w->child) SendSize(w);
    if (!IsLiveWindow(w)) return was;
  }
  if (w->child && w->parent && w->visible != was) InvalidateInternal(w->parent, &w->outer, true);
  // A top-level window becomes active when it goes from hidden to visible, unless the command asks
  // for no activation. Focus already on one of its controls, perhaps set in a handler, is left
  // there.
  if (!w->child && w->visible && !was && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
      cmd != SW_SHOWMINNOACTIVE) {
    s.active = w;
    if (!s.focus || TopLevelOf(s.focus) != w) SetFocus(w);
  }
  NotifyShown(w);
  return was;
}

bool IsWindowVisible(Window window) { return IsLiveWindow(window) && IsEffectivelyVisible(window); }

bool UpdateWindow(Window window) {
  WindowObj* w = window;
  if (!IsLiveWindow(w)) return false;
  if (w->invalid && IsEffectivelyVisible(w)) {
    SendMessage(w, WM_PAINT, 0, 0);
    // A WM_PAINT handler that does not validate would leave the window due for painting for good,
    // so the area is cleared for it.
    if (IsLiveWindow(w) && w->invalid) ValidateRect(w, nullptr);
  }
  // Paint handlers may create or destroy controls, so the loop uses a copy and tests each child
  // before using it.
  std::vector<WindowObj*> kids = IsLiveWindow(w) ? w->children : std::vector<WindowObj*>{};
  for (WindowObj* c : kids)
    if (IsLiveWindow(c)) UpdateWindow(c);
  // The painted pixels go to the display now, not at the next message wait:
  // a caller may block right after (the splash during its wait).
  if (IsLiveWindow(w) && !w->child && w->dirty && State().ops.present) State().ops.present(w);
  return true;
}

Rect GetClientRect(Window window) {
  Rect r;
  GetClientRect(window, &r);
  return r;
}

bool GetClientRect(Window window, Rect* rect) {
  if (!rect) return false;
  *rect = Rect{};
  if (!IsLiveWindow(window)) return false;
  // A minimised window succeeds with an empty rectangle, matching the 0 by 0 that SendSize
  // reports.
  if (window->minimised) return true;
  rect->right = window->clientW;
  rect->bottom = window->clientH;
  return true;
}

Rect GetWindowRect(Window window) {
  if (!IsLiveWindow(window)) return Rect{};
  if (!window->child) return window->outer;
  WindowObj* top = TopLevelOf(window);
  Point o = ClientOriginInTop(window);
  // For a child the screen position is the top-level window's outer corner, plus the frame,
  // caption and menu bar where it has them, plus the child's offset in the client area.
  Point c{top->outer.left, top->outer.top};
  if (HasCaption(top->style)) {
    c.x += FRAME_WIDTH;
    c.y += FRAME_WIDTH + CAPTION_HEIGHT + (top->menu ? MENU_BAR_HEIGHT : 0);
  }
  return Rect{c.x + o.x, c.y + o.y, c.x + o.x + window->clientW, c.y + o.y + window->clientH};
}

bool MoveWindow(Window window, int x, int y, int width, int height, bool repaint) {
  WindowObj* w = window;
  if (!IsLiveWindow(w)) return false;
  // The old area in the parent must be marked before outer is overwritten, or the child's former
  // image would remain there.
  if (w->child && w->parent) InvalidateInternal(w->parent, &w->outer, true);
  w->outer = Rect{x, y, x + width, y + height};
  int cw = 0, ch = 0;
  ClientFromOuter(w, width, height, &cw, &ch);
  // Moving without a change of client size keeps the framebuffer and sends no WM_SIZE.
  bool sized = cw != w->clientW || ch != w->clientH;
  if (sized) ResizeFramebuffer(w, cw, ch);
  NotifyShown(w);
  if (sized) SendSize(w);
  if (IsLiveWindow(w) && repaint) InvalidateInternal(w, nullptr, true);
  return true;
}

void ResizeClientInternal(WindowObj* w, int width, int height, uintptr_t) {
  if (!IsLiveWindow(w) || w->child) return;
  // The user cannot drag the frame below the minimum tracking size.
  int extraW = (w->outer.right - w->outer.left) - w->clientW;
  int extraH = (w->outer.bottom - w->outer.top) - w->clientH;
  // The minimum applies to the outer size, so the frame is added first and taken off again below.
  // With 8 pixels of frame, a client request of 100 and a minimum of 200, the outer width is
  // max(108, 200) = 200 and the client gets 192.
  int outerW = std::max(width + extraW, w->minTrack.x);
  int outerH = std::max(height + extraH, w->minTrack.y);
  w->outer.right = w->outer.left + outerW;
  w->outer.bottom = w->outer.top + outerH;
  ResizeFramebuffer(w, outerW - extraW, outerH - extraH);
  SendSize(w);
  if (IsLiveWindow(w)) InvalidateInternal(w, nullptr, true);
}

bool IsIconic(Window window) { return IsLiveWindow(window) && window->minimised; }

bool SetWindowText(Window window, const char* text) {
  if (!IsLiveWindow(window)) return false;
  window->title = text ? text : "";
  // Built-in controls are told of the new text by message; windows of registered classes get just
  // the stored title.
  if (window->builtIn != BuiltIn::None) SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
  NotifyShown(window);
  if (window->child) InvalidateInternal(window, nullptr, true);
  return true;
}

int GetWindowText(Window window, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!IsLiveWindow(window)) return 0;
  int n = std::min(static_cast<int>(window->title.size()), size - 1);
  std::memcpy(buffer, window->title.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

Window FindWindow(const char* className, const char* title) {
  if (!IsInitialised()) return nullptr;
  // A null class name or title matches any window. The class is compared without regard to case,
  // the title exactly, and the earliest created match is returned.
  std::string key = Lower(className);
  for (WindowObj* w : State().windows) {
    if (w->child || w->destroying) continue;
    if (className && Lower(w->cls->name.c_str()) != key) continue;
    if (title && w->title != title) continue;
    return w;
  }
  return nullptr;
}

Window GetParent(Window window) { return IsLiveWindow(window) ? window->parent : nullptr; }

intptr_t SetWindowUserData(Window window, intptr_t value) {
  if (!IsLiveWindow(window)) return 0;
  intptr_t old = window->userData;
  window->userData = value;
  return old;
}
intptr_t GetWindowUserData(Window window) { return IsLiveWindow(window) ? window->userData : 0; }

// Returns whether the window was disabled before the call, not whether the call succeeded.
bool EnableWindow(Window window, bool enable) {
  if (!IsLiveWindow(window)) return false;
  bool wasDisabled = !window->enabled;
  if (window->enabled != enable) {
    window->enabled = enable;
    // A disabled window gives up the focus without WM_KILLFOCUS. Focus on one of its children is
    // not touched here.
    if (!enable && State().focus && (State().focus == window)) State().focus = nullptr;
    SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
    if (IsLiveWindow(window) && window->child) InvalidateInternal(window, nullptr, true);
  }
  return wasDisabled;
}

bool IsWindowEnabled(Window window) { return IsLiveWindow(window) && window->enabled; }

Window SetFocus(Window window) {
  DeskState& s = State();
  WindowObj* old = IsLiveWindow(s.focus) ? s.focus : nullptr;
  if (window && !IsLiveWindow(window)) return old;
  if (old == window) return old;
  // Focus is switched before either message goes out, so GetFocus inside the WM_KILLFOCUS handler
  // already returns the new window.
  s.focus = window;
  if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<uintptr_t>(window), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the window;
  // WM_SETFOCUS is then left out so it does not reach the wrong one.
  if (window && IsLiveWindow(window) && s.focus == window) {
    s.active = TopLevelOf(window);
    SendMessage(window, WM_SETFOCUS, reinterpret_cast<uintptr_t>(old), 0);
  }
  return old;
}

Window GetFocus() { return IsLiveWindow(State().focus) ? State().focus : nullptr; }
Window GetActiveWindow() { return IsLiveWindow(State().active) ? State().active : nullptr; }

void InvalidateInternal(WindowObj* w, const Rect* rect, bool erase) {
  Rect full{0, 0, w->clientW, w->clientH};
  Rect r = rect ? RectIntersect(*rect, full) : full;
  if (RectEmpty(r)) return;
  // One bounding rectangle is kept per window: areas 0,0-10,10 and 50,50-60,60 join to 0,0-60,60,
  // so the space between is repainted too.
  w->invalidRect = w->invalid ? RectUnion(w->invalidRect, r) : r;
  w->invalid = true;
  if (erase) w->erase = true;
  for (WindowObj* c : w->children) {
    Rect cr = RectIntersect(r, c->outer);
    if (RectEmpty(cr)) continue;
    // The overlap is shifted into the child's own coordinates before recursing: for a child at
    // 20,20 and an area of 0,0-30,30, the child gets 0,0-10,10.
    Rect local{cr.left - c->outer.left, cr.top - c->outer.top, cr.right - c->outer.left,
               cr.bottom - c->outer.top};
    InvalidateInternal(c, &local, erase);
  }
}

bool InvalidateRect(Window window, const Rect* rect, bool erase) {
  if (!IsLiveWindow(window)) return false;
  InvalidateInternal(window, rect, erase);
  return true;
}

bool ValidateRect(Window window, const Rect* rect) {
  if (!IsLiveWindow(window)) return false;
  // Validating a part leaves the bounding rectangle of the rest only when it is a whole band.
  if (!rect) {
    window->invalid = false;
    window->erase = false;
    window->invalidRect = Rect{};
    return true;
  }
  // This is a reference, so the assignments below shrink the window's stored area directly.
  Rect& ir = window->invalidRect;
  Rect v = RectIntersect(*rect, ir);
  if (RectEmpty(v)) return true;
  if (v.left <= ir.left && v.right >= ir.right && v.top <= ir.top && v.bottom >= ir.bottom) {
    window->invalid = false;
    window->erase = false;
    ir = Rect{};
  } else if (v.left <= ir.left && v.right >= ir.right) {
    // A full-width band is cut off the top or the bottom: with 0 to 100 invalid, validating 0 to
    // 40 leaves 40 to 100. A band in the middle or a corner changes nothing, as the rest would not
    // be a rectangle; too much is then repainted rather than too little.
    if (v.top <= ir.top)
      ir.top = v.bottom;
    else if (v.bottom >= ir.bottom)
      ir.bottom = v.top;
  } else if (v.top <= ir.top && v.bottom >= ir.bottom) {
    if (v.left <= ir.left)
      ir.left = v.right;
    else if (v.right >= ir.right)
      ir.right = v.left;
  }
  return true;
}

bool GetUpdateRect(Window window, Rect* rect) {
  if (!IsLiveWindow(window) || !window->invalid) {
    if (rect) *rect = Rect{};
    return false;
  }
  if (rect) *rect = window->invalidRect;
  return true;
}

ColorRef ClassBackgroundColour(WindowObj* w, bool* has) {
  Brush b = w->cls ? w->cls->cls.background : nullptr;
  *has = false;
  if (!b) return 0;
  uintptr_t v = reinterpret_cast<uintptr_t>(b);
  // A class may give a system colour index plus one in place of a brush, so 16 means index 15.
  // Such small values are not pointers and must be caught before b is read.
  if (v > 0 && v <= 32) {
    *has = true;
    return GetSysColor(static_cast<int>(v) - 1);
  }
  // A null brush or another kind of object means no background, and *has stays false so that
  // EraseBackground leaves the pixels alone.
  if (b->kind != GdiKind::Brush || b->nullBrush) return 0;
  *has = true;
  return b->colour;
}

void EraseBackground(WindowObj* w, const Rect& rect) {
  bool has = false;
  ColorRef c = ClassBackgroundColour(w, &has);
  if (!has) return;
  DcObj* dc = NewWindowDc(w);
  Surface s;
  if (ResolveSurface(dc, &s))
    FillSurfaceRect(s, rect.left, rect.top, rect.right, rect.bottom, PixelFromColor(c));
  ReleaseDC(w, dc);
}

// Goes down from top to the deepest visible child under the point, or returns top itself. Siblings
// are tried in creation order and the first hit wins. Disabled children are found as well, so the
// caller has to check for that.
WindowObj* ChildAt(WindowObj* top, int x, int y, Point* local) {
  WindowObj* w = top;
  int lx = x, ly = y;
  for (;;) {
    WindowObj* hit = nullptr;
    for (WindowObj* c : w->children) {
      if (!c->visible || c->destroying) continue;
      if (c->builtIn == BuiltIn::Static) continue;  // statics and group boxes let clicks through
      if (c->builtIn == BuiltIn::Button && (c->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
      if (PtInRect(c->outer, lx, ly)) {
        hit = c;
        break;
      }
    }
    if (!hit) break;
    // The point is moved into the child's coordinates before its own children are tried: 30, 40 in
    // a child at 10, 10 becomes 20, 30.
    lx -= hit->outer.left;
    ly -= hit->outer.top;
    w = hit;
  }
  if (local) *local = Point{lx, ly};
  return w;
}

intptr_t DefWindowProc(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The two destruction messages are let through because a window counts as not live by the time
  // they are sent.
  if (!IsLiveWindow(window) && message != WM_DESTROY && message != WM_NCDESTROY) return 0;
  switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: {
      PaintStruct ps;
      // A paint cycle without drawing still erases the background where needed and marks the
      // window as painted, so WM_PAINT does not come back.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: EraseBackground(window, window->invalidRect); return 1;
    case WM_SETCURSOR: {
      // The parent is asked first and can set a cursor for its controls; a non-zero answer ends
      // the search, otherwise the class cursor is used.
      if (window->child && window->parent && SendMessage(window->parent, WM_SETCURSOR, wParam, lParam))
        return 1;
      Cursor c = window->cls ? window->cls->cls.cursor : nullptr;
      if (c) {
        SetCursor(c);
        return 1;
      }
      return 0;
    }
    case WM_SETTEXT: return 1;
    default: return 0;
  }
}

intptr_t CallWindowProc(WindowProc proc, Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

// The result is a copy, so a caller may create or destroy windows while walking it, but has to
// check that later entries are still live.
std::vector<Window> TopLevelWindows() {
  std::vector<Window> out;
  if (!IsInitialised()) return out;
  for (WindowObj* w : State().windows)
    if (!w->child && !w->destroying) out.push_back(w);
  return out;
}

int GetSystemMetrics(int index) {
  DeskState& s = State();
  switch (index) {
    case SM_CXSCREEN: return s.screenW;
    case SM_CYSCREEN: return s.screenH;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CYCAPTION: return CAPTION_HEIGHT;
    case SM_CYMENU: return MENU_BAR_HEIGHT;
    case SM_CXFRAME:
    case SM_CYFRAME: return FRAME_WIDTH;
    default: return 0;
  }
}

}  // namespace desk
