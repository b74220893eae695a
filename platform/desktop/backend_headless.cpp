// The headless backend: no display at all. Waiting runs the test's idle
// hook; message boxes and the file dialog take scripted answers and are
// recorded; input, drops and resizes are injected by the test controls of
// headless.h; virtual time drives the timers.
#include <deque>
#include <string>

#include "platform/desktop/automation.h"
#include "platform/desktop/core.h"
#include "platform/system/clock.h"

namespace desk {
namespace {

// State shared by the backend callbacks and the test controls. Answers are consumed from the front
// of their queues, while records pile up in call order until cleared.
struct Headless {
  IdleHook hook = nullptr;
  void* user = nullptr;
  IdleHook pollHook = nullptr;  // InputPending's taking in of display events
  void* pollUser = nullptr;
  std::deque<int> boxAnswers;
  // The bool tells an accepted dialog from a cancelled one, so a cancel can be scripted as well as
  // a path.
  std::deque<std::pair<bool, std::string>> fileAnswers;
  std::vector<MessageBoxRecord> boxes;
  std::vector<FileDialogRecord> files;
};

// Built on first use, so a test may set hooks or queue answers before InstallHeadlessBackend has
// run.
Headless& H() {
  static Headless h;
  return h;
}

// Ignores the timeout and never sleeps. True means the hook left something pending or moved the
// virtual clock; without a hook nothing can change, so it returns false at once.
bool Wait(int64_t) {
  Headless& h = H();
  if (!h.hook) return false;
  uint64_t before = sys::ClockTickMs64();
  h.hook(h.user);
  return AnythingPending() || sys::ClockTickMs64() != before;
}

int Box(WindowObj* owner, const char* text, const char* title, uint32_t flags) {
  Headless& h = H();
  uint32_t type = flags & MB_TYPEMASK;
  // With no scripted answer the box is agreed to: Yes when it has a Yes button, otherwise OK.
  int answer = type == MB_YESNO || type == MB_YESNOCANCEL ? IDYES : IDOK;
  if (!h.boxAnswers.empty()) {
    answer = h.boxAnswers.front();
    h.boxAnswers.pop_front();
  }
  // The record keeps the answer as scripted, before MessageBox validates it. IDRETRY scripted for
  // an MB_OK box is recorded as 4, although the caller receives IDOK.
  MessageBoxRecord r;
  r.text = text;
  r.title = title;
  r.flags = flags;
  r.owner = owner;
  r.answer = answer;
  h.boxes.push_back(r);
  return answer;
}

// An empty answer queue acts as a cancel. GetOpenFileName has already rejected a null file buffer,
// which is why ofn->file is read here unchecked.
bool OpenFile(OpenFileName* ofn, const std::vector<std::string>& filters, std::string* chosen) {
  Headless& h = H();
  FileDialogRecord r;
  r.owner = IsLiveWindow(ofn->owner) ? ofn->owner : nullptr;
  r.title = ofn->title ? ofn->title : "";
  r.initialDir = ofn->initialDir ? ofn->initialDir : "";
  r.initialFile = ofn->file;
  r.filters = filters;
  r.filterIndex = ofn->filterIndex;
  r.flags = ofn->flags;
  bool ok = false;
  if (!h.fileAnswers.empty()) {
    ok = h.fileAnswers.front().first;
    *chosen = h.fileAnswers.front().second;
    h.fileAnswers.pop_front();
  }
  r.chosen = ok;
  r.result = ok ? *chosen : "";
  h.files.push_back(r);
  return ok;
}

// The hooks go along with the queues and records, so a test must set them again after a shutdown.
void ShutdownHeadless() {
  Headless& h = H();
  h.boxAnswers.clear();
  h.fileAnswers.clear();
  h.boxes.clear();
  h.files.clear();
  h.hook = nullptr;
  h.user = nullptr;
  h.pollHook = nullptr;
  h.pollUser = nullptr;
}

void Poll() {
  Headless& h = H();
  if (h.pollHook) h.pollHook(h.pollUser);
}

}  // namespace

void InstallHeadlessBackend(BackendOps* ops) {
  ops->wait = Wait;
  ops->poll = Poll;
  ops->messageBox = Box;
  ops->openFile = OpenFile;
  ops->shutdown = ShutdownHeadless;
  // These defaults overwrite the display state, so HeadlessSetDisplay has an effect only when
  // called after the install.
  DeskState& s = State();
  s.displayBits = 24;
  s.screenW = 1024;
  s.screenH = 768;
}

void HeadlessSetIdleHook(IdleHook hook, void* user) {
  H().hook = hook;
  H().user = user;
}

void HeadlessSetPollHook(IdleHook hook, void* user) {
  H().pollHook = hook;
  H().pollUser = user;
}

// Dispatches until no message is left and returns how many it handled. The cap of 1000000 ends the
// loop even when a handler posts a new message each time.
int HeadlessRunUntilIdle() {
  if (!IsInitialised()) return 0;
  int n = 0;
  Msg m;
  // A quit stays pending for the program's own loop.
  while (n < 1000000) {
    DeskState& s = State();
    bool quit = s.quitPending;
    s.quitPending = false;
    bool got = NextMessage(&m, true, false, nullptr);
    // The OR keeps both the quit set aside before the fetch and one raised during it. A quit
    // raised by a handler is picked up at the top of the next pass.
    s.quitPending = s.quitPending || quit;
    if (!got) break;
    TranslateMessage(&m);
    DispatchMessage(&m);
    ++n;
  }
  return n;
}

// Steps from timer to timer instead of jumping, so each handler sees the clock at its due time.
// With a 30 ms timer and ms = 100 it stops at 30, 60 and 90, then moves the last 10.
void HeadlessAdvanceMs(uint64_t ms) {
  if (!IsInitialised()) return;
  uint64_t target = sys::ClockTickMs64() + ms;
  HeadlessRunUntilIdle();
  for (;;) {
    uint64_t now = sys::ClockTickMs64();
    int64_t next = MsUntilNextTimer();
    // A negative value means no timer is set. A timer due exactly at the target still runs,
    // because only later ones end the loop.
    if (next < 0 || now + static_cast<uint64_t>(next) > target) break;
    if (next > 0) sys::ClockAdvanceMs(static_cast<uint64_t>(next));
    HeadlessRunUntilIdle();
  }
  uint64_t now = sys::ClockTickMs64();
  // A handler may itself have advanced the clock past the target; the test keeps the unsigned
  // subtraction from wrapping.
  if (now < target) sys::ClockAdvanceMs(target - now);
  HeadlessRunUntilIdle();
}

static WindowObj* MouseTop(Window window) {
  if (IsLiveWindow(window)) return TopLevelOf(window);
  return nullptr;
}

// Shifts client coordinates into those of the top-level window. With a client origin of (10, 40),
// the point (5, 5) becomes (15, 45).
static Point ToTop(Window window, int x, int y) {
  Point o = IsLiveWindow(window) ? ClientOriginInTop(window) : Point{};
  return Point{x + o.x, y + o.y};
}

void HeadlessMouseMove(Window window, int x, int y, uint32_t flags) {
  WindowObj* top = MouseTop(window);
  Point p = ToTop(window, x, y);
  if (top) InputMouse(top, WM_MOUSEMOVE, p.x, p.y, flags);
}

void HeadlessMouseDown(Window window, int x, int y, bool right, uint32_t flags) {
  WindowObj* top = MouseTop(window);
  Point p = ToTop(window, x, y);
  if (top)
    InputMouse(top, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, p.x, p.y,
               flags | (right ? MK_RBUTTON : MK_LBUTTON));
}

// Unlike the press, the release does not add the button's own MK_ flag, as that button is no
// longer held.
void HeadlessMouseUp(Window window, int x, int y, bool right, uint32_t flags) {
  WindowObj* top = MouseTop(window);
  Point p = ToTop(window, x, y);
  if (top) InputMouse(top, right ? WM_RBUTTONUP : WM_LBUTTONUP, p.x, p.y, flags);
}

void HeadlessWheel(Window window, int x, int y, int delta, uint32_t flags) {
  WindowObj* top = MouseTop(window);
  Point p = ToTop(window, x, y);
  if (top) InputWheel(top, p.x, p.y, delta, flags);
}

void HeadlessMouseLeave(Window window) {
  if (WindowObj* top = IsLiveWindow(window) ? TopLevelOf(window) : nullptr)
    PostMessage(top, WM_MOUSELEAVE, 0, 0);
}

void HeadlessClick(Window window, int x, int y, bool right, uint32_t flags) {
  HeadlessMouseDown(window, x, y, right, flags);
  HeadlessMouseUp(window, x, y, right, flags);
}

// Gives the character that goes with a key press, or 0 for none. Control is tested first: Ctrl+C
// is 67 - 65 + 1 = 3, with or without Shift. Without Control, 'A' gives 97, or 65 with Shift.
static uint32_t CharFor(uint32_t vk, uint32_t modifiers) {
  if (modifiers & MK_CONTROL) {
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
    return 0;
  }
  if (vk >= 'A' && vk <= 'Z') return (modifiers & MK_SHIFT) ? vk : vk + 32;
  if (vk >= '0' && vk <= '9') return vk;
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}

// A window that is not live is passed on as null rather than dropping the key.
void HeadlessKey(Window window, uint32_t vk, uint32_t modifiers) {
  if (!IsInitialised()) return;
  WindowObj* w = IsLiveWindow(window) ? window : nullptr;
  InputKey(w, vk, true, modifiers, CharFor(vk, modifiers));
  InputKey(w, vk, false, modifiers, 0);
}

void HeadlessType(Window window, const char* text) {
  if (!IsInitialised() || !text) return;
  WindowObj* w = IsLiveWindow(window) ? window : nullptr;
  for (const char* p = text; *p; ++p) {
    auto ch = static_cast<unsigned char>(*p);
    // Letters are sent under their upper-case key code: 'p' is 0x70, which as a key code would be
    // VK_F1.
    uint32_t vk = ch >= 'a' && ch <= 'z' ? ch - 32u : ch;
    uint32_t mods = ch >= 'A' && ch <= 'Z' ? MK_SHIFT : 0;
    if (ch == '\b') vk = VK_BACK;
    InputKey(w, vk, true, mods, ch);
    InputKey(w, vk, false, mods, 0);
  }
}

bool HeadlessDropFiles(Window window, const std::vector<std::string>& paths, int x, int y) {
  WindowObj* top = MouseTop(window);
  Point p = ToTop(window, x, y);
  return top && InputDrop(top, paths, p.x, p.y);
}

void HeadlessResizeClient(Window window, int width, int height) {
  if (IsLiveWindow(window)) ResizeClientInternal(window, width, height, SIZE_RESTORED);
}

void HeadlessMinimise(Window window, bool minimised) {
  if (IsLiveWindow(window)) ShowWindow(window, minimised ? SW_MINIMIZE : SW_RESTORE);
}

// Posted, so the window handles the close from its message loop, not inside this call.
void HeadlessCloseBox(Window window) {
  if (IsLiveWindow(window)) PostMessage(window, WM_CLOSE, 0, 0);
}

void HeadlessPushMessageBoxAnswer(int answer) { H().boxAnswers.push_back(answer); }
// A null path scripts a cancel. An empty path counts as accepted here, but GetOpenFileName still
// returns false for it.
void HeadlessPushFileDialogAnswer(const char* path) {
  H().fileAnswers.emplace_back(path != nullptr, path ? path : "");
}
// Refers to the live list, so later boxes and HeadlessClearRecords change what the caller sees.
const std::vector<MessageBoxRecord>& HeadlessMessageBoxes() { return H().boxes; }
const std::vector<FileDialogRecord>& HeadlessFileDialogs() { return H().files; }
// Scripted answers not yet used stay queued.
void HeadlessClearRecords() {
  H().boxes.clear();
  H().files.clear();
}

// Depth and size are checked apart: an unsupported depth leaves the old one but still lets a valid
// size through, and the reverse.
void HeadlessSetDisplay(int bitsPerPixel, int width, int height) {
  DeskState& s = State();
  if (bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
      bitsPerPixel == 32)
    s.displayBits = bitsPerPixel;
  if (width > 0 && height > 0) {
    s.screenW = width;
    s.screenH = height;
  }
}

}  // namespace desk
