// The fltk backend: each top-level window is an Fl_Window that shows the
// window's framebuffer (drawn by the shared code) under an Fl_Menu_Bar
// rebuilt from the menu model on every change. Where the X server has the
// shared-memory extension, framebuffers live in segments shared with it and
// a frame is shown with XShmPutImage (no copy on our side, none through the
// socket); elsewhere a frame is one XPutImage of the framebuffer as it is,
// converted only where the visual needs it (16 bits, colour maps). Mouse, keys and file drops
// are fed into the shared input routing; timers run on real time through
// Fl::wait with the next timer's time-out; message boxes use fl_choice and
// fl_alert; the open-file dialog is Fl_File_Chooser. Dialog controls are
// the shared drawn controls, not FLTK widgets, so both backends look alike.
// Our records first: the X11 headers below define macros (None, Status, ...).
#include "platform/desktop/core.h"
#include "platform/desktop/drop_list.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xresource.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace desk {
namespace {

constexpr int kBarHeight = 25;

// A text as FLTK must be given it to show exactly its characters: FLTK reads
// '@' as the start of a symbol ("@@" is one '@'). '&' keeps its menu meaning
// (one underlines the next letter, "&&" is one '&'), as our menus use it.
std::string FltkLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '@') out += '@';
    out += c;
  }
  return out;
}

// On a display with a colour map (8 bits) the framebuffers are shown in a
// 5 x 5 x 5 colour cube, each channel to its nearest level of 0, 64, 128,
// 191, 255, without dithering, so a screenshot is the framebuffer with its
// colours reduced that way and nothing else. (A fresh 8-bit server has
// fewer than 216 free cells, and FLTK needs some for its own colours.)
constexpr int kLevels = 5;
constexpr int kCells = kLevels * kLevels * kLevels;
constexpr uint16_t kLevelValue[kLevels] = {0, 64, 128, 191, 255};

struct ColourCube {
  bool tried = false;
  bool ready = false;
  unsigned long pixel[kCells] = {};
};
ColourCube gCube;

bool UsesColourMap() {
  return fl_visual && fl_visual->depth == 8 &&
         (fl_visual->c_class == PseudoColor || fl_visual->c_class == GrayScale);
}

int CubeLevel(uint32_t channel) { return static_cast<int>((channel * (kLevels - 1) + 127) / 255); }

void MakeColourCube() {
  if (gCube.tried) return;
  gCube.tried = true;
  for (int i = 0; i < kCells; ++i) {
    XColor c{};
    c.red = static_cast<unsigned short>(kLevelValue[i / (kLevels * kLevels)] * 257);
    c.green = static_cast<unsigned short>(kLevelValue[i / kLevels % kLevels] * 257);
    c.blue = static_cast<unsigned short>(kLevelValue[i % kLevels] * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(fl_display, fl_colormap, &c)) return;  // colour map full: FLTK's dithered drawing then
    gCube.pixel[i] = c.pixel;
  }
  gCube.ready = true;
}

// The bits per pixel the program is told: the visual's depth, with 32-bit
// visuals counted as 24 and 15-bit as 16.
int DisplayDepth() {
  int depth = fl_visual ? fl_visual->depth : DefaultDepth(fl_display, fl_screen);
  if (depth >= 24) return 24;
  if (depth >= 15) return 16;
  return depth;
}

// How frames reach the server. Framebuffer pixels are 0x00RRGGBB words in
// this machine's order; a 24-bit true-colour visual stored in 32 bits with
// those masks and the server's byte order the same takes them as they are.
enum class PresentWay { Unknown, SharedMemory, PutImage, Converted, ColourCube };

struct Presentation {
  bool checked = false;
  bool directFormat = false;  // the visual takes our pixels as they are
  bool shm = false;           // MIT-SHM usable (switched off by VX_NO_XSHM=1 or a failed attach)
  PresentWay logged = PresentWay::Unknown;
};
Presentation gPresent;

struct SharedFrame {
  XShmSegmentInfo info{};
  XImage* image = nullptr;
};

