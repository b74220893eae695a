// Tool-tips: one popup window of the layer's own class, a pale box with a
// dark frame and one line of text in the dialog font, placed at a point of
// its owner's client area and shown without taking the keyboard. Callers
// decide when (after a hover, hidden on leave or press); the layer only
// shows and hides it, so both backends draw the same pixels.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/desktop/core.h"

namespace desk {
namespace {

constexpr const char* kTipClass = "VxToolTip";
constexpr int kPadX = 4, kPadY = 2;
constexpr ColorRef kBack = RGB(255, 255, 225), kFrame = RGB(64, 64, 64), kText = RGB(0, 0, 0);

struct ToolTipState {
  Window window = nullptr;
  std::string text;
};
ToolTipState gTip;

intptr_t TipProc(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_PAINT: {
      PaintStruct ps;
      DC dc = BeginPaint(window, &ps);
      Rect r = GetClientRect(window);
      Brush back = CreateSolidBrush(kBack);
      FillRect(dc, &r, back);
      DeleteObject(back);
      Pen pen = CreatePen(PS_SOLID, 1, kFrame);
      GdiObject oldPen = SelectObject(dc, pen);
      GdiObject oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
      GdiObject oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, kText);
      Rect t{r.left + kPadX, r.top + kPadY, r.right - kPadX, r.bottom - kPadY};
      DrawText(dc, gTip.text.c_str(), int(gTip.text.size()), &t, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, oldFont);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
      if (gTip.window == window) gTip.window = nullptr;
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

bool ShowToolTip(Window owner, int x, int y, const char* text) {
  HideToolTip();
  if (!IsLiveWindow(owner) || !text) return false;
  WindowClass wc;  // refused (and harmless) once registered since the layer's start
  wc.windowProc = TipProc;
  wc.className = kTipClass;
  RegisterClass(&wc);
  gTip.text = text;
  // The box fits its text in the dialog font.
  DC screen = GetDC(nullptr);
  GdiObject old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
  Size size{};
  GetTextExtentPoint(screen, text, int(std::strlen(text)), &size);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  WindowObj* top = TopLevelOf(owner);
  Point o = ScreenClientOrigin(top);
  Point c = ClientOriginInTop(owner);
  Window tip = CreateWindowEx(WS_EX_TOOLWINDOW, kTipClass, "", WS_POPUP, o.x + c.x + x, o.y + c.y + y,
                              size.cx + 2 * kPadX, size.cy + 2 * kPadY, top, nullptr, nullptr, nullptr);
  if (!tip) return false;
  gTip.window = tip;
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  UpdateWindow(tip);
  return true;
}

void HideToolTip() {
  if (gTip.window && IsLiveWindow(gTip.window)) DestroyWindow(gTip.window);
  gTip.window = nullptr;
}

Window ToolTipWindow() { return gTip.window && IsLiveWindow(gTip.window) ? gTip.window : nullptr; }

}  // namespace desk
