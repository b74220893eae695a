// The desktop layer: windows with window procedures, the message queue and
// loop, timers, mouse capture, cursors, menus kept as our own data,
// accelerators, message boxes, the open-file dialog, file dropping and
// dialogs built from templates. Drawing (device contexts, bitmaps, pens,
// brushes, fonts, text, palettes) is in draw.h, the resource tables in
// resources.h and the one-viewer-per-session lock in instance_lock.h; this
// header includes them all. The headless backend's automation (injected
// input, scripted answers, virtual time) is not part of it: tests include
// automation.h, a program without a display uses offscreen.h.
//
// Two backends share everything here: headless (all in memory, virtual time)
// and fltk (real windows). Only the presentation differs; all drawing, the
// menu model, the dialogs' controls and the message queue are common code.
//
// Window geometry: a window is created with its outer size. A top-level
// window with a caption has a frame of FRAME_WIDTH pixels on the left, right
// and bottom, a caption of CAPTION_HEIGHT pixels on top of the frame, and a
// menu bar of MENU_BAR_HEIGHT pixels when it has a menu; the client area is
// what remains (400 x 420 outer with a menu gives 392 x 375). A window
// without a caption (WS_POPUP without WS_CAPTION) has a client area of its
// whole outer size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/desktop/constants.h"

namespace desk {

// ---- handles (opaque; null means none)
struct WindowObj;
struct MenuObj;
struct DcObj;
struct GdiObj;
struct CursorObj;
struct IconObj;
struct DropObj;
struct AccelObj;
struct InstanceObj;
using Window = WindowObj*;
using Menu = MenuObj*;
using DC = DcObj*;
using GdiObject = GdiObj*;  // pens, brushes, fonts, bitmaps and palettes
using Pen = GdiObject;
using Brush = GdiObject;
using Font = GdiObject;
using Bitmap = GdiObject;
using Palette = GdiObject;
using Cursor = CursorObj*;
using Icon = IconObj*;
using Drop = DropObj*;
using Accel = AccelObj*;
using Instance = InstanceObj*;
using ColorRef = uint32_t;  // 0x00BBGGRR; a top byte of 0x02 (palette-relative) is accepted and ignored

inline constexpr int FRAME_WIDTH = 4;
inline constexpr int CAPTION_HEIGHT = 18;
inline constexpr int MENU_BAR_HEIGHT = 19;

struct Point {
  int x = 0;
  int y = 0;
};
struct Size {
  int cx = 0;
  int cy = 0;
};
// right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// ---- backends
enum class Backend { Headless, Fltk };
// Starts the layer with a backend. Headless switches the system clock to
// virtual time. Fltk needs a display (false without one). Calling Init again
// after Shutdown starts afresh (all windows, timers, resources gone).
bool Init(Backend backend);
void Shutdown();
bool IsInitialised();
Backend CurrentBackend();
// The program's instance handle (never null once initialised).
Instance GetInstance();

// ---- parameter packing
inline constexpr intptr_t MakeLParam(int low, int high) {
  return static_cast<intptr_t>(
      static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(low))) |
                           (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16)));
}
inline constexpr uintptr_t MakeWParam(int low, int high) {
  return static_cast<uintptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(low))) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
inline constexpr uint32_t LoWord(uintptr_t v) { return static_cast<uint32_t>(v) & 0xFFFF; }
inline constexpr uint32_t HiWord(uintptr_t v) { return (static_cast<uint32_t>(v) >> 16) & 0xFFFF; }
// Mouse positions: signed 16-bit x (low) and y (high) of lParam.
inline constexpr int GetXParam(intptr_t lParam) {
  return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
}
inline constexpr int GetYParam(intptr_t lParam) {
  return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
}