bool NativeLittleEndian() {
  const uint32_t one = 1;
  return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

void CheckPresentation() {
  if (gPresent.checked || !fl_display) return;
  gPresent.checked = true;
  Visual* v = fl_visual ? fl_visual->visual : DefaultVisual(fl_display, fl_screen);
  int depth = fl_visual ? fl_visual->depth : DefaultDepth(fl_display, fl_screen);
  int bpp = 0, count = 0;
  if (XPixmapFormatValues* f = XListPixmapFormats(fl_display, &count)) {
    for (int i = 0; i < count; ++i)
      if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
    XFree(f);
  }
  bool serverLittle = ImageByteOrder(fl_display) == LSBFirst;
  gPresent.directFormat = depth == 24 && bpp == 32 && v && v->red_mask == 0xFF0000 &&
                          v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
                          serverLittle == NativeLittleEndian();
  const char* off = std::getenv("VX_NO_XSHM");
  gPresent.shm =
      gPresent.directFormat && !(off && *off && std::strcmp(off, "0") != 0) && XShmQueryExtension(fl_display);
}

// With VX_FLTK_PRESENT_LOG naming a file, the way the last frame was shown
// ("shm", "put", "converted", "cube") is written there when it changes.
void LogPresentation(PresentWay way) {
  if (way == gPresent.logged) return;
  gPresent.logged = way;
  const char* path = std::getenv("VX_FLTK_PRESENT_LOG");
  if (!path || !*path) return;
  const char* name = way == PresentWay::SharedMemory ? "shm"
                     : way == PresentWay::PutImage   ? "put"
                     : way == PresentWay::Converted  ? "converted"
                                                     : "cube";
  if (FILE* f = std::fopen(path, "wb")) {
    std::fprintf(f, "%s\n", name);
    std::fclose(f);
  }
}

bool gAttachFailed = false;
int TrapAttachError(Display*, XErrorEvent*) {
  gAttachFailed = true;
  return 0;
}

// A framebuffer in a segment shared with the server. False (nothing held)
// when the server cannot take one: no extension, another visual, a remote
// server refusing the attach (then no later window asks again).
bool SharedFramebufferCreate(int width, int height, Framebuffer* out) {
  CheckPresentation();
  if (!gPresent.shm || width <= 0 || height <= 0) return false;
  auto* frame = new SharedFrame;
  Visual* v = fl_visual ? fl_visual->visual : DefaultVisual(fl_display, fl_screen);
  int depth = fl_visual ? fl_visual->depth : DefaultDepth(fl_display, fl_screen);
  frame->image = XShmCreateImage(fl_display, v, static_cast<unsigned>(depth), ZPixmap, nullptr, &frame->info,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!frame->image || frame->image->bits_per_pixel != 32 || frame->image->bytes_per_line != width * 4) {
    if (frame->image) XDestroyImage(frame->image);
    delete frame;
    return false;
  }
  size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  frame->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (frame->info.shmid < 0) {
    XDestroyImage(frame->image);
    delete frame;
    return false;
  }
  void* at = shmat(frame->info.shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(frame->info.shmid, IPC_RMID, nullptr);
    XDestroyImage(frame->image);
    delete frame;
    return false;
  }
  frame->info.shmaddr = frame->image->data = static_cast<char*>(at);
  frame->info.readOnly = False;
  XSync(fl_display, False);
  gAttachFailed = false;
  XErrorHandler old = XSetErrorHandler(TrapAttachError);
  Bool attached = XShmAttach(fl_display, &frame->info);
  XSync(fl_display, False);
  XSetErrorHandler(old);
  // Both ends hold it now (or never will): it goes when both let go.
  shmctl(frame->info.shmid, IPC_RMID, nullptr);
  if (!attached || gAttachFailed) {
    gPresent.shm = false;
    shmdt(at);
    frame->image->data = nullptr;
    XDestroyImage(frame->image);
    delete frame;
    return false;
  }
  out->pixels = static_cast<uint32_t*>(at);  // a new segment is zero-filled
  out->count = static_cast<size_t>(width) * static_cast<size_t>(height);
  out->shared = frame;
  return true;
}

void SharedFramebufferFree(Framebuffer* fb) {
  auto* frame = static_cast<SharedFrame*>(fb->shared);
  if (!frame) return;
  if (fl_display) {
    XShmDetach(fl_display, &frame->info);
    XSync(fl_display, False);  // the server has let go before we do
  }
  shmdt(frame->info.shmaddr);
  frame->image->data = nullptr;
  XDestroyImage(frame->image);
  delete frame;
}

uint32_t KeyStateNow() {
  int st = Fl::event_state();
  uint32_t k = 0;
  if (st & FL_SHIFT) k |= MK_SHIFT;
  if (st & FL_CTRL) k |= MK_CONTROL;
  if (st & FL_BUTTON1) k |= MK_LBUTTON;
  if (st & FL_BUTTON2) k |= MK_MBUTTON;
  if (st & FL_BUTTON3) k |= MK_RBUTTON;
  return k;
}

uint32_t VirtualKey(int key) {
  if (key >= 'a' && key <= 'z') return static_cast<uint32_t>(key - 32);
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return static_cast<uint32_t>(key);
  if (key >= FL_F + 1 && key <= FL_F + 12) return VK_F1 + static_cast<uint32_t>(key - FL_F - 1);
  switch (key) {
    case ' ': return VK_SPACE;
    case FL_Enter:
    case FL_KP_Enter: return VK_RETURN;
    case FL_Tab: return VK_TAB;
    case FL_Escape: return VK_ESCAPE;
    case FL_BackSpace: return VK_BACK;
    case FL_Delete: return VK_DELETE;
    case FL_Left: return VK_LEFT;
    case FL_Right: return VK_RIGHT;
    case FL_Up: return VK_UP;
    case FL_Down: return VK_DOWN;
    case FL_Home: return VK_HOME;
    case FL_End: return VK_END;
    case FL_Page_Up: return VK_PRIOR;
    case FL_Page_Down: return VK_NEXT;
    case FL_Shift_L:
    case FL_Shift_R: return VK_SHIFT;
    case FL_Control_L:
    case FL_Control_R: return VK_CONTROL;
    default: return static_cast<uint32_t>(key & 0xFF);
  }
}

bool OpenMenuByKey(Fl_Window* window);
void FitMenuBar(Fl_Menu_Bar* bar);

class Canvas : public Fl_Widget {
 public:
  Canvas(WindowObj* w, int x, int y, int cw, int ch) : Fl_Widget(x, y, cw, ch), win(w) {}
  WindowObj* win;
  int lastMoveX = -1000000, lastMoveY = -1000000;  // the last move passed on, and its keys
  uint32_t lastMoveKeys = 0;

  void draw() override {
    if (!IsLiveWindow(win) || win->fb.empty()) {
      fl_rectf(x(), y(), w(), h(), FL_BLACK);
      return;
    }
    int cw = std::min(win->clientW, w()), ch = std::min(win->clientH, h());
    CheckPresentation();
    if (UsesColourMap()) MakeColourCube();
    if (cw <= 0 || ch <= 0) {
    } else if (UsesColourMap() && gCube.ready) {
      DrawInCube(cw, ch);
      LogPresentation(PresentWay::ColourCube);
    } else if (auto* frame = static_cast<SharedFrame*>(win->fb.shared)) {
      XShmPutImage(fl_display, fl_window, fl_gc, frame->image, 0, 0, x(), y(), static_cast<unsigned>(cw),
                   static_cast<unsigned>(ch), False);
      LogPresentation(PresentWay::SharedMemory);
    } else if (gPresent.directFormat && PutDirect(cw, ch)) {
      LogPresentation(PresentWay::PutImage);
    } else {
      fl_draw_image(DrawRow, this, x(), y(), cw, ch, 3);
      LogPresentation(PresentWay::Converted);
    }
    if (cw < w()) fl_rectf(x() + cw, y(), w() - cw, h(), FL_BLACK);
    if (ch < h()) fl_rectf(x(), y() + ch, cw, h() - ch, FL_BLACK);
    win->dirty = false;
  }

  // The framebuffer as it is, in one request (the visual takes its words).
  bool PutDirect(int cw, int ch) {
    Visual* v = fl_visual ? fl_visual->visual : DefaultVisual(fl_display, fl_screen);
    int depth = fl_visual ? fl_visual->depth : DefaultDepth(fl_display, fl_screen);
    XImage* img = XCreateImage(fl_display, v, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(win->fb.data()), static_cast<unsigned>(win->clientW),
                               static_cast<unsigned>(win->clientH), 32, win->clientW * 4);
    if (!img) return false;
    bool ok = img->bits_per_pixel == 32;
    if (ok)
      XPutImage(fl_display, fl_window, fl_gc, img, 0, 0, x(), y(), static_cast<unsigned>(cw),
                static_cast<unsigned>(ch));
    img->data = nullptr;  // ours
    XDestroyImage(img);
    return ok;
  }

  void DrawInCube(int cw, int ch) {
    std::vector<char> bytes(static_cast<size_t>(cw) * ch);
    for (int y = 0; y < ch; ++y) {
      const uint32_t* row = win->fb.data() + static_cast<size_t>(y) * win->clientW;
      for (int x = 0; x < cw; ++x) {
        uint32_t p = row[x];
        int i = (CubeLevel((p >> 16) & 0xFF) * kLevels + CubeLevel((p >> 8) & 0xFF)) * kLevels +
                CubeLevel(p & 0xFF);
        bytes[static_cast<size_t>(y) * cw + x] = static_cast<char>(gCube.pixel[i]);
      }
    }
    XImage* img = XCreateImage(fl_display, fl_visual->visual, 8, ZPixmap, 0, bytes.data(),
                               static_cast<unsigned>(cw), static_cast<unsigned>(ch), 8, cw);
    if (!img) return;
    XPutImage(fl_display, fl_window, fl_gc, img, 0, 0, x(), y(), static_cast<unsigned>(cw),
              static_cast<unsigned>(ch));
    img->data = nullptr;  // ours
    XDestroyImage(img);
  }

  static void DrawRow(void* data, int x, int y, int w, uchar* buf) {
    auto* c = static_cast<Canvas*>(data);
    const uint32_t* row = c->win->fb.data() + static_cast<size_t>(y) * c->win->clientW + x;
    for (int i = 0; i < w; ++i) {
      buf[i * 3] = static_cast<uchar>((row[i] >> 16) & 0xFF);
      buf[i * 3 + 1] = static_cast<uchar>((row[i] >> 8) & 0xFF);
      buf[i * 3 + 2] = static_cast<uchar>(row[i] & 0xFF);
    }
  }

  int handle(int event) override {
    if (!IsLiveWindow(win)) return Fl_Widget::handle(event);
    int ex = Fl::event_x() - x(), ey = Fl::event_y() - y();
    switch (event) {
      case FL_LEAVE: PostMessage(win, WM_MOUSELEAVE, 0, 0); return 1;
      case FL_ENTER:
      case FL_FOCUS:
      case FL_UNFOCUS: return 1;
      case FL_PUSH:
        Fl::focus(this);
        InputMouse(win, Fl::event_button() == FL_RIGHT_MOUSE ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, ex, ey,
                   KeyStateNow());
        return 1;
      case FL_RELEASE:
        InputMouse(win, Fl::event_button() == FL_RIGHT_MOUSE ? WM_RBUTTONUP : WM_LBUTTONUP, ex, ey,
                   KeyStateNow() & ~(Fl::event_button() == FL_RIGHT_MOUSE ? MK_RBUTTON : MK_LBUTTON));
        return 1;
      case FL_MOVE:
      case FL_DRAG: {
        // X and FLTK repeat a motion at the point the pointer is already at
        // (around a release, for one); a move that moves nothing is not
        // passed on, or a drag would end with a null step (momentum lost).
        uint32_t keys = KeyStateNow();
        if (ex == lastMoveX && ey == lastMoveY && keys == lastMoveKeys) return 1;
        lastMoveX = ex;
        lastMoveY = ey;
        lastMoveKeys = keys;
        InputMouse(win, WM_MOUSEMOVE, ex, ey, keys);
        return 1;
      }
      case FL_MOUSEWHEEL:  // dy < 0: turned away from the user
        if (Fl::event_dy()) InputWheel(win, ex, ey, -Fl::event_dy() * WHEEL_DELTA, KeyStateNow());
        return 1;
      case FL_SHORTCUT:
        // A key no widget took (the keyboard was elsewhere): ours unless it is for the menu bar (Alt).
        if (Fl::event_state() & FL_ALT) return 0;
        [[fallthrough]];
      case FL_KEYDOWN:
      case FL_KEYUP: {
        if (event != FL_KEYUP && OpenMenuByKey(window())) return 1;
        uint32_t vk = VirtualKey(Fl::event_key());
        uint32_t ch = 0;
        if (event != FL_KEYUP) {
          if (Fl::event_length() == 1) ch = static_cast<unsigned char>(Fl::event_text()[0]);
          if (vk == VK_RETURN) ch = '\r';
          if (vk == VK_TAB) ch = '\t';
          if (vk == VK_BACK) ch = 8;
          if (vk == VK_ESCAPE) ch = 27;
          if ((Fl::event_state() & FL_CTRL) && vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 1;
        }
        uint32_t mods = KeyStateNow() & (MK_SHIFT | MK_CONTROL);
        InputKey(nullptr, vk, event != FL_KEYUP, mods, ch);
        return 1;
      }
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_LEAVE:
      case FL_DND_RELEASE: return win->acceptDrops ? 1 : 0;
      case FL_PASTE: {
        std::vector<std::string> paths = DropListFromText(Fl::event_text() ? Fl::event_text() : "");
        if (!paths.empty()) InputDrop(win, paths, ex, ey);
        return 1;
      }
      default: return Fl_Widget::handle(event);
    }
  }
};

// Single-buffered: the canvas puts each frame straight on the window (a
// back buffer would cost the server one more copy of every frame), and it
// covers the client area whole, so nothing shows through between frames.
class NativeWindow : public Fl_Window {
 public:
  NativeWindow(WindowObj* w, int x, int y, int ww, int hh) : Fl_Window(x, y, ww, hh), win(w) {
    box(FL_NO_BOX);
  }
  WindowObj* win;
  Fl_Menu_Bar* bar = nullptr;
  Canvas* canvas = nullptr;
  std::deque<std::string> labels;  // storage of the menu labels
  bool layingOut = false;

  void resize(int x, int y, int w, int h) override {
    Fl_Window::resize(x, y, w, h);
    if (layingOut || !IsLiveWindow(win)) return;
    int top = bar ? kBarHeight : 0;
    if (w != win->clientW || h - top != win->clientH) ResizeClientInternal(win, w, h - top, SIZE_RESTORED);
    if (bar) FitMenuBar(bar);
  }
};

NativeWindow* Native(WindowObj* w) { return static_cast<NativeWindow*>(w->native); }

// The letter a menu title underlines ('&' before it, "&&" being a literal '&'), or 0.
int Mnemonic(const char* label) {
  for (const char* p = label; p && *p; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return p[1] ? std::tolower(static_cast<unsigned char>(p[1])) : 0;
  }
  return 0;
}

// F10 opens the first menu of the bar, Alt with a title's underlined letter
// that title's menu, the way the menu bar itself opens one on a click.
bool OpenMenuByKey(Fl_Window* window) {
  auto* nw = dynamic_cast<NativeWindow*>(window);
  if (!nw || !nw->bar || !nw->bar->visible() || !nw->bar->menu() || !nw->bar->menu()->text) return false;
  int key = Fl::event_key();
  int state = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
  const Fl_Menu_Item* title = nullptr;
  if (key == FL_F + 10 && state == 0) {
    title = nw->bar->menu();
  } else if (state == FL_ALT && key < 128 && std::isalnum(key)) {
    for (const Fl_Menu_Item* m = nw->bar->menu(); m && m->text; m = m->next())
      if (Mnemonic(m->text) == std::tolower(key)) {
        title = m;
        break;
      }
  }
  if (!title) return false;
  if (!title->active()) return true;
  const Fl_Menu_Item* v = nw->bar->menu()->pulldown(nw->bar->x(), nw->bar->y(), nw->bar->w(), nw->bar->h(),
                                                    title, nw->bar, nullptr, 1);
  nw->bar->picked(v);
  return true;
}

// Without a window manager nobody gives a new window the keyboard: FLTK's
// own windows (message boxes, the file chooser) take it here as soon as they
// are mapped, checked from their modal loop.
struct FocusRequest {
  Fl_Window* window = nullptr;
  int triesLeft = 0;
};

void FocusWhenMapped(void* data) {
  auto* r = static_cast<FocusRequest*>(data);
  if (r->window->shown() && fl_xid(r->window)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(fl_display, fl_xid(r->window), &a) && a.map_state == IsViewable) {
      XSetInputFocus(fl_display, fl_xid(r->window), RevertToParent, CurrentTime);
      return;
    }
  }
  if (--r->triesLeft > 0) Fl::repeat_timeout(0.02, FocusWhenMapped, r);
}

// Starts the checks for window; StopFocusRequest(r) must follow before
// window or r goes away.
void FocusOnceMapped(FocusRequest* r, Fl_Window* window) {
  r->window = window;
  r->triesLeft = 250;
  if (window) Fl::add_timeout(0.0, FocusWhenMapped, r);
}

void StopFocusRequest(FocusRequest* r) { Fl::remove_timeout(FocusWhenMapped, r); }

// The menu bar's titles in a smaller face when the window is too narrow for
// all of them at the normal size, so none is cut.
void FitMenuBar(Fl_Menu_Bar* bar) {
  if (!bar || !bar->menu()) return;
  for (int size = FL_NORMAL_SIZE; size >= 8; --size) {
    bar->textsize(static_cast<Fl_Fontsize>(size));
    int total = 0;
    for (const Fl_Menu_Item* m = bar->menu(); m && m->text; m = m->next())
      total += m->measure(nullptr, bar) + 16;
    if (total <= bar->w()) return;
  }
}

void OnClose(Fl_Widget* widget, void*) {
  auto* nw = static_cast<NativeWindow*>(widget);
  // Escape is a key like any other here; only the window manager's close request closes.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  if (IsLiveWindow(nw->win)) PostMessage(nw->win, WM_CLOSE, 0, 0);
}

void OnMenu(Fl_Widget* widget, void* data) {
  auto* nw = static_cast<NativeWindow*>(widget->window());
  if (!nw || !IsLiveWindow(nw->win)) return;
  MenuSelect(nw->win, static_cast<int>(reinterpret_cast<intptr_t>(data)));
  if (nw->canvas) nw->canvas->take_focus();  // the keyboard goes back to the client area
}

// A separator is FLTK's divider line under the item before it at the same
// level (for a popup: its title item, not the end of its item list).
void AddItems(NativeWindow* nw, MenuObj* m, std::vector<Fl_Menu_Item>* out, int depth) {
  size_t previous = SIZE_MAX;  // index in out of this level's last item
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (it.flags & MF_SEPARATOR) {
      if (previous != SIZE_MAX) (*out)[previous].flags |= FL_MENU_DIVIDER;
      continue;
    }
    std::string label = it.text;
    size_t tab = label.find('\t');
    if (tab != std::string::npos) label = label.substr(0, tab) + "    " + label.substr(tab + 1);
    nw->labels.push_back(FltkLiteral(label));
    previous = out->size();
    Fl_Menu_Item item{};
    item.text = nw->labels.back().c_str();
    if (it.flags & (MF_GRAYED | MF_DISABLED)) item.flags |= FL_MENU_INACTIVE;
    if (it.popup) {
      item.flags |= FL_SUBMENU;
      out->push_back(item);
      if (depth < 16) AddItems(nw, it.popup, out, depth + 1);
      out->push_back(Fl_Menu_Item{});
    } else {
      if (it.flags & MF_RADIOCHECK)
        item.flags |= FL_MENU_RADIO | (it.flags & MF_CHECKED ? FL_MENU_VALUE : 0);
      else if (it.flags & MF_CHECKED)
        item.flags |= FL_MENU_TOGGLE | FL_MENU_VALUE;
      item.callback_ = OnMenu;
      item.user_data_ = reinterpret_cast<void*>(static_cast<intptr_t>(it.id));
      out->push_back(item);
    }
  }
}

