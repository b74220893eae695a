// desktop-demo: one real window through the fltk backend (or the headless
// one with --headless) with a menu bar, a client area animated by a
// 20-millisecond timer and a message box opened from the menu or Ctrl+B.
//   --exit-after MS   close the window after MS milliseconds
//   --box-after MS    open the message box after MS milliseconds
//   --dialog-after MS open the template dialog (Help > About) after MS milliseconds
//   --save FILE       write the client area as PNG when closing
//   --headless        run without a display (virtual time)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/automation.h"
#include "platform/desktop/desktop.h"
#include "platform/system/clock.h"

namespace {

// Runs one animated window whose behaviour is set by command-line options. main parses them into
// gDemo, starts the layer, registers the menu, accelerator and dialog tables, and then pumps
// messages until a quit arrives. DemoProc reacts to timers, paints and commands; menu picks,
// Ctrl+B and the delayed options all end up in its WM_COMMAND case. AboutProc edits the speed and
// writes it to gDemo only on OK, from where Paint reads it for the next frame.
enum : int {
  MENU_DEMO = 1,
  ACCEL_DEMO = 2,
  CMD_BOX = 101,
  CMD_EXIT = 102,
  CMD_ANIMATE = 103,
  CMD_ABOUT = 104,
  DLG_ABOUT = 10,
  IDC_SPEED = 1001,
  IDC_SPEED_BAR = 1002,
  IDC_SLOW = 1003,
  IDC_FAST = 1004,
  TIMER_FRAME = 1,
  TIMER_EXIT = 2,
  TIMER_BOX = 3,
  TIMER_DIALOG = 4,
};

constexpr int kBand = 40;  // the square's size

// Shared by main, both window procedures and Paint. A delay of -1 means the option was not given,
// while 0 is a real delay and still sets a timer.
struct Demo {
  int frame = 0;
  bool animate = true;
  int exitAfter = -1;
  int boxAfter = -1;
  int dialogAfter = -1;
  int step = 4;  // pixels per frame
  std::string save;
} gDemo;

// A flat list read as a tree: the items after an MF_POPUP entry belong to it until one carries
// MF_END. MF_END on Help itself closes the bar. Animate starts checked to agree with
// gDemo.animate.
const desk::MenuTemplateItem kMenu[] = {
    {MF_POPUP, 0, "&File"},          {MF_STRING, CMD_BOX, "Message &Box...\tCtrl+B"},
    {MF_SEPARATOR, 0, nullptr},      {MF_STRING | MF_END, CMD_EXIT, "E&xit"},
    {MF_POPUP, 0, "&View"},          {MF_STRING | MF_CHECKED | MF_END, CMD_ANIMATE, "&Animate"},
    {MF_POPUP | MF_END, 0, "&Help"}, {MF_STRING | MF_END, CMD_ABOUT, "&About..."},
};

// The About dialog: the speed as a number and a scroll bar, two radio buttons.
const desk::DialogItemTemplate kAboutItems[] = {
    {desk::ControlKind::Button, BS_DEFPUSHBUTTON, IDOK, "OK", 150, 8, 50, 14},
    {desk::ControlKind::Button, BS_PUSHBUTTON, IDCANCEL, "Cancel", 150, 26, 50, 14},
    {desk::ControlKind::Static, SS_CENTER, -1, "Desktop demo", 8, 8, 130, 10},
    {desk::ControlKind::Static, SS_BLACKFRAME, -1, nullptr, 8, 20, 130, 1},
    {desk::ControlKind::Static, SS_RIGHT, -1, "Speed:", 8, 28, 30, 9},
    {desk::ControlKind::Edit, ES_AUTOHSCROLL, IDC_SPEED, "", 42, 26, 22, 12},
    {desk::ControlKind::ScrollBar, SBS_HORZ, IDC_SPEED_BAR, nullptr, 70, 27, 68, 11},
    {desk::ControlKind::Button, BS_GROUPBOX, -1, "Preset", 8, 44, 130, 36},
    {desk::ControlKind::Button, BS_AUTORADIOBUTTON, IDC_SLOW, "&Slow", 16, 58, 50, 10},
    {desk::ControlKind::Button, BS_AUTORADIOBUTTON, IDC_FAST, "&Fast", 76, 58, 50, 10},
};
// Sizes are dialog units. With an 8-point font the client area is 208 * 6 / 4 = 312 by 88 * 13 / 8
// = 143 pixels.
const desk::DialogTemplate kAbout = {"About the demo",
                                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                     20,
                                     20,
                                     208,
                                     88,
                                     8,
                                     "MS Sans Serif",
                                     kAboutItems,
                                     static_cast<int>(std::size(kAboutItems))};

// The scroll bar holds the working speed; the number field is refreshed from it after each
// accepted change. Returning 1 marks a message as handled, 0 leaves it to the layer.
intptr_t AboutProc(desk::Window d, uint32_t msg, uintptr_t wp, intptr_t lp) {
  desk::Window bar = desk::GetDlgItem(d, IDC_SPEED_BAR);
  switch (msg) {
    case WM_INITDIALOG:
      // The range goes in before the position, because positions are clamped to the range in
      // force.
      desk::SetScrollRange(bar, SB_CTL, 1, 16, false);
      desk::SetScrollPos(bar, SB_CTL, gDemo.step, false);
      desk::SetDlgItemInt(d, IDC_SPEED, gDemo.step, false);
      desk::CheckRadioButton(d, IDC_SLOW, IDC_FAST, gDemo.step > 4 ? IDC_FAST : IDC_SLOW);
      return 1;
    // p may leave 1..16 here, as SetScrollPos clamps it. A page right from 14 asks for 18 and gets
    // 16, which is why the number shown is read back from the bar and not taken from p.
    case WM_HSCROLL: {
      int p = desk::GetScrollPos(bar, SB_CTL);
      switch (desk::LoWord(wp)) {
        case SB_LINELEFT: p -= 1; break;
        case SB_LINERIGHT: p += 1; break;
        case SB_PAGELEFT: p -= 4; break;
        case SB_PAGERIGHT: p += 4; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: p = static_cast<int>(desk::HiWord(wp)); break;
        case SB_LEFT: p = 1; break;
        case SB_RIGHT: p = 16; break;
        default: return 1;
      }
      desk::SetScrollPos(bar, SB_CTL, p, true);
      desk::SetDlgItemInt(d, IDC_SPEED, desk::GetScrollPos(bar, SB_CTL), false);
      return 1;
    }
    case WM_COMMAND:
      switch (desk::LoWord(wp)) {
        case IDC_SPEED:
          // Typed text counts only once the field loses the focus, so half-typed numbers are left
          // alone. A value from 1 to 16 moves the bar; anything else is replaced by the bar's
          // position.
          if (desk::HiWord(wp) == EN_KILLFOCUS) {
            bool ok = false;
            int v = desk::GetDlgItemInt(d, IDC_SPEED, &ok, false);
            if (ok && v >= 1 && v <= 16)
              desk::SetScrollPos(bar, SB_CTL, v, true);
            else
              desk::SetDlgItemInt(d, IDC_SPEED, desk::GetScrollPos(bar, SB_CTL), false);
          }
          return 1;
        case IDC_SLOW:
        case IDC_FAST:
          // The presets are 2 and 8 pixels per frame, both inside the bar's range.
          desk::SetScrollPos(bar, SB_CTL, desk::LoWord(wp) == IDC_FAST ? 8 : 2, true);
          desk::SetDlgItemInt(d, IDC_SPEED, desk::GetScrollPos(bar, SB_CTL), false);
          return 1;
        case IDOK:
          // The only place where the dialog changes the step; Cancel leaves the old speed running.
          gDemo.step = desk::GetScrollPos(bar, SB_CTL);
          desk::EndDialog(d, IDOK);
          return 1;
        case IDCANCEL: desk::EndDialog(d, IDCANCEL); return 1;
        default: return 0;
      }
    default: (void)lp; return 0;
  }
}
// The command arrives with 1 in the high word, so wParam is 65637 for CMD_BOX (101). DemoProc
// looks at the low word and treats it like the menu item.
const desk::AccelEntry kAccel[] = {{FVIRTKEY | FCONTROL | FNOINVERT, 'B', CMD_BOX}};

// Redraws the whole client area from gDemo alone, so a timer tick and a WM_PAINT for the same
// frame give the same picture.
void Paint(desk::Window w, desk::DC dc) {
  desk::Rect r = desk::GetClientRect(w);
  desk::Brush back = desk::CreateSolidBrush(desk::RGB(0x20, 0x40, 0xA0));
  desk::FillRect(dc, &r, back);
  desk::DeleteObject(back);
  // A white square crossing the window, one step per frame.
  int span = std::max(1, r.right - kBand);
  // The position runs through 2 * span and folds back in the second half. In a client area 392
  // wide, span is 352; frame 100 at step 4 gives pos 400, so x is 704 - 400 = 304, on the way
  // back. The minimum span of 1 keeps the modulo from dividing by zero in a narrow window.
  int pos = (gDemo.frame * gDemo.step) % (2 * span);
  int x = pos < span ? pos : 2 * span - pos;
  int y = (r.bottom - kBand) / 2;
  desk::Rect sq{x, y, x + kBand, y + kBand};
  desk::FillRect(dc, &sq, desk::GetStockObject(WHITE_BRUSH));
  desk::Font font = desk::CreateFont(16, "MS Sans Serif");
  desk::GdiObject old = desk::SelectObject(dc, font);
  desk::SetBkMode(dc, TRANSPARENT);
  desk::SetTextColor(dc, desk::RGB(255, 255, 0));
  char text[64];
  std::snprintf(text, sizeof text, "frame %d", gDemo.frame);
  desk::Rect tr{8, 8, r.right - 8, 30};
  desk::DrawText(dc, text, -1, &tr, DT_LEFT | DT_SINGLELINE);
  // The old font goes back in first, so that the new one is no longer selected when it is deleted.
  desk::SelectObject(dc, old);
  desk::DeleteObject(font);
}

intptr_t DemoProc(desk::Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CREATE:
      desk::SetTimer(w, TIMER_FRAME, 20, nullptr);
      if (gDemo.exitAfter >= 0)
        desk::SetTimer(w, TIMER_EXIT, static_cast<uint32_t>(gDemo.exitAfter), nullptr);
      if (gDemo.boxAfter >= 0) desk::SetTimer(w, TIMER_BOX, static_cast<uint32_t>(gDemo.boxAfter), nullptr);
      if (gDemo.dialogAfter >= 0)
        desk::SetTimer(w, TIMER_DIALOG, static_cast<uint32_t>(gDemo.dialogAfter), nullptr);
      return 0;
    case WM_TIMER:
      // While animation is off the timer keeps firing but the frame count stands still, so
      // switching it on again resumes where it stopped.
      if (wp == TIMER_FRAME && gDemo.animate) {
        gDemo.frame++;
        desk::DC dc = desk::GetDC(w);
        Paint(w, dc);
        desk::ReleaseDC(w, dc);
      } else if (wp == TIMER_EXIT) {
        // Timers repeat, so each delayed action stops its own timer to happen once. It then posts
        // its message, which lets this WM_TIMER finish before the window closes or a modal loop
        // starts.
        desk::KillTimer(w, TIMER_EXIT);
        desk::PostMessage(w, WM_CLOSE, 0, 0);
      } else if (wp == TIMER_BOX) {
        desk::KillTimer(w, TIMER_BOX);
        desk::PostMessage(w, WM_COMMAND, CMD_BOX, 0);
      } else if (wp == TIMER_DIALOG) {
        desk::KillTimer(w, TIMER_DIALOG);
        desk::PostMessage(w, WM_COMMAND, CMD_ABOUT, 0);
      }
      return 0;
    case WM_PAINT: {
      desk::PaintStruct ps;
      desk::DC dc = desk::BeginPaint(w, &ps);
      Paint(w, dc);
      desk::EndPaint(w, &ps);
      return 0;
    }
    case WM_COMMAND:
      switch (desk::LoWord(wp)) {
        case CMD_BOX:
          desk::MessageBox(w, "Hello from the desktop layer.", "Desktop demo", MB_ICONINFORMATION | MB_OK);
          break;
        case CMD_ABOUT: desk::DialogBox(desk::GetInstance(), DLG_ABOUT, w, AboutProc); break;
        // Sent, not posted: the window is already destroyed when this returns, so nothing after it
        // may use w.
        case CMD_EXIT: desk::SendMessage(w, WM_CLOSE, 0, 0); break;
        case CMD_ANIMATE:
          gDemo.animate = !gDemo.animate;
          desk::CheckMenuItem(desk::GetMenu(w), CMD_ANIMATE, gDemo.animate ? MF_CHECKED : MF_UNCHECKED);
          desk::DrawMenuBar(w);
          break;
        default: break;
      }
      return 0;
    case WM_CLOSE:
      // Saving comes before DestroyWindow, while the window still has its pixels. A failed write
      // is reported but does not stop the close.
      if (!gDemo.save.empty() && !desk::SaveWindowPng(w, gDemo.save.c_str()))
        std::fprintf(stderr, "desktop-demo: cannot write %s\n", gDemo.save.c_str());
      desk::DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      desk::KillTimer(w, TIMER_FRAME);
      // Makes GetMessage return 0, which ends the loop in main.
      desk::PostQuitMessage(0);
      return 0;
    default: return desk::DefWindowProc(w, msg, wp, lp);
  }
}