// ---- window procedures and classes
using WindowProc = intptr_t (*)(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Dialog procedures return non-zero when they handled the message.
using DialogProc = intptr_t (*)(Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct WindowClass {
  uint32_t style = 0;  // CS_ bits
  WindowProc windowProc = nullptr;
  Instance instance = nullptr;
  Icon icon = nullptr;
  Cursor cursor = nullptr;     // null: the window leaves the cursor as it is
  Brush background = nullptr;  // null: no erasing; a system colour index + 1 cast to Brush is accepted
  int menuId = 0;              // menu resource id, 0 for none
  const char* className = nullptr;
};
bool RegisterClass(const WindowClass* windowClass);  // false: no name, no procedure, or the name is taken
bool UnregisterClass(const char* className, Instance instance);

// WM_CREATE's lParam points at this.
struct CreateStruct {
  void* createParam = nullptr;
  Instance instance = nullptr;
  Menu menu = nullptr;
  Window parent = nullptr;
  int cy = 0, cx = 0, y = 0, x = 0;
  uint32_t style = 0;
  const char* title = nullptr;
  const char* className = nullptr;
  uint32_t exStyle = 0;
};
// WM_GETMINMAXINFO's lParam points at this.
struct MinMaxInfo {
  Point reserved;
  Point maxSize;
  Point maxPosition;
  Point minTrackSize;
  Point maxTrackSize;
};

// Creates a window of the class; x, y, width, height are the outer frame
// (CW_USEDEFAULT allowed). A class menu is loaded unless menu is given.
// Sends WM_GETMINMAXINFO, WM_CREATE (returning -1 fails the creation) and
// WM_SIZE. WS_VISIBLE shows it at once.
Window CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x,
                      int y, int width, int height, Window parent, Menu menu, Instance instance,
                      void* createParam);
Window CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                    int height, Window parent, Menu menu, Instance instance, void* createParam);
// Sends WM_DESTROY (children first get theirs after the parent's), frees the
// window; its timers die with it. False for an unknown window.
bool DestroyWindow(Window window);
bool IsWindow(Window window);                     // a live window
bool ShowWindow(Window window, int showCommand);  // result: was it visible before
bool IsWindowVisible(Window window);
bool UpdateWindow(Window window);  // sends WM_PAINT now when something is invalid
Rect GetClientRect(Window window);
bool GetClientRect(Window window, Rect* rect);
Rect GetWindowRect(Window window);  // outer frame in screen coordinates
bool MoveWindow(Window window, int x, int y, int width, int height, bool repaint);
bool IsIconic(Window window);
bool SetWindowText(Window window, const char* text);
int GetWindowText(Window window, char* buffer, int size);     // cut and terminated; length copied
Window FindWindow(const char* className, const char* title);  // top-level; null arguments match anything
Window GetParent(Window window);
intptr_t SetWindowUserData(Window window, intptr_t value);  // returns the previous value
intptr_t GetWindowUserData(Window window);
bool EnableWindow(Window window, bool enable);  // result: was it disabled before
bool IsWindowEnabled(Window window);
Window SetFocus(Window window);  // returns the previous focus window
Window GetFocus();
Window GetActiveWindow();
bool InvalidateRect(Window window, const Rect* rect, bool erase);  // null rect: whole client area
bool ValidateRect(Window window, const Rect* rect);
bool GetUpdateRect(Window window, Rect* rect);  // false when nothing is invalid
intptr_t DefWindowProc(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t CallWindowProc(WindowProc proc, Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- messages
struct Msg {
  Window window = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;
  Point pt;
  uint32_t keyState = 0;  // MK_SHIFT / MK_CONTROL / buttons held when the input happened
  uint32_t charCode = 0;  // WM_KEYDOWN: the character the key makes (TranslateMessage posts it as WM_CHAR)
};

intptr_t SendMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);  // synchronous
bool PostMessage(Window window, uint32_t message, uintptr_t wParam,
                 intptr_t lParam);  // false for a dead window
void PostQuitMessage(int exitCode);
// Waits for the next message of any window (window null) and removes it.
// Returns 0 for WM_QUIT, -1 on failure (layer not started), 1 otherwise.
// Order: posted messages and input first, then WM_PAINT for invalid
// windows, then WM_TIMER for due timers. While nothing is there the
// backend waits (headless: calls the idle hook, headless.h).
int GetMessage(Msg* msg, Window window, uint32_t filterMin, uint32_t filterMax);
bool PeekMessage(Msg* msg, Window window, uint32_t filterMin, uint32_t filterMax, uint32_t removeFlags);
// True when input that asks for something waits in the queue: a key
// pressed (or its character), a button pressed or released, a drag (the
// pointer moving with a button held), a command, a close, a drop or a quit. The display's pending events are
// taken in first; nothing is removed or dispatched. For work that polls
// while it runs (a long frame gives way to the user).
bool InputPending();
bool TranslateMessage(const Msg* msg);  // WM_KEYDOWN of a character key posts WM_CHAR
intptr_t DispatchMessage(const Msg* msg);
// Key state as the last retrieved input message left it: the high bit
// (0x8000 as a negative short) is set while the key is down.
int16_t GetKeyState(int virtualKey);

// ---- accelerators
struct AccelEntry {
  uint8_t flags = 0;  // FVIRTKEY | FCONTROL | FSHIFT | FALT | FNOINVERT
  uint16_t key = 0;   // virtual key (FVIRTKEY) or character
  uint16_t command = 0;
};
Accel LoadAccelerators(Instance instance, int id);  // from the resource table; null when missing
Accel CreateAcceleratorTable(const AccelEntry* entries, int count);
bool DestroyAcceleratorTable(Accel accel);
// A WM_KEYDOWN / WM_SYSKEYDOWN (virtual keys) or WM_CHAR (characters) that
// matches an entry with the modifiers held sends WM_COMMAND
// (MakeWParam(command, 1), 0) to window and returns 1; otherwise 0.
int TranslateAccelerator(Window window, Accel accel, const Msg* msg);

// ---- timers (arrive as WM_TIMER with the id in wParam; one per id and window)
using TimerProc = void (*)(Window, uint32_t, uintptr_t, uint32_t);
uintptr_t SetTimer(Window window, uintptr_t id, uint32_t periodMs,
                   TimerProc proc);  // proc must be null; 0 on failure
bool KillTimer(Window window, uintptr_t id);

// ---- tool-tips: one small framed box of text near the pointer, above the
// program's windows; it never takes the keyboard or the mouse.
// Shows text (one line, shown as given) with the box's top-left corner at
// owner's client point (x, y), replacing any tip shown; false when owner is
// not a window or the box could not be made.
bool ShowToolTip(Window owner, int x, int y, const char* text);
void HideToolTip();
// The tip's window while one shows, else null (tests look at its pixels).
Window ToolTipWindow();

// ---- mouse capture and cursors
Window SetCapture(Window window);  // returns the previous capture window
bool ReleaseCapture();
Window GetCapture();
Cursor LoadCursor(Instance instance, int id);  // instance null: stock cursors IDC_*
Cursor LoadCursor(int id);
Cursor SetCursor(Cursor cursor);  // returns the previous cursor
Cursor GetCursor();
int CursorId(Cursor cursor);  // the IDC_ id of a stock cursor, 0 for none
Point GetCursorPos();         // screen coordinates of the last mouse input

// ---- menus (our own model; the backend shows the bar of each window)
struct MenuTemplateItem {
  uint32_t flags = 0;  // MF_STRING, MF_SEPARATOR, MF_POPUP (items follow until one with MF_END), MF_CHECKED,
                       // MF_GRAYED, MF_END
  int id = 0;
  const char* text = nullptr;
};
Menu LoadMenu(Instance instance, int id);  // a fresh copy of the registered template; null when missing
Menu CreateMenu();
Menu CreatePopupMenu();
bool DestroyMenu(Menu menu);  // with its popups
Menu GetMenu(Window window);
bool SetMenu(Window window, Menu menu);
Menu GetSubMenu(Menu menu, int position);  // null when the item there is not a popup
int GetMenuItemCount(Menu menu);           // -1 for a null menu
// flags: MF_STRING or MF_SEPARATOR, plus MF_CHECKED / MF_GRAYED / MF_DISABLED.
bool AppendMenu(Menu menu, uint32_t flags, uintptr_t id, const char* text);
// position is an index with MF_BYPOSITION (-1 or past the end appends),
// otherwise the command id of the item to insert before.
bool InsertMenu(Menu menu, uint32_t position, uint32_t flags, uintptr_t id, const char* text);
bool AppendMenuPopup(Menu menu, Menu popup, const char* text);
bool InsertMenuPopup(Menu menu, uint32_t position, Menu popup, const char* text,
                     uint32_t flags = MF_BYPOSITION);
// Removes and frees an item (a popup with its items). By command id the
// search includes the popups; false when there is no such item.
bool DeleteMenu(Menu menu, uint32_t position, uint32_t flags);
// Both return the previous MF_CHECKED / MF_GRAYED|MF_DISABLED state, or -1 when there is no such item.
int CheckMenuItem(Menu menu, uint32_t item, uint32_t flags);
int EnableMenuItem(Menu menu, uint32_t item, uint32_t flags);
uint32_t GetMenuItemID(Menu menu, int position);  // MENU_ITEM_NONE for popups and missing items
// MF_ bits of the item (MF_POPUP, MF_SEPARATOR, MF_CHECKED, MF_GRAYED, MF_DISABLED); MENU_ITEM_NONE when
// missing.
uint32_t GetMenuState(Menu menu, uint32_t item, uint32_t flags);
// Text of an item, cut to size and terminated; its length, 0 when missing.
int GetMenuString(Menu menu, uint32_t item, char* buffer, int size, uint32_t flags);
bool DrawMenuBar(Window window);
// Posts WM_COMMAND (id, 0) for an enabled string item of the window's menu
// as a click on it does; false for a grayed, disabled or missing item or a
// disabled window.
bool MenuSelect(Window window, int commandId);

// ---- message boxes
// Shows text with title, the MB_ icon and buttons, owned by owner (may be
// null); returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(Window owner, const char* text, const char* title, uint32_t flags);

// ---- open-file dialog
struct OpenFileName {
  Window owner = nullptr;
  // Filters: either pairs "description\0pattern\0...\0\0" in filter, or
  // the one pair filterDescription / filterPattern. Patterns may hold
  // several globs separated by ';'.
  const char* filter = nullptr;
  const char* filterDescription = nullptr;
  const char* filterPattern = nullptr;
  int filterIndex = 1;  // 1-based; set to the chosen filter on return
  const char* initialDir = nullptr;
  char* file = nullptr;  // in: initial name (may be empty); out: chosen path
  int maxFile = 0;       // size of file in bytes
  const char* title = nullptr;
  uint32_t flags = 0;  // OFN_ bits
};
// True with the chosen path in file (false, and file untouched, when the
// user cancels, when the path does not fit maxFile, or when
// OFN_FILEMUSTEXIST / OFN_PATHMUSTEXIST are not met).
bool GetOpenFileName(OpenFileName* ofn);

// ---- file dropping
void DragAcceptFiles(Window window, bool accept);
bool AcceptsDroppedFiles(Window window);
// index DRAG_QUERY_COUNT gives the count; otherwise copies the name (cut
// to size, terminated) and gives its full length; 0 for a bad index.
uint32_t DragQueryFile(Drop drop, uint32_t index, char* buffer, uint32_t size);
uint32_t DragQueryFileCount(Drop drop);
bool DragQueryPoint(Drop drop, Point* point);
void DragFinish(Drop drop);

// ---- dialogs from templates
enum class ControlKind { Button, Static, Edit, ScrollBar };
struct DialogItemTemplate {
  ControlKind kind = ControlKind::Static;
  uint32_t style = 0;  // BS_ / SS_ / ES_ / SBS_ bits plus WS_DISABLED, WS_TABSTOP, WS_GROUP
  int id = -1;         // -1 for none
  const char* text = nullptr;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int iconId = 0;                    // SS_ICON: the icon resource
};
struct DialogTemplate {
  const char* caption = nullptr;
  uint32_t style = 0;                // WS_ / DS_ bits
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units; the size is the client area
  int fontSize = 8;
  const char* fontFace = "MS Sans Serif";
  const DialogItemTemplate* items = nullptr;
  int itemCount = 0;
};
// Dialog units: x * baseX / 4 and y * baseY / 8 pixels, with base units
// (6, 13) for an 8-point font, scaled by fontSize / 8.
Rect MapDialogRect(Window dialog, Rect rect);
// Modal: disables owner, sends WM_INITDIALOG (lParam = param), runs a nested
// loop until EndDialog, destroys the dialog, re-enables the owner and returns
// the EndDialog result; -1 when the template is missing.
intptr_t DialogBoxParam(Instance instance, int templateId, Window owner, DialogProc proc, intptr_t param);
intptr_t DialogBox(Instance instance, int templateId, Window owner, DialogProc proc);
// Modeless: created and initialised, then run by the main loop; null when the template is missing.
Window CreateDialogParam(Instance instance, int templateId, Window owner, DialogProc proc, intptr_t param);
Window CreateDialog(Instance instance, int templateId, Window owner, DialogProc proc);
bool EndDialog(Window dialog, intptr_t result);
Window GetDlgItem(Window dialog, int id);
int GetDlgCtrlID(Window control);
bool SetDlgItemText(Window dialog, int id, const char* text);
int GetDlgItemText(Window dialog, int id, char* buffer, int size);  // cut and terminated; length copied
bool SetDlgItemInt(Window dialog, int id, int value, bool isSigned);
// Parses the text as a decimal number (leading blanks allowed, nothing after it); ok tells whether it did.
int GetDlgItemInt(Window dialog, int id, bool* ok, bool isSigned);
bool CheckRadioButton(Window dialog, int firstId, int lastId, int checkId);
bool CheckDlgButton(Window dialog, int id, int check);
int IsDlgButtonChecked(Window dialog, int id);  // BST_CHECKED or BST_UNCHECKED
// Scroll bars (bar SB_CTL with the scroll-bar control itself).
bool SetScrollRange(Window window, int bar, int minPos, int maxPos, bool redraw);
bool GetScrollRange(Window window, int bar, int* minPos, int* maxPos);
int SetScrollPos(Window window, int bar, int pos, bool redraw);  // clamped to the range; returns the previous
int GetScrollPos(Window window, int bar);
// A control's rectangle in its dialog's client coordinates (pixels).
Rect GetControlRect(Window control);
// WM_DRAWITEM's lParam points at this.
struct DrawItemStruct {
  uint32_t ctlType = 0;
  int ctlId = 0;
  int itemId = 0;
  uint32_t itemAction = 0;
  uint32_t itemState = 0;
  Window item = nullptr;
  DC dc = nullptr;
  Rect rcItem;
  uintptr_t itemData = 0;
};

// ---- display
int GetSystemMetrics(int index);

}  // namespace desk

#include "platform/desktop/draw.h"
#include "platform/desktop/instance_lock.h"
#include "platform/desktop/resources.h"