void Layout(WindowObj* w) {
  NativeWindow* nw = Native(w);
  if (!nw) return;
  nw->layingOut = true;
  int top = w->menu ? kBarHeight : 0;
  int cw = std::max(1, w->clientW), ch = std::max(1, w->clientH);
  bool caption = (w->style & WS_CAPTION) == WS_CAPTION || !(w->style & WS_POPUP);
  if (!caption) nw->border(0);
  int left = w->outer.left, topEdge = w->outer.top;
  if ((w->exStyle & WS_EX_TOOLWINDOW) && IsLiveWindow(w->parent) && Native(w->parent)) {
    // Placed against its owner's client area: where that is on this
    // screen (no frame of ours around it) rather than in the layer's model.
    NativeWindow* owner = Native(w->parent);
    Point model = ScreenClientOrigin(w->parent);
    left += owner->x() - model.x;
    topEdge += owner->y() + (w->parent->menu ? kBarHeight : 0) - model.y;
  }
  nw->resize(left, topEdge, cw, ch + top);
  if (w->menu && !nw->bar) {
    nw->begin();
    nw->bar = new Fl_Menu_Bar(0, 0, cw, kBarHeight);
    nw->end();
  }
  if (nw->bar) {
    nw->bar->resize(0, 0, cw, kBarHeight);
    FitMenuBar(nw->bar);
    if (w->menu)
      nw->bar->show();
    else
      nw->bar->hide();
  }
  nw->canvas->resize(0, top, cw, ch);
  if (w->minTrack.x > 0 || w->minTrack.y > 0) {
    int extraW = (w->outer.right - w->outer.left) - w->clientW;
    int extraH = (w->outer.bottom - w->outer.top) - w->clientH;
    nw->size_range(std::max(1, w->minTrack.x - extraW), std::max(1, w->minTrack.y - extraH + top));
  }
  nw->layingOut = false;
}