// Accepts a whole decimal number from 0 to 3600000 and writes out only on success. "250" passes;
// "250ms", "-1" and an empty string do not. The empty case needs its own test because strtol
// leaves end at the terminator there too.
bool ParseMs(const char* s, int* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < 0 || v > 3600000) return false;
  *out = static_cast<int>(v);
  return true;
}

// Runs when the headless wait finds nothing to do. Virtual time would otherwise stand still and no
// timer would fall due. Steps of 20 match the frame timer, so a delay of 1000 takes 50 of them.
void HeadlessIdle(void*) {
  // Without a user, time just moves on to the next timer.
  sys::ClockAdvanceMs(20);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  // An option that lacks its value fails the i + 1 test and falls through to the usage text, with
  // exit code 2.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--headless") {
      headless = true;
    } else if ((a == "--exit-after" || a == "--box-after" || a == "--dialog-after") && i + 1 < argc) {
      int* target = a == "--exit-after"  ? &gDemo.exitAfter
                    : a == "--box-after" ? &gDemo.boxAfter
                                         : &gDemo.dialogAfter;
      if (!ParseMs(argv[++i], target)) {
        std::fprintf(stderr, "desktop-demo: %s needs milliseconds\n", a.c_str());
        return 2;
      }
    } else if (a == "--save" && i + 1 < argc) {
      gDemo.save = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: desktop-demo [--headless] [--exit-after MS] [--box-after MS] [--dialog-after MS] "
                   "[--save FILE]\n");
      return 2;
    }
  }
  if (!desk::Init(headless ? desk::Backend::Headless : desk::Backend::Fltk)) {
    std::fprintf(stderr, "desktop-demo: no display (set DISPLAY, or use --headless)\n");
    return 1;
  }
  if (headless) desk::HeadlessSetIdleHook(HeadlessIdle, nullptr);
  // The tables must be registered before the window is created, because creation loads the class
  // menu by id. They come after Init, since a shut-down clears them.
  desk::ResourceAddMenu(MENU_DEMO, kMenu, static_cast<int>(std::size(kMenu)));
  desk::ResourceAddAccelerators(ACCEL_DEMO, kAccel, 1);
  desk::ResourceAddDialog(DLG_ABOUT, &kAbout);
  desk::WindowClass wc;
  wc.style = CS_BYTEALIGNWINDOW;
  wc.windowProc = DemoProc;
  wc.instance = desk::GetInstance();
  wc.cursor = desk::LoadCursor(IDC_ARROW);
  wc.background = desk::GetStockObject(LTGRAY_BRUSH);
  wc.menuId = MENU_DEMO;
  wc.className = "DemoClass";
  desk::RegisterClass(&wc);
  desk::Window w = desk::CreateWindow("DemoClass", "Desktop demo", WS_OVERLAPPEDWINDOW, 40, 40, 400, 420,
                                      nullptr, nullptr, desk::GetInstance(), nullptr);
  if (!w) {
    std::fprintf(stderr, "desktop-demo: cannot create the window\n");
    desk::Shutdown();
    return 1;
  }
  desk::ShowWindow(w, SW_SHOWNORMAL);
  desk::UpdateWindow(w);
  desk::Accel accel = desk::LoadAccelerators(desk::GetInstance(), ACCEL_DEMO);
  desk::Msg msg;
  // The test is > 0 because GetMessage gives 0 for a quit and -1 on failure; both must end the
  // loop.
  while (desk::GetMessage(&msg, nullptr, 0, 0) > 0) {
    // A key used as an accelerator stops here, so it is not also delivered to the window as a key
    // press or character.
    if (desk::TranslateAccelerator(w, accel, &msg)) continue;
    desk::TranslateMessage(&msg);
    desk::DispatchMessage(&msg);
  }
  std::printf("desktop-demo: %d frames\n", gDemo.frame);
  desk::Shutdown();
  // msg is a local copy, so the quit message's exit code can still be read after Shutdown.
  return static_cast<int>(msg.wParam);
}
