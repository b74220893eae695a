// The status bar: two etched panes in the main window's bottom band, the
// left for prompts and the right for the current scene's path. Nothing is
// stored; every call draws straight on a device context of the window, so
// the next repaint resets the panes.
#include <cstring>

#include "platform/render3d/render3d.h"
#include "vxview/panels/toolbar.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/viewer_state.h"

namespace {

constexpr desk::ColorRef kWhite = desk::RGB(255, 255, 255);
constexpr desk::ColorRef kGrey = desk::RGB(128, 128, 128);

// Two connected lines from the current position with a one-pixel pen.
void Polyline(desk::DC dc, desk::ColorRef colour, int x0, int y0, int x1, int y1, int x2, int y2) {
  desk::Pen pen = desk::CreatePen(PS_SOLID, 1, colour);
  desk::GdiObject previous = desk::SelectObject(dc, pen);
  desk::MoveTo(dc, x0, y0);
  desk::LineTo(dc, x1, y1);
  desk::LineTo(dc, x2, y2);
  desk::SelectObject(dc, previous);
  desk::DeleteObject(pen);
}

}  // namespace

void DrawEtchedFrame(desk::DC dc, bool raised, int left, int top, int right, int bottom) {
  Polyline(dc, raised ? kWhite : kGrey, left, bottom, left, top, right, top);
  Polyline(dc, raised ? kGrey : kWhite, right, top, right, bottom, left, bottom);
}

bool StatusPaneRect(bool rightPane, desk::Rect* text) {
  if (gViewer.camera == nullptr) return false;
  int x = 0, y = 0, w = 0, h = 0;
  r3d::CameraGetViewport(gViewer.camera, &x, &y, &w, &h);
  const int split = 2 * w / 5;
  text->top = h + 28;
  text->bottom = h + 44;
  text->left = rightPane ? split + 2 : 2;
  text->right = rightPane ? w - 2 : split - 3;
  return true;
}

void DrawStatusPane(desk::Window window, bool rightPane, const char* text) {
  if (window == nullptr || desk::IsIconic(window)) return;
  // The panes are measured from the camera viewport; without a camera there
  // is no band to draw in yet.
  desk::Rect r;
  if (!StatusPaneRect(rightPane, &r)) return;
  desk::DC dc = desk::GetDC(window);
  if (dc == nullptr) return;
  desk::GdiObject previousBrush = desk::SelectObject(dc, desk::GetStockObject(LTGRAY_BRUSH));
  desk::Rectangle(dc, r.left - 2, r.top - 2, r.right + 3, r.bottom + 3);
  desk::SelectObject(dc, previousBrush);
  DrawEtchedFrame(dc, true, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
  DrawEtchedFrame(dc, false, r.left, r.top, r.right, r.bottom);

  desk::SetBkMode(dc, TRANSPARENT);
  desk::SetTextColor(dc, desk::RGB(0, 0, 0));
  desk::LogFont logFont;
  logFont.height = 12;
  logFont.charSet = DEFAULT_CHARSET;
  desk::LoadStringRes(IDS_STATUS_FONT, logFont.faceName, sizeof logFont.faceName);
  desk::Font font = desk::CreateFontIndirect(&logFont);
  desk::GdiObject previousFont = font ? desk::SelectObject(dc, font) : nullptr;
  const char* shown = text ? text : "";
  const int tx = rightPane ? r.left + 2 : r.left + 4;
  const int ty = rightPane ? r.top + 1 : r.top + 3;
  desk::ExtTextOut(dc, tx, ty, ETO_CLIPPED, &r, shown, static_cast<int>(std::strlen(shown)));
  if (font) {
    desk::SelectObject(dc, previousFont);
    desk::DeleteObject(font);
  }
  desk::ReleaseDC(window, dc);
}

void SetStatusPrompt(const char* text) { DrawStatusPane(toolbar.window, false, text); }

void ResetStatusBar() {
  DrawStatusPane(toolbar.window, false, "");
  DrawStatusPane(toolbar.window, true, gViewer.currentScenePath);
}