// With VX_FLTK_MENU_LOG naming a file, the menu bar's item list as FLTK
// holds it is written there after each change, one item a line: the depth,
// then "title" / "item", "divider", "checked", "grey" as they apply, a tab
// and the label FLTK was given. Tests compare it with the menu model.
void LogMenu(Fl_Menu_Bar* bar) {
  const char* path = std::getenv("VX_FLTK_MENU_LOG");
  if (!path || !*path || !bar->menu()) return;
  std::string text;
  int depth = 0;
  for (const Fl_Menu_Item* m = bar->menu(); depth >= 0; ++m) {
    if (!m->text) {
      --depth;
      continue;
    }
    text += std::to_string(depth) + (m->submenu() ? " title" : " item");
    if (m->flags & FL_MENU_DIVIDER) text += " divider";
    if (m->value()) text += " checked";
    if (!m->active()) text += " grey";
    text += "\t";
    text += m->text;
    text += "\n";
    if (m->flags & FL_SUBMENU) ++depth;
  }
  std::string temp = std::string(path) + ".part";
  if (FILE* f = std::fopen(temp.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), path);
  }
}

void MenuChanged(WindowObj* w) {
  NativeWindow* nw = Native(w);
  if (!nw) return;
  Layout(w);
  if (!nw->bar || !w->menu) return;
  std::vector<Fl_Menu_Item> items;
  std::deque<std::string> old;
  old.swap(nw->labels);
  AddItems(nw, w->menu, &items, 0);
  items.push_back(Fl_Menu_Item{});
  nw->bar->copy(items.data());
  FitMenuBar(nw->bar);
  nw->bar->redraw();
  LogMenu(nw->bar);
}

