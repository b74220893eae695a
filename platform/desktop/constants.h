// Constants of the desktop layer: message numbers, key and mouse flags,
// scroll requests, notifications, dialog results, message-box, file-dialog,
// menu, show, style, drawing and device-capability values. Their names and
// values mirror the classic window-system ones so that the viewer code reads
// like its description. They live in desk::constants and are visible both
// as desk::NAME and as plain NAME.
#pragma once
#include <cstdint>

namespace desk {
namespace constants {

// ---- messages
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
// In the classic order a window gets this while its children still exist, and WM_NCDESTROY last of
// all, so per-window data is released at the later one.
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
// Quitting is also held as the quitPending flag, which HeadlessRunUntilIdle sets aside while it
// drains the other messages.
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
// The SYS pair is the classic form for keys pressed with Alt, so code that handles only WM_KEYDOWN
// does not see those.
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
// Takes the place of the second WM_LBUTTONDOWN in the classic scheme, and only for window classes
// with CS_DBLCLKS.
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
// The wheel turned: wParam is MakeWParam(MK_ key state, signed delta), the
// delta WHEEL_DELTA per notch, positive when turned away from the user;
// lParam the pointer in client coordinates of the window under it.
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;  // the pointer left the window's client area
// Two notches away from the user give 240 and one towards the user gives -120. Finer wheels can
// send less than a notch, so a handler should add deltas up before dividing.
inline constexpr int WHEEL_DELTA = 120;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_PALETTECHANGED = 0x0311;
inline constexpr uint32_t WM_QUERYNEWPALETTE = 0x030F;
// Start of the range for a program's own messages; a private number below it could clash with a
// system one.
inline constexpr uint32_t WM_USER = 0x0400;

// ---- PeekMessage
inline constexpr uint32_t PM_NOREMOVE = 0x0000;
// A single bit: without it the peeked message stays in the queue and is found again by the next
// peek.
inline constexpr uint32_t PM_REMOVE = 0x0001;

// ---- WM_SIZE kinds
inline constexpr uintptr_t SIZE_RESTORED = 0;
// The kinds are uintptr_t because they travel as the whole wParam of WM_SIZE.
inline constexpr uintptr_t SIZE_MINIMIZED = 1;
inline constexpr uintptr_t SIZE_MAXIMIZED = 2;

// ---- mouse key-state flags (wParam of mouse messages)
inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
// The flags are separate bits and combine with OR: the right button held with Shift is 0x0002 |
// 0x0004 = 0x0006. HeadlessKey and HeadlessType use the Shift and Control bits as key modifiers
// too.
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

// ---- scroll requests (low word of WM_HSCROLL's wParam) and bar kinds
inline constexpr uint32_t SB_LINELEFT = 0;
inline constexpr uint32_t SB_LINERIGHT = 1;
inline constexpr uint32_t SB_PAGELEFT = 2;
inline constexpr uint32_t SB_PAGERIGHT = 3;
inline constexpr uint32_t SB_THUMBPOSITION = 4;
// Sent repeatedly while the thumb is dragged, whereas SB_THUMBPOSITION reports where it was let
// go.
inline constexpr uint32_t SB_THUMBTRACK = 5;
inline constexpr uint32_t SB_LEFT = 6;
inline constexpr uint32_t SB_RIGHT = 7;
inline constexpr uint32_t SB_ENDSCROLL = 8;
// Bar kinds are a separate set from the requests above, although the numbers overlap: SB_HORZ and
// SB_LINELEFT are both 0.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;

// ---- control notifications (high word of WM_COMMAND's wParam)
inline constexpr uint32_t BN_CLICKED = 0;
// The notification sits above the control id: EN_CHANGE from control 5 makes a wParam of
// 0x03000005. BN_CLICKED is 0, so a click's wParam is just the id.
inline constexpr uint32_t EN_SETFOCUS = 0x0100;
inline constexpr uint32_t EN_KILLFOCUS = 0x0200;
inline constexpr uint32_t EN_CHANGE = 0x0300;

// ---- dialog and message-box results
inline constexpr int IDOK = 1;
// No result is 0, which leaves 0 free for MessageBox to report that no box was shown.
inline constexpr int IDCANCEL = 2;
// None of the box types defined below accepts Abort, Retry or Ignore; MessageBox replaces such an
// answer with the default for the type.
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// ---- button check states
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// ---- message-box flags
inline constexpr uint32_t MB_OK = 0x0000;
inline constexpr uint32_t MB_OKCANCEL = 0x0001;
// Box types are numbers, not bits: 0x0003 contains the bit of MB_OKCANCEL. Mask with MB_TYPEMASK
// and compare for equality.
inline constexpr uint32_t MB_YESNOCANCEL = 0x0003;
inline constexpr uint32_t MB_YESNO = 0x0004;
// Cuts the type out of the combined flags: MB_YESNO | MB_ICONQUESTION is 0x0024, and masking
// leaves 0x0004.
inline constexpr uint32_t MB_TYPEMASK = 0x000F;
inline constexpr uint32_t MB_ICONHAND = 0x0010;
inline constexpr uint32_t MB_ICONSTOP = 0x0010;
inline constexpr uint32_t MB_ICONERROR = 0x0010;
inline constexpr uint32_t MB_ICONQUESTION = 0x0020;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x0030;
inline constexpr uint32_t MB_ICONWARNING = 0x0030;
inline constexpr uint32_t MB_ICONASTERISK = 0x0040;
inline constexpr uint32_t MB_ICONINFORMATION = 0x0040;
// Icons are numbers within this nibble too. 0x0030 is the warning icon, not stop and question
// together, so compare the masked value.
inline constexpr uint32_t MB_ICONMASK = 0x00F0;
inline constexpr uint32_t MB_APPLMODAL = 0x0000;
// Lies outside both masks, so it changes neither the type nor the icon read from the flags.
inline constexpr uint32_t MB_TASKMODAL = 0x2000;

// ---- open-file dialog flags
inline constexpr uint32_t OFN_READONLY = 0x00000001;
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr uint32_t OFN_NOCHANGEDIR = 0x00000008;
inline constexpr uint32_t OFN_SHOWHELP = 0x00000010;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
// GetOpenFileName tests this flag before OFN_PATHMUSTEXIST. With both set only the file itself is
// checked, since a regular file that exists implies its folder.
inline constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;

// ---- show commands
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
// Several commands share a number, such as this pair and the two for maximising, so a switch can
// list only one name of each.
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// ---- window styles
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// Same bit as WS_MAXIMIZEBOX, just as WS_GROUP equals WS_MINIMIZEBOX. The meaning depends on the
// window: tab order and grouping for controls in a dialog, caption buttons for a framed window.
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
// This is WS_BORDER | WS_DLGFRAME, so a plain non-zero test also succeeds for a window with only a
// border. Compare the masked value with WS_CAPTION itself.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
// Uses the top bit, so style words must stay unsigned.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
// Comes to 0x00CF0000.
inline constexpr uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr uint32_t WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
// Extended styles go in their own word; their values overlap those of other flag sets and must not
// be mixed into the ordinary style.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;  // a tool-tip: no frame, never takes the keyboard
// The cast is needed because 0x80000000 is an unsigned literal. The result is the lowest int, a
// marker that no real position or size would use.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ---- dialog styles
inline constexpr uint32_t DS_MODALFRAME = 0x0080;
// Dialog styles use the low 16 bits of the style word, whose meaning belongs to the window class:
// 0x0080 is DS_MODALFRAME on a dialog but ES_AUTOHSCROLL on an edit field.
inline constexpr uint32_t DS_SETFONT = 0x0040;
inline constexpr uint32_t DS_CENTER = 0x0800;

// ---- class styles
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;
// The class gives each of its windows a private drawing context, so pens, fonts and other
// selections last from one paint to the next.
inline constexpr uint32_t CS_OWNDC = 0x0020;
inline constexpr uint32_t CS_BYTEALIGNCLIENT = 0x1000;
inline constexpr uint32_t CS_BYTEALIGNWINDOW = 0x2000;

// ---- control styles (dialog templates)
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
// Button kinds are numbers: BS_AUTORADIOBUTTON (0x9) contains the bit of BS_DEFPUSHBUTTON (0x1).
// Mask first, then compare.
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
inline constexpr uint32_t SS_ICON = 0x3;
inline constexpr uint32_t SS_BLACKFRAME = 0x7;
// One bit wider than the button mask, so the two are not interchangeable.
inline constexpr uint32_t SS_TYPEMASK = 0x1F;
inline constexpr uint32_t ES_LEFT = 0x0;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t SBS_HORZ = 0x0;

// ---- owner draw
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODA_DRAWENTIRE = 0x1;
inline constexpr uint32_t ODA_SELECT = 0x2;
inline constexpr uint32_t ODA_FOCUS = 0x4;
// States say how the item looks now, actions (ODA_) why it is being drawn. The values overlap, 0x4
// being both ODA_FOCUS and ODS_DISABLED, so test each against its own field.
inline constexpr uint32_t ODS_SELECTED = 0x1;
inline constexpr uint32_t ODS_DISABLED = 0x4;
inline constexpr uint32_t ODS_FOCUS = 0x10;

// ---- virtual keys
inline constexpr uint32_t VK_BACK = 0x08;
// Backspace, Tab, Return, Escape and Space have key codes equal to their ASCII codes.
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
// From here key codes and characters part ways: 0x25 is VK_LEFT as a key but '%' as a character.
// Key messages carry the former and WM_CHAR the latter.
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_F1 = 0x70;
inline constexpr uint32_t VK_F2 = 0x71;
// Function keys run on from VK_F1: 0x70 + 9 = 0x79.
inline constexpr uint32_t VK_F10 = 0x79;
// Letters and digits are their upper-case ASCII codes ('A' … 'Z', '0' … '9').

// ---- accelerator flags
inline constexpr uint8_t FVIRTKEY = 0x01;
inline constexpr uint8_t FNOINVERT = 0x02;
// FSHIFT and FCONTROL have the same values as MK_SHIFT and MK_CONTROL, but FALT equals MK_MBUTTON,
// so accelerator flags cannot stand in for mouse flags.
inline constexpr uint8_t FSHIFT = 0x04;
inline constexpr uint8_t FCONTROL = 0x08;
inline constexpr uint8_t FALT = 0x10;

// ---- menu flags
inline constexpr uint32_t MF_STRING = 0x0000;
// The zero flags cannot be tested with a bitwise and; they hold when the opposite bit, here
// MF_BYPOSITION, is clear.
inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_UNCHECKED = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_RADIOCHECK = 0x0200;  // the check of one of a group: a round mark
inline constexpr uint32_t MF_END = 0x0080;         // last item of a level in a menu template
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;
inline constexpr uint32_t MENU_ITEM_NONE = 0xFFFFFFFF;  // GetMenuState/GetMenuItemID: no such item

// ---- cursors (LoadCursor ids)
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int IDC_UPARROW = 32516;
inline constexpr int IDC_SIZEALL = 32646;
inline constexpr int IDC_NO = 32648;
inline constexpr int IDC_HAND = 32649;
// Equal to IDC_ARROW; icons and cursors are looked up separately, so the number alone does not
// tell which is meant.
inline constexpr int IDI_APPLICATION = 32512;

// ---- stock objects
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
// Another name for NULL_BRUSH: shapes drawn with it keep their outline but are not filled.
inline constexpr int HOLLOW_BRUSH = 5;
// Brushes, pens, fonts and the palette share one numbering, so each index names a single stock
// object whatever its kind.
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr int DEFAULT_PALETTE = 15;

// ---- system colours (GetSysColor, GetSysColorBrush, class brush index + 1)
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
// As a class brush this is stored as 5 + 1 = 6. The added one keeps COLOR_SCROLLBAR, which is 0,
// from looking like no brush at all.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;

// ---- pens, background modes, raster operations
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
// Concerns the gaps behind text: TRANSPARENT leaves what is there, OPAQUE fills them with the
// background colour.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

// ---- text drawing
inline constexpr uint32_t DT_TOP = 0x0000;
inline constexpr uint32_t DT_LEFT = 0x0000;
inline constexpr uint32_t DT_CENTER = 0x0001;
inline constexpr uint32_t DT_RIGHT = 0x0002;
// Vertical placement works only together with DT_SINGLELINE. One line centred both ways is 0x0001
// | 0x0004 | 0x0020 = 0x0025.
inline constexpr uint32_t DT_VCENTER = 0x0004;
inline constexpr uint32_t DT_BOTTOM = 0x0008;
inline constexpr uint32_t DT_WORDBREAK = 0x0010;
inline constexpr uint32_t DT_SINGLELINE = 0x0020;
inline constexpr uint32_t DT_EXPANDTABS = 0x0040;
inline constexpr uint32_t DT_NOCLIP = 0x0100;
// Measures only: the rectangle is adjusted to fit the text and nothing is drawn.
inline constexpr uint32_t DT_CALCRECT = 0x0400;
// Without it an ampersand is taken as the mark for an underlined letter and does not appear
// itself, which matters for text such as file names.
inline constexpr uint32_t DT_NOPREFIX = 0x0800;
inline constexpr uint32_t ETO_OPAQUE = 0x0002;
inline constexpr uint32_t ETO_CLIPPED = 0x0004;

// ---- fonts
inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t DEFAULT_PITCH = 0;
inline constexpr uint8_t FIXED_PITCH = 1;
inline constexpr uint8_t VARIABLE_PITCH = 2;
inline constexpr uint8_t FF_DONTCARE = 0x00;
inline constexpr uint8_t FF_ROMAN = 0x10;
// The family takes the high bits and the pitch the low ones of the same byte: VARIABLE_PITCH |
// FF_SWISS is 0x22.
inline constexpr uint8_t FF_SWISS = 0x20;
inline constexpr uint8_t FF_MODERN = 0x30;

// ---- device capabilities (GetDeviceCaps) and system metrics
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
// In the classic scheme the colour depth is BITSPIXEL times PLANES, so neither alone is enough on
// a planar display.
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
// A bit to test in the value returned for RASTERCAPS, not an index to ask for. SIZEPALETTE and
// NUMRESERVED mean something only when it is set.
inline constexpr int RC_PALETTE = 0x0100;
// System metrics have their own numbering, apart from the device capabilities above: SM_CYFRAME is
// 33 and has nothing to do with that list.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;

// ---- palettes
inline constexpr uint8_t PC_RESERVED = 0x01;
inline constexpr uint8_t PC_EXPLICIT = 0x02;
inline constexpr uint8_t PC_NOCOLLAPSE = 0x04;

// ---- drops
inline constexpr uint32_t DRAG_QUERY_COUNT = 0xFFFFFFFF;  // DragQueryFile index asking for the count

}  // namespace constants
using namespace constants;
}  // namespace desk

using namespace desk::constants;
