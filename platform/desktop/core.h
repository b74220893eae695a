// Internal records of the desktop layer shared by its source files: the
// window, menu, device-context and drawing-object records, the one layer
// state, and the hooks through which the common code talks to its backend
// (headless or fltk). Nothing here is part of the public interface.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace desk {

struct FontFace;  // text.cpp

enum class GdiKind { Pen, Brush, Font, Bitmap, Palette };

struct GdiObj {
  GdiKind kind = GdiKind::Pen;
  bool stock = false;
  int selected = 0;  // how many contexts hold it
  // pen / brush
  int penStyle = PS_SOLID;
  int penWidth = 1;
  bool nullBrush = false;
  ColorRef colour = 0;
  // font
  LogFont logFont;
  FontFace* face = nullptr;
  // bitmap
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  // palette
  std::vector<PaletteEntry> entries;
};

struct CursorObj {
  int id = 0;
};
struct IconObj {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct MenuItem {
  uint32_t flags = 0;  // MF_SEPARATOR, MF_CHECKED, MF_GRAYED, MF_DISABLED (MF_POPUP when popup is set)
  uint32_t id = 0;
  std::string text;
  MenuObj* popup = nullptr;  // owned
};
struct MenuObj {
  bool isPopup = false;
  std::vector<MenuItem> items;
  WindowObj* window = nullptr;  // the window whose bar this is
};

struct AccelObj {
  std::vector<AccelEntry> entries;
};

struct DropObj {
  std::vector<std::string> files;
  Point point;
  WindowObj* window = nullptr;
};

struct ClassRec {
  WindowClass cls;
  std::string name;
};

// Built-in behaviours of windows created by the layer itself.
enum class BuiltIn { None, Dialog, Button, Static, Edit, ScrollBar };

struct DialogRec;   // dialog.cpp
struct ControlRec;  // controls.cpp

// A top-level window's client pixels (0x00RRGGBB, stride = clientW). The
// memory is the backend's where it offers some (the fltk backend's is shared
// with the X server, so showing a frame copies nothing on our side), else
// the layer's own; window.cpp makes and frees it (MakeFramebuffer).
struct Framebuffer {
  uint32_t* pixels = nullptr;
  size_t count = 0;
  void* shared = nullptr;  // the backend's record of memory it gave; null: ours
  bool empty() const { return count == 0; }
  uint32_t* data() { return pixels; }
  const uint32_t* data() const { return pixels; }
  uint32_t& operator[](size_t i) { return pixels[i]; }
  const uint32_t& operator[](size_t i) const { return pixels[i]; }
};

struct WindowObj {
  uint64_t serial = 0;
  ClassRec* cls = nullptr;
  WindowProc proc = nullptr;
  BuiltIn builtIn = BuiltIn::None;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::string title;
  WindowObj* parent = nullptr;  // owner for top-level windows, parent for children
  bool child = false;           // WS_CHILD: lives in its parent's client area
  std::vector<WindowObj*> children;
  Rect outer;  // top-level: screen coordinates; child: parent client coordinates
  int clientW = 0;
  int clientH = 0;
  bool visible = false;
  bool enabled = true;
  bool minimised = false;
  bool destroying = false;
  bool acceptDrops = false;
  intptr_t userData = 0;
  Menu menu = nullptr;
  int id = 0;          // control id
  Point minTrack;      // from WM_GETMINMAXINFO
  Framebuffer fb;      // top-level: the client framebuffer
  bool dirty = false;  // framebuffer changed since last shown (top-level)
  bool invalid = false;
  bool erase = false;
  Rect invalidRect;
  std::unique_ptr<DialogRec> dialog;
  std::unique_ptr<ControlRec> control;
  void* native = nullptr;  // the backend's window
};

struct DcObj {
  WindowObj* window = nullptr;  // window contexts
  bool screen = false;
  bool memory = false;
  bool paint = false;
  Rect paintClip;            // paint contexts: window client coordinates
  GdiObj* bitmap = nullptr;  // memory contexts
  GdiObj* pen = nullptr;
  GdiObj* brush = nullptr;
  GdiObj* font = nullptr;
  GdiObj* palette = nullptr;
  bool paletteBackground = false;
  ColorRef textColour = 0;
  ColorRef bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  Point pos;
};

struct TimerRec {
  WindowObj* window = nullptr;
  uintptr_t id = 0;
  uint32_t period = 0;
  uint64_t due = 0;
};

// What the common code asks of a backend.
struct BackendOps {
  void (*windowCreated)(WindowObj* w) = nullptr;
  void (*windowDestroyed)(WindowObj* w) = nullptr;
  void (*windowShown)(WindowObj* w) = nullptr;  // visible, minimised, title or geometry changed
  void (*menuChanged)(WindowObj* w) = nullptr;
  void (*present)(WindowObj* w) = nullptr;  // the framebuffer changed
  // Zeroed memory for a framebuffer of width x height pixels that the
  // display can show without a copy; false when it has none to give (the
  // layer then uses its own heap). framebufferFree gives it back.
  bool (*framebufferCreate)(int width, int height, Framebuffer* out) = nullptr;
  void (*framebufferFree)(Framebuffer* fb) = nullptr;
  // Waits for input until timeoutMs passes (-1: no timer pending). Headless:
  // runs the idle hook. Returns false when it made no progress at all.
  bool (*wait)(int64_t timeoutMs) = nullptr;
  // Takes in the input the display has waiting, without waiting (null:
  // nothing to take in, as in the headless backend).
  void (*poll)() = nullptr;
  int (*messageBox)(WindowObj* owner, const char* text, const char* title, uint32_t flags) = nullptr;
  // Returns the chosen path or empty for cancel.
  bool (*openFile)(OpenFileName* ofn, const std::vector<std::string>& filters, std::string* chosen) = nullptr;
  void (*cursorChanged)(CursorObj* c) = nullptr;
  void (*captureChanged)(WindowObj* w) = nullptr;
  void (*shutdown)() = nullptr;
};

struct DeskState {
  bool initialised = false;
  Backend backend = Backend::Headless;
  BackendOps ops;
  uint64_t nextSerial = 1;
  std::map<std::string, std::unique_ptr<ClassRec>> classes;  // by lower-case name
  std::vector<WindowObj*> windows;                           // every live window, creation order
  std::deque<Msg> queue;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<TimerRec> timers;
  WindowObj* capture = nullptr;
  WindowObj* focus = nullptr;
  WindowObj* active = nullptr;
  CursorObj* cursor = nullptr;
  std::map<int, std::unique_ptr<CursorObj>> cursors;
  uint32_t keyState = 0;  // MK_ bits of the last retrieved input
  uint8_t keysDown[256] = {};
  Point cursorPos;
  int modalDepth = 0;
  // The dialogs whose modal loops are running, innermost last. While the
  // innermost one is ended or gone, a waiting loop returns WM_NULL at once
  // instead of waiting, so that loop ends however the dialog went.
  std::vector<WindowObj*> modalDialogs;
  int fruitless = 0;
  int displayBits = 24;
  int screenW = 1024;
  int screenH = 768;
  std::vector<DcObj*> dcs;
  std::vector<GdiObj*> objects;  // non-stock drawing objects alive
  GdiObj* stock[20] = {};
  GdiObj* sysBrushes[32] = {};
  GdiObj* systemPalette = nullptr;  // the foreground palette realised last (palette displays)
  int nextDefaultPos = 0;
};

DeskState& State();

// window.cpp
bool IsLiveWindow(WindowObj* w);
WindowObj* TopLevelOf(WindowObj* w);
Point ClientOriginInTop(WindowObj* w);  // the window's client origin in its top-level client area
void InvalidateInternal(WindowObj* w, const Rect* rect, bool erase);
void ResizeClientInternal(WindowObj* w, int width, int height, uintptr_t kind);
void MarkDirty(WindowObj* w);
// A zeroed framebuffer of width x height (the backend's memory where it
// gives some); false when no memory could be had. FreeFramebuffer empties it.
bool MakeFramebuffer(int width, int height, Framebuffer* out);
void FreeFramebuffer(Framebuffer* fb);
WindowObj* ChildAt(WindowObj* top, int x, int y,
                   Point* local);  // deepest visible child under (x, y) of top's client
bool IsEffectivelyEnabled(WindowObj* w);
ColorRef ClassBackgroundColour(WindowObj* w, bool* has);
void EraseBackground(WindowObj* w, const Rect& rect);
void DestroyAllWindows();

// messages.cpp
void PostInput(WindowObj* w, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t keyState,
               uint32_t charCode);
bool NextMessage(Msg* msg, bool remove, bool allowWait, bool* gaveUp);
void RemoveWindowMessages(WindowObj* w);
void RemoveWindowTimers(WindowObj* w);
int64_t MsUntilNextTimer();  // -1: none
bool AnythingPending();
void ResetMessages();

// Where the layer places top's client (0, 0) on its screen (outer frame,
// caption and menu bar allowed for).
Point ScreenClientOrigin(WindowObj* top);

// input routing shared by the backends (client coordinates of top)
void InputMouse(WindowObj* top, uint32_t message, int x, int y, uint32_t keyState);
void InputKey(WindowObj* target, uint32_t virtualKey, bool down, uint32_t modifiers, uint32_t charCode);
// A wheel turn of delta (WHEEL_DELTA a notch) at (x, y), posted to the window
// under the pointer (or the capture window) as WM_MOUSEWHEEL.
void InputWheel(WindowObj* top, int x, int y, int delta, uint32_t keyState);
bool InputDrop(WindowObj* top, const std::vector<std::string>& paths, int x, int y);

// boxes.cpp (drops)
void RegisterDrop(DropObj* d);
void FreeAllDrops();

// menu.cpp
void MenuNotifyChanged(MenuObj* menu);
MenuObj* CopyMenuTemplate(const MenuTemplateItem* items, int count);
void FreeMenu(MenuObj* m);
void FreeAllMenus();

// dialog.cpp / controls.cpp
intptr_t DialogWindowProc(Window w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t ControlWindowProc(Window w, uint32_t message, uintptr_t wParam, intptr_t lParam);
void DialogFocusNext(WindowObj* dialog, WindowObj* from, bool backwards);
void DialogPressDefault(WindowObj* dialog, WindowObj* focus);
void DialogCancel(WindowObj* dialog);
WindowObj* DialogOf(WindowObj* w);
Font DialogFont(WindowObj* dialog);
// True when the innermost running modal dialog was ended or destroyed: its
// loop must look again rather than wait for the idle hook or the display.
bool InnermostModalDone();
void ControlCreated(WindowObj* w);
void FreeDialogData(WindowObj* w);

// draw.cpp
struct Surface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  Point origin;  // where the context's (0, 0) lands on the surface
  Rect clip;     // surface coordinates
};
bool ResolveSurface(DcObj* dc, Surface* s);
void FillSurfaceRect(const Surface& s, int l, int t, int r, int b, uint32_t pixel);  // context coordinates
void InitStockObjects();
void FreeAllDrawing();
DcObj* NewWindowDc(WindowObj* w);
GdiObj* NewObject(GdiKind kind);

// text.cpp
FontFace* FindFace(const LogFont& lf);
void FreeFonts();
// Draws one line of text with its top at (x, y) in context coordinates, clipped to clip (context
// coordinates).
int DrawTextLine(DcObj* dc, const Surface& s, int x, int y, const char* text, int length, const Rect* clip,
                 bool prefix);
int MeasureText(DcObj* dc, const char* text, int length, bool prefix);
void FontMetrics(DcObj* dc, int* ascent, int* descent);

// resources.cpp
const DialogTemplate* FindDialogTemplate(int id);
const IconObj* FindIconRes(int id);
Accel FindAccelRes(int id);
const std::vector<MenuTemplateItem>* FindMenuTemplate(int id);

// png_io.cpp
bool WritePng(const char* path, const uint32_t* pixels, int width, int height, int stride);
bool ReadPngMemory(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint32_t>* pixels);

// backends
void InstallHeadlessBackend(BackendOps* ops);
bool InstallFltkBackend(BackendOps* ops);
extern bool gHeadlessGaveUp;

inline bool RectEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
inline Rect RectIntersect(const Rect& a, const Rect& b) {
  Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
         a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  if (RectEmpty(r)) r = Rect{};
  return r;
}
inline Rect RectUnion(const Rect& a, const Rect& b) {
  if (RectEmpty(a)) return b;
  if (RectEmpty(b)) return a;
  return Rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
              a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}
inline bool PtInRect(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace desk