void WindowCreated(WindowObj* w) {
  auto* nw =
      new NativeWindow(w, w->outer.left, w->outer.top, std::max(1, w->clientW), std::max(1, w->clientH));
  nw->canvas = new Canvas(w, 0, 0, std::max(1, w->clientW), std::max(1, w->clientH));
  nw->end();
  nw->resizable(nw->canvas);
  nw->callback(OnClose);
  if (w->exStyle & WS_EX_TOOLWINDOW)
    nw->set_override();  // a tool-tip: no frame, never the keyboard
  else if (w->parent)
    nw->set_non_modal();  // owned windows (dialogs) stay above the program's others
  w->native = nw;
  if (w->menu) MenuChanged(w);
  Layout(w);
}

void WindowDestroyed(WindowObj* w) {
  NativeWindow* nw = Native(w);
  if (!nw) return;
  nw->win = nullptr;
  nw->canvas->win = nullptr;
  nw->hide();
  Fl::delete_widget(nw);
  w->native = nullptr;
}

void WindowShown(WindowObj* w) {
  NativeWindow* nw = Native(w);
  if (!nw) return;
  nw->copy_label(w->title.c_str());
  Layout(w);
  if (!w->visible) {
    nw->hide();
  } else if (w->minimised) {
    if (!nw->shown()) nw->show();
    nw->iconize();
  } else {
    bool first = !nw->shown();
    nw->show();
    if (first && !(w->exStyle & WS_EX_TOOLWINDOW)) {
      nw->canvas->take_focus();  // keys go to the client area, not the menu bar
      // Without a window manager nobody gives a new window the keyboard: take it once mapped.
      nw->wait_for_expose();
      if (nw->shown() && fl_xid(nw)) XSetInputFocus(fl_display, fl_xid(nw), RevertToParent, CurrentTime);
    }
  }
}

void Present(WindowObj* w) {
  NativeWindow* nw = Native(w);
  if (nw && nw->canvas) nw->canvas->redraw();
  w->dirty = false;
  // Drawn and on the server now: the caller may not wait for messages next.
  Fl::flush();
  if (fl_display) XSync(fl_display, False);
}

bool Wait(int64_t timeoutMs) {
  double t = timeoutMs < 0 ? 0.5 : std::min(0.5, static_cast<double>(timeoutMs) / 1000.0);
  Fl::wait(t);
  return true;
}

void Poll() { Fl::check(); }

int BoxChoice(const char* text, uint32_t flags) {
  // The text is passed as an argument, never as the format, with its '@'
  // doubled: the box shows it as a label, which reads symbols.
  std::string shown = FltkLiteral(text);
  switch (flags & MB_TYPEMASK) {
    case MB_YESNO: return fl_choice("%s", "No", "Yes", nullptr, shown.c_str()) == 1 ? IDYES : IDNO;
    case MB_YESNOCANCEL: {
      int r = fl_choice("%s", "Cancel", "No", "Yes", shown.c_str());
      return r == 2 ? IDYES : r == 1 ? IDNO : IDCANCEL;
    }
    case MB_OKCANCEL: return fl_choice("%s", "Cancel", "OK", nullptr, shown.c_str()) == 1 ? IDOK : IDCANCEL;
    default:
      // The middle place is FLTK's Return button: Return answers the box.
      fl_choice("%s", nullptr, "OK", nullptr, shown.c_str());
      return IDOK;
  }
}

int Box(WindowObj*, const char* text, const char* title, uint32_t flags) {
  fl_message_title(title);
  uint32_t icon = flags & MB_ICONMASK;
  const char* mark = icon == MB_ICONSTOP          ? "X"
                     : icon == MB_ICONQUESTION    ? "?"
                     : icon == MB_ICONEXCLAMATION ? "!"
                                                  : "i";
  fl_message_icon()->label(mark);
  FocusRequest focus;
  FocusOnceMapped(&focus, fl_message_icon()->window());
  int answer = BoxChoice(text, flags);
  StopFocusRequest(&focus);
  return answer;
}

std::string FltkPattern(const std::string& pattern) {
  if (pattern.find(';') == std::string::npos) return pattern;
  // "*.a;*.b" -> "*.{a,b}" when every glob is "*.ext"; otherwise the first glob.
  std::string exts;
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    std::string g = pattern.substr(start, end - start);
    if (g.rfind("*.", 0) != 0) return pattern.substr(0, pattern.find(';'));
    exts += (exts.empty() ? "" : ",") + g.substr(2);
    start = end + 1;
  }
  return "*.{" + exts + "}";
}

// name made absolute against base (itself absolute or made so against the
// working directory); an absolute name is kept.
std::string AbsolutePath(const std::string& base, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  std::string b = base;
  if (b.empty() || b[0] != '/') {
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) ? cwd : "/";
    b = b.empty() || b == "." ? here : here + "/" + b;
  }
  if (name.empty() || name == ".") return b;
  if (name.rfind("./", 0) == 0) return AbsolutePath(b, name.substr(2));
  return b + (b.back() == '/' ? "" : "/") + name;
}

// The chooser's file-type list, found among the widgets of its window.
Fl_Choice* FindChoice(Fl_Group* g) {
  for (int i = 0; i < g->children(); ++i) {
    Fl_Widget* w = g->child(i);
    if (auto* c = dynamic_cast<Fl_Choice*>(w)) return c;
    if (Fl_Group* sub = w->as_group())
      if (Fl_Choice* c = FindChoice(sub)) return c;
  }
  return nullptr;
}

// The file-type list in a face small enough for its longest entry to show
// whole in the room the chooser gives it (down to 10 points).
void FitChoice(Fl_Choice* choice) {
  if (!choice || !choice->menu()) return;
  for (int size = choice->textsize(); size >= 10; --size) {
    choice->textsize(static_cast<Fl_Fontsize>(size));
    fl_font(choice->textfont(), choice->textsize());
    int widest = 0;
    for (const Fl_Menu_Item* m = choice->menu(); m && m->text; m = m->next())
      widest = std::max(widest, static_cast<int>(fl_width(m->text)));
    // The choice shows its text between a 3-pixel margin and the arrow box (h - 4 wide).
    if (widest + 6 + choice->h() <= choice->w()) break;
  }
  choice->redraw();
}

// The chooser's file name field, found among the widgets of its window.
Fl_File_Input* FindNameField(Fl_Group* g) {
  for (int i = 0; i < g->children(); ++i) {
    Fl_Widget* w = g->child(i);
    if (auto* in = dynamic_cast<Fl_File_Input*>(w)) return in;
    if (Fl_Group* sub = w->as_group())
      if (Fl_File_Input* in = FindNameField(sub)) return in;
  }
  return nullptr;
}

// A name typed into the field is resolved by the chooser against the
// working directory; this runs first and makes it absolute against the
// directory the chooser shows, then hands over to the chooser's own handling.
struct NameFieldHook {
  Fl_File_Chooser* chooser = nullptr;
  Fl_Callback* original = nullptr;
  void* originalData = nullptr;
};

void NameFieldChanged(Fl_Widget* w, void* data) {
  auto* hook = static_cast<NameFieldHook*>(data);
  auto* in = static_cast<Fl_File_Input*>(w);
  const char* v = in->value();
  if (v && *v && v[0] != '/' && v[0] != '~' && v[0] != '$' && hook->chooser->directory() &&
      hook->chooser->directory()[0] == '/') {
    std::string typed = v;
    std::string abs = AbsolutePath(hook->chooser->directory(), typed);
    int pos = in->position() + static_cast<int>(abs.size() - typed.size());
    in->value(abs.c_str());
    in->position(pos);
  }
  if (hook->original) hook->original(w, hook->originalData);
}

bool OpenFile(OpenFileName* ofn, const std::vector<std::string>& filters, std::string* chosen) {
  std::string filter;
  for (size_t i = 0; i + 1 < filters.size(); i += 2) {
    std::string desc = filters[i];
    size_t paren = desc.find(" (");
    if (paren != std::string::npos) desc = desc.substr(0, paren);
    if (!filter.empty()) filter += "\t";
    // Each entry becomes a menu item: '/' would open a submenu, '@' a symbol.
    std::string shown;
    for (char c : FltkLiteral(desc)) {
      if (c == '/' || c == '\\') shown += '\\';
      if (c == '&') shown += '&';
      shown += c;
    }
    filter += shown + " (" + FltkPattern(filters[i + 1]) + ")";
  }
  // The chooser takes a relative name against the process's working
  // directory; names here are relative to the initial directory.
  std::string dir = ofn->initialDir && *ofn->initialDir ? ofn->initialDir : ".";
  dir = AbsolutePath(".", dir);
  Fl_File_Chooser chooser(dir.c_str(), filter.empty() ? "*" : filter.c_str(), Fl_File_Chooser::SINGLE,
                          ofn->title ? ofn->title : "Open");
  if (ofn->filterIndex >= 1 && ofn->filterIndex <= static_cast<int>(filters.size() / 2))
    chooser.filter_value(ofn->filterIndex - 1);
  chooser.preview(0);
  if (ofn->file && *ofn->file) chooser.value(AbsolutePath(dir, ofn->file).c_str());
  chooser.show();
  NameFieldHook hook;
  hook.chooser = &chooser;
  Fl_File_Input* nameField = nullptr;
  Fl_Window* chooserWindow = nullptr;
  for (Fl_Window* w = Fl::first_window(); w && !nameField; w = Fl::next_window(w))
    if (!dynamic_cast<NativeWindow*>(w) && (nameField = FindNameField(w))) chooserWindow = w;
  if (chooserWindow) FitChoice(FindChoice(chooserWindow));
  if (nameField) {
    hook.original = nameField->callback();
    hook.originalData = nameField->user_data();
    nameField->callback(NameFieldChanged, &hook);
  }
  while (chooser.shown()) Fl::wait();
  if (chooser.count() < 1 || !chooser.value()) return false;
  *chosen = AbsolutePath(chooser.directory() ? chooser.directory() : dir, chooser.value());
  ofn->filterIndex = chooser.filter_value() + 1;
  return true;
}

void CursorChanged(CursorObj* c) {
  Fl_Cursor fc = FL_CURSOR_DEFAULT;
  switch (c ? c->id : IDC_ARROW) {
    case IDC_WAIT: fc = FL_CURSOR_WAIT; break;
    case IDC_IBEAM: fc = FL_CURSOR_INSERT; break;
    case IDC_CROSS: fc = FL_CURSOR_CROSS; break;
    case IDC_HAND: fc = FL_CURSOR_HAND; break;
    case IDC_SIZEALL: fc = FL_CURSOR_MOVE; break;
    case IDC_UPARROW: fc = FL_CURSOR_N; break;
    default: break;
  }
  for (WindowObj* w : State().windows)
    if (!w->child && Native(w) && Native(w)->shown()) Native(w)->cursor(fc);
  Fl::flush();
}

void ShutdownFltk() {
  while (Fl::first_window()) {
    Fl_Window* w = Fl::first_window();
    w->hide();
  }
  Fl::wait(0);
}

}  // namespace

bool InstallFltkBackend(BackendOps* ops) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  // Opened here and handed to FLTK, which would end the process when it
  // cannot open the display itself. After a shut-down the display FLTK
  // already has is used again: its fonts are tied to that connection, so a
  // second connection would leave every FLTK text blank.
  if (!fl_display) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    if (DefaultDepth(d, DefaultScreen(d)) < 15) {
      // Smoothed text cannot be blended into a colour map: FLTK's texts would
      // show as solid boxes. Plain text there, set before any font is opened.
      XGetDefault(d, "Xft", "antialias");  // loads the display's resources first
      XrmDatabase db = XrmGetDatabase(d);
      XrmPutStringResource(&db, "Xft.antialias", "0");
      XrmPutStringResource(&db, "Xft.render", "0");
      XrmSetDatabase(d, db);
    }
    fl_open_display(d);
  }
  // The way frames are shown is looked at again for this start (the
  // switch may have changed since a shut-down).
  gPresent = Presentation{};
  // A true-colour visual where the screen is deep; on an 8-bit screen its
  // colour-map visual stays (the framebuffers go through the colour cube).
  if (DefaultDepth(fl_display, fl_screen) >= 15) Fl::visual(FL_RGB);
  // The cube's 216 cells are taken before FLTK takes any for its own colours
  // (it falls back to the nearest cell when the map is full).
  if (UsesColourMap()) MakeColourCube();
  ops->windowCreated = WindowCreated;
  ops->windowDestroyed = WindowDestroyed;
  ops->windowShown = WindowShown;
  ops->menuChanged = MenuChanged;
  ops->present = Present;
  ops->framebufferCreate = SharedFramebufferCreate;
  ops->framebufferFree = SharedFramebufferFree;
  ops->wait = Wait;
  ops->poll = Poll;
  ops->messageBox = Box;
  ops->openFile = OpenFile;
  ops->cursorChanged = CursorChanged;
  ops->shutdown = ShutdownFltk;
  DeskState& s = State();
  s.displayBits = DisplayDepth();
  s.screenW = Fl::w();
  s.screenH = Fl::h();
  return true;
}

}  // namespace desk
