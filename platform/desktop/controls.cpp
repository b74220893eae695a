// The dialog controls, drawn by this shared code into their dialog's
// framebuffer (so headless dumps show them) and driven by mouse and keys:
// push and default push buttons, automatic radio buttons, group boxes,
// static texts, icons and black frames, edits (typing, caret, select-all on
// Tab, EN_KILLFOCUS) and horizontal scroll bars (arrows, page areas, thumb).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/desktop/dialog_internal.h"

namespace desk {
namespace {

// These are framebuffer pixel values, not colour references. Text converts them with
// ColorFromPixel before handing them to the DC, and PaintEdit converts system colours the other
// way.
constexpr uint32_t kFace = 0xC0C0C0, kShadow = 0x808080, kLight = 0xFFFFFF, kDark = 0x000000;
constexpr uint32_t kTrack = 0xE0E0E0, kGreyText = 0x808080;

// Rectangles are half-open: right and bottom lie one past the last pixel drawn. Each shape ends up
// in Fill, so when ok is false the whole painter silently does nothing and callers need no checks
// of their own.
struct Painter {
  DcObj* dc = nullptr;
  Surface s;
  bool ok = false;
  void Fill(int l, int t, int r, int b, uint32_t p) {
    if (ok) FillSurfaceRect(s, l, t, r, b, p);
  }
  void HLine(int x0, int x1, int y, uint32_t p) { Fill(x0, y, x1, y + 1, p); }
  void VLine(int x, int y0, int y1, uint32_t p) { Fill(x, y0, x + 1, y1, p); }
  // The bottom and right lines are drawn last, so they own the shared corner pixels at bottom left
  // and top right.
  void Frame(int l, int t, int r, int b, uint32_t tl, uint32_t br) {
    HLine(l, r, t, tl);
    VLine(l, t, b, tl);
    HLine(l, r, b - 1, br);
    VLine(r - 1, t, b, br);
  }
  // Two nested one-pixel frames make the bevel, so it uses two pixels on each side. The interior
  // is left alone, and callers must fill it first.
  void Raised(int l, int t, int r, int b) {
    Frame(l, t, r, b, kLight, kDark);
    Frame(l + 1, t + 1, r - 1, b - 1, kFace, kShadow);
  }
  void Sunken(int l, int t, int r, int b) {
    Frame(l, t, r, b, kShadow, kLight);
    Frame(l + 1, t + 1, r - 1, b - 1, kDark, kFace);
  }
  // Sets every second pixel, counting from l along the horizontal edges and from t along the
  // vertical ones.
  void Dotted(int l, int t, int r, int b) {
    for (int x = l; x < r; x += 2) {
      Fill(x, t, x + 1, t + 1, kDark);
      Fill(x, b - 1, x + 1, b, kDark);
    }
    for (int y = t; y < b; y += 2) {
      Fill(l, y, l + 1, y + 1, kDark);
      Fill(r - 1, y, r, y + 1, kDark);
    }
  }
};

// Draws through the DC rather than the Painter, so Painter::ok does not gate it. The rectangle is
// taken by value because DrawText gets a pointer to it, which keeps any change away from the
// caller.
void Text(DcObj* dc, const std::string& text, Rect r, uint32_t format, uint32_t colour) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorFromPixel(colour));
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
}

int TextHeight(DcObj* dc) {
  int a, d;
  FontMetrics(dc, &a, &d);
  return a + d;
}

void PaintButton(WindowObj* w, DcObj* dc, Painter& p) {
  ControlRec* c = w->control.get();
  int W = w->clientW, H = w->clientH;
  bool enabled = IsEffectivelyEnabled(w);
  bool focus = State().focus == w;
  uint32_t textColour = enabled ? kDark : kGreyText;
  switch (c->type) {
    case BS_GROUPBOX: {
      int th = TextHeight(dc);
      // The frame's top edge runs through the middle of the title line: with a text height of 13
      // it sits at y = 6.
      int top = th / 2;
      p.Frame(0, top, W, H, kShadow, kLight);
      // The same frame one pixel further in with the colours swapped turns the outline into an
      // etched groove. The inside is not filled, so whatever is already drawn there stays.
      p.Frame(1, top + 1, W - 1, H - 1, kLight, kShadow);
      if (!w->title.empty()) {
        int tw = MeasureText(dc, w->title.c_str(), static_cast<int>(w->title.size()), true);
        // Cuts a gap in the groove for the title. Text starts at 8, so the gap from 6 to tw + 10
        // leaves two pixels free on either side, limited to the control's width.
        p.Fill(6, 0, std::min(W, 6 + tw + 4), th, kFace);
        Text(dc, w->title, Rect{8, 0, W, th}, DT_LEFT | DT_SINGLELINE, textColour);
      }
      return;
    }
    case BS_AUTORADIOBUTTON: {
      p.Fill(0, 0, W, H, kFace);
      int d = 12, y0 = (H - d) / 2;
      // A circle from horizontal spans.
      for (int j = 0; j < d; ++j) {
        // dy is the distance from the row's centre to the circle's centre, and half is the
        // half-width of the circle there. For row 0, dy = -5.5 and half is about 2.4, giving the
        // span 4 to 8; row 5 gives the full 0 to 12.
        double dy = j + 0.5 - d / 2.0;
        double half = std::sqrt(std::max(0.0, (d / 2.0) * (d / 2.0) - dy * dy));
        int x0 = static_cast<int>(d / 2.0 - half + 0.5), x1 = static_cast<int>(d / 2.0 + half + 0.5);
        // The full span is drawn in the edge colour, then all but its end pixels are covered with
        // the interior. Dark upper rows and light lower rows make the circle look sunken.
        p.HLine(x0, x1, y0 + j, j < d / 2 ? kShadow : kLight);
        if (x1 - x0 > 2) p.HLine(x0 + 1, x1 - 1, y0 + j, enabled ? kLight : kFace);
      }
      if (c->checked) p.Fill(4, y0 + 4, 8, y0 + 8, kDark);
      Rect tr{16, 0, W, H};
      Text(dc, w->title, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, textColour);
      // The focus rectangle hugs the measured label instead of the whole control, and is clamped
      // so that a long title or a low control keeps it inside the client area.
      if (focus) {
        int tw = MeasureText(dc, w->title.c_str(), static_cast<int>(w->title.size()), true);
        int th = TextHeight(dc);
        int ty = (H - th) / 2;
        p.Dotted(15, std::max(0, ty - 1), std::min(W, 16 + tw + 2), std::min(H, ty + th + 1));
      }
      return;
    }
    case BS_OWNERDRAW: {
      // The parent does all the drawing here. The structure lives on this stack frame and the DC
      // is released by Paint afterwards, so the handler must be done with both before it returns.
      DrawItemStruct dis;
      dis.ctlType = ODT_BUTTON;
      dis.ctlId = w->id;
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState =
          (enabled ? 0 : ODS_DISABLED) | (c->pressed ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0);
      dis.item = w;
      dis.dc = dc;
      dis.rcItem = Rect{0, 0, W, H};
      if (w->parent)
        SendMessage(w->parent, WM_DRAWITEM, static_cast<uintptr_t>(w->id), reinterpret_cast<intptr_t>(&dis));
      return;
    }
    // Any type without its own case is painted as a push button.
    default: {
      bool isDefault = c->type == BS_DEFPUSHBUTTON;
      p.Fill(0, 0, W, H, kFace);
      int l = 0, t = 0, r = W, b = H;
      // The default button spends its outermost pixel on a black border, so the bevel, text and
      // focus rectangle all work from the reduced l, t, r, b.
      if (isDefault) {
        p.Frame(0, 0, W, H, kDark, kDark);
        l = 1, t = 1, r = W - 1, b = H - 1;
      }
      if (c->pressed) {
        p.Frame(l, t, r, b, kDark, kDark);
        p.Frame(l + 1, t + 1, r - 1, b - 1, kShadow, kFace);
      } else {
        p.Raised(l, t, r, b);
      }
      // Shifting the label one pixel right and down makes it move with the pressed face.
      int off = c->pressed ? 1 : 0;
      Text(dc, w->title, Rect{l + 2 + off, t + 2 + off, r - 2 + off, b - 2 + off},
           DT_CENTER | DT_VCENTER | DT_SINGLELINE, textColour);
      if (focus) p.Dotted(l + 4, t + 4, r - 4, b - 4);
      return;
    }
  }
}

void PaintStatic(WindowObj* w, DcObj* dc, Painter& p) {
  ControlRec* c = w->control.get();
  int W = w->clientW, H = w->clientH;
  switch (c->type) {
    case SS_BLACKFRAME: p.Frame(0, 0, W, H, kDark, kDark); return;
    case SS_ICON: {
      p.Fill(0, 0, W, H, kFace);
      Icon icon = LoadIcon(nullptr, c->iconId);
      if (icon) DrawIcon(dc, 0, 0, icon);
      return;
    }
    default: {
      p.Fill(0, 0, W, H, kFace);
      // Types other than centre and right, including unrecognised ones, come out as left-aligned
      // wrapped text.
      uint32_t f = DT_WORDBREAK;
      if (c->type == SS_CENTER)
        f |= DT_CENTER;
      else if (c->type == SS_RIGHT)
        f |= DT_RIGHT;
      Text(dc, w->title, Rect{0, 0, W, H}, f, IsEffectivelyEnabled(w) ? kDark : kGreyText);
      return;
    }
  }
}

void PaintEdit(WindowObj* w, DcObj* dc, Painter& p) {
  ControlRec* c = w->control.get();
  int W = w->clientW, H = w->clientH;
  bool enabled = IsEffectivelyEnabled(w);
  p.Fill(0, 0, W, H, enabled ? kLight : kFace);
  p.Sunken(0, 0, W, H);
  int th = TextHeight(dc);
  int ty = std::max(2, (H - th) / 2);
  int innerL = 3, innerR = W - 3;
  int len = static_cast<int>(w->title.size());
  // The caret is stored apart from the title, so it is limited to the current length before it is
  // used as a character count for measuring.
  int caret = std::clamp(c->caret, 0, len);
  int caretX = MeasureText(dc, w->title.c_str(), caret, false);
  // Text shifts left only once the caret would pass the inner right edge. With W = 100 the inner
  // width is 94; a caretX of 120 gives scroll = 27, which puts the caret at x = 96, the last inner
  // column.
  int scroll = std::max(0, caretX - (innerR - innerL) + 1);
  Rect clip{2, 2, W - 2, H - 2};
  bool focus = State().focus == w;
  Surface& s = p.s;
  // DrawTextLine below writes to the surface directly, without Painter's check, so an unresolved
  // surface has to stop here.
  if (!p.ok) return;
  SetBkMode(dc, TRANSPARENT);
  if (focus && c->selectAll && len > 0) {
    int tw = MeasureText(dc, w->title.c_str(), len, false);
    // Clipping keeps the highlight of long or scrolled text off the sunken border.
    Rect sel = RectIntersect(Rect{innerL - scroll, ty, innerL - scroll + tw, ty + th}, clip);
    p.Fill(sel.left, sel.top, sel.right, sel.bottom, PixelFromColor(GetSysColor(COLOR_HIGHLIGHT)));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, enabled ? RGB(0, 0, 0) : RGB(128, 128, 128));
  }
  DrawTextLine(dc, s, innerL - scroll, ty, w->title.c_str(), len, &clip, false);
  // While everything is selected the highlight stands in for the caret.
  if (focus && !c->selectAll) {
    int x = innerL - scroll + caretX;
    if (x >= clip.left && x < clip.right) p.VLine(x, ty, std::min(ty + th, H - 2), kDark);
  }
}

// Scroll-bar geometry: arrow boxes of the bar's height at both ends, a square thumb between.
struct ScrollGeom {
  int arrow = 0;
  int thumbW = 0;
  // The track is the half-open span from trackL to trackR in client pixels, and thumbX is the
  // thumb's left edge within it.
  int trackL = 0;
  int trackR = 0;
  int thumbX = 0;
};

// Recomputed on each call, so painting, hit testing and dragging agree. Example: W = 200, H = 16
// gives 16-pixel arrows and thumb, a track from 16 to 184 and a travel of 152. Position 25 in a
// range of 0 to 100 moves the thumb by 38, to x = 54.
ScrollGeom Geometry(WindowObj* w) {
  ControlRec* c = w->control.get();
  ScrollGeom g;
  int W = w->clientW, H = w->clientH;
  // On a narrow bar the arrows share the width and the thumb vanishes: W = 20, H = 16 gives two
  // arrows of 10 and thumbW = 0.
  g.arrow = std::min(H, W / 2);
  g.thumbW = std::min(H, std::max(0, W - 2 * g.arrow));
  g.trackL = g.arrow;
  g.trackR = W - g.arrow;
  int travel = std::max(0, g.trackR - g.trackL - g.thumbW);
  // An empty range parks the thumb at the left end and avoids dividing by zero. The 64-bit product
  // keeps large ranges from overflowing.
  int range = c->scrollMax - c->scrollMin;
  g.thumbX =
      g.trackL + (range > 0
                      ? static_cast<int>(static_cast<long long>(c->scrollPos - c->scrollMin) * travel / range)
                      : 0);
  return g;
}

// The inverse of Geometry's thumb placement, rounded to the nearest position. With a travel of 152
// and a range of 0 to 100, thumbX = 54 gives (38 * 100 + 76) / 152 = 25.
int PosFromThumb(WindowObj* w, int thumbX) {
  ControlRec* c = w->control.get();
  ScrollGeom g = Geometry(w);
  // At least 1, because it is the divisor below even when the thumb has no room to move.
  int travel = std::max(1, g.trackR - g.trackL - g.thumbW);
  int range = c->scrollMax - c->scrollMin;
  // Dragging past either end of the track yields exactly scrollMin or scrollMax.
  int x = std::clamp(thumbX - g.trackL, 0, travel);
  return c->scrollMin + static_cast<int>((static_cast<long long>(x) * range + travel / 2) / travel);
}

void PaintScrollBar(WindowObj* w, DcObj*, Painter& p) {
  ControlRec* c = w->control.get();
  int W = w->clientW, H = w->clientH;
  ScrollGeom g = Geometry(w);
  p.Fill(0, 0, W, H, kTrack);
  bool enabled = IsEffectivelyEnabled(w);
  uint32_t glyph = enabled ? kDark : kGreyText;
  auto arrowBox = [&](int l, bool left, bool pressed) {
    p.Fill(l, 0, l + g.arrow, H, kFace);
    if (pressed)
      p.Frame(l, 0, l + g.arrow, H, kShadow, kShadow);
    else
      p.Raised(l, 0, l + g.arrow, H);
    int cx = l + g.arrow / 2 + (pressed ? 1 : 0), cy = H / 2 + (pressed ? 1 : 0);
    // Four columns of height 1, 3, 5 and 7 form the triangle, starting at the tip: the left arrow
    // widens to the right, the right arrow to the left.
    for (int k = 0; k < 4; ++k) {
      int x = left ? cx - 2 + k : cx + 1 - k;
      p.VLine(x, cy - k, cy + k + 1, glyph);
    }
  };
  arrowBox(0, true, c->scrollPart == static_cast<int>(SB_LINELEFT));
  arrowBox(W - g.arrow, false, c->scrollPart == static_cast<int>(SB_LINERIGHT));
  // The thumb is shown only when it can be used, that is, on an enabled bar with a non-empty
  // range.
  if (g.thumbW > 0 && enabled && c->scrollMax > c->scrollMin) {
    p.Fill(g.thumbX, 0, g.thumbX + g.thumbW, H, kFace);
    p.Raised(g.thumbX, 0, g.thumbX + g.thumbW, H);
  }
  if (State().focus == w && g.thumbW > 4) p.Dotted(g.thumbX + 2, 2, g.thumbX + g.thumbW - 2, H - 2);
}

void Paint(WindowObj* w) {
  PaintStruct ps;
  DcObj* dc = BeginPaint(w, &ps);
  // Without a DC nothing has begun, so EndPaint is skipped too.
  if (!dc) return;
  // The font must be selected before any painter runs, because text heights and widths are
  // measured with it.
  Font f = DialogFont(w);
  if (f) SelectObject(dc, f);
  Painter p;
  p.dc = dc;
  p.ok = ResolveSurface(dc, &p.s);
  switch (w->builtIn) {
    case BuiltIn::Button: PaintButton(w, dc, p); break;
    case BuiltIn::Static: PaintStatic(w, dc, p); break;
    case BuiltIn::Edit: PaintEdit(w, dc, p); break;
    case BuiltIn::ScrollBar: PaintScrollBar(w, dc, p); break;
    default: break;
  }
  EndPaint(w, &ps);
}

// SendMessage runs the parent's handler before returning, and that handler may change or destroy
// the control. EditKey and EditChar therefore notify as their last step.
void Notify(WindowObj* w, uint32_t code) {
  if (w->parent)
    SendMessage(w->parent, WM_COMMAND, MakeWParam(w->id, static_cast<int>(code)),
                reinterpret_cast<intptr_t>(w));
}

// The bar only asks. Nothing here writes scrollPos, so the thumb moves only when the receiver
// stores a new position. pos carries a value for thumb requests and is 0 for the others.
void SendScroll(WindowObj* w, uint32_t request, int pos) {
  if (w->parent)
    SendMessage(w->parent, WM_HSCROLL, MakeWParam(static_cast<int>(request), pos),
                reinterpret_cast<intptr_t>(w));
}

// Checks w and unchecks the rest of its group, which is defined by order in the dialog's control
// list. With A (group start), B, C, D (group start), clicking C walks back to A, updates A to C
// and stops at D.
void CheckRadio(WindowObj* w) {
  WindowObj* d = DialogOf(w);
  if (!d) return;
  auto& cs = d->dialog->controls;
  auto it = std::find(cs.begin(), cs.end(), w);
  if (it == cs.end()) return;
  auto start = it;
  while (start != cs.begin() && !(*start)->control->radioGroupStart) --start;
  for (auto j = start; j != cs.end(); ++j) {
    WindowObj* o = *j;
    if (o->builtIn != BuiltIn::Button || o->control->type != BS_AUTORADIOBUTTON) break;
    if (j != start && o->control->radioGroupStart) break;
    bool on = o == w;
    // Only buttons whose state really changes are repainted.
    if (o->control->checked != on) {
      o->control->checked = on;
      InvalidateInternal(o, nullptr, false);
    }
  }
}

void Click(WindowObj* w) {
  ControlRec* c = w->control.get();
  // The radio group is updated first, so the parent's BN_CLICKED handler already sees the new
  // selection.
  if (c->type == BS_AUTORADIOBUTTON) CheckRadio(w);
  Notify(w, BN_CLICKED);
}

// Handles the keys that belong to the dialog rather than to one control. True means the key is
// used up and the control must not process it as well.
bool CommonKeys(WindowObj* w, uintptr_t vk) {
  WindowObj* d = DialogOf(w);
  if (!d) return false;
  if (vk == VK_TAB) {
    DialogFocusNext(d, w, (State().keyState & MK_SHIFT) != 0);
    return true;
  }
  if (vk == VK_RETURN) {
    DialogPressDefault(d, w);
    return true;
  }
  if (vk == VK_ESCAPE) {
    DialogCancel(d);
    return true;
  }
  return false;
}

void EditKey(WindowObj* w, uintptr_t vk) {
  ControlRec* c = w->control.get();
  std::string& t = w->title;
  // This is the length before any edit; the delete case relies on it after the text has been
  // cleared.
  int len = static_cast<int>(t.size());
  c->caret = std::clamp(c->caret, 0, len);
  bool changed = false;
  switch (vk) {
    case VK_LEFT:
      // With everything selected, an arrow key collapses the selection to its left or right end
      // instead of moving by one character.
      if (c->selectAll)
        c->caret = 0;
      else if (c->caret > 0)
        --c->caret;
      c->selectAll = false;
      break;
    case VK_RIGHT:
      if (c->selectAll)
        c->caret = len;
      else if (c->caret < len)
        ++c->caret;
      c->selectAll = false;
      break;
    case VK_HOME:
      c->caret = 0;
      c->selectAll = false;
      break;
    case VK_END:
      c->caret = len;
      c->selectAll = false;
      break;
    case VK_DELETE:
      if (c->selectAll) {
        t.clear();
        c->caret = 0;
        // Deleting from an already empty edit is no change, so no EN_CHANGE is sent.
        changed = len > 0;
      } else if (c->caret < len) {
        t.erase(static_cast<size_t>(c->caret), 1);
        changed = true;
      }
      c->selectAll = false;
      break;
    // Unhandled keys leave the selection alone and cause no repaint.
    default: return;
  }
  InvalidateInternal(w, nullptr, false);
  if (changed) Notify(w, EN_CHANGE);
}

void EditChar(WindowObj* w, uintptr_t ch) {
  ControlRec* c = w->control.get();
  std::string& t = w->title;
  bool changed = false;
  if (ch == 8) {  // backspace
    if (c->selectAll) {
      changed = !t.empty();
      t.clear();
      c->caret = 0;
    } else if (c->caret > 0) {
      t.erase(static_cast<size_t>(c->caret - 1), 1);
      --c->caret;
      changed = true;
    }
  } else if (ch >= 32 && ch != 127 && ch < 256) {
    // A typed character replaces the selected text.
    if (c->selectAll) {
      t.clear();
      c->caret = 0;
    }
    // Characters are stored as single bytes, so the caret is a byte index into the title.
    t.insert(t.begin() + std::clamp(c->caret, 0, static_cast<int>(t.size())), static_cast<char>(ch));
    ++c->caret;
    changed = true;
  } else {
    // Control characters such as Tab (9), Enter (13) and Escape (27) end here, leaving text and
    // selection untouched.
    return;
  }
  c->selectAll = false;
  InvalidateInternal(w, nullptr, false);
  if (changed) Notify(w, EN_CHANGE);
}

// Tests the arrows first, then the thumb, then the page areas on either side. With W = 200, H = 16
// and the thumb at 54 to 70, x = 10 is the left arrow, 30 pages left, 60 grabs the thumb and 100
// pages right.
void ScrollPress(WindowObj* w, int x) {
  ControlRec* c = w->control.get();
  ScrollGeom g = Geometry(w);
  SetCapture(w);
  c->tracking = true;
  if (x < g.arrow)
    c->scrollPart = SB_LINELEFT;
  else if (x >= w->clientW - g.arrow)
    c->scrollPart = SB_LINERIGHT;
  else if (x >= g.thumbX && x < g.thumbX + g.thumbW && c->scrollMax > c->scrollMin) {
    c->scrollPart = SB_THUMBTRACK;
    // Remembers where the thumb was grabbed, so it does not jump under the pointer: pressing at 60
    // with the thumb at 54 stores 6. No scroll request goes out until the mouse moves or is
    // released.
    c->dragOffset = x - g.thumbX;
    InvalidateInternal(w, nullptr, false);
    return;
  } else if (x < g.thumbX)
    c->scrollPart = SB_PAGELEFT;
  else
    c->scrollPart = SB_PAGERIGHT;
  InvalidateInternal(w, nullptr, false);
  SendScroll(w, static_cast<uint32_t>(c->scrollPart), 0);
}

}  // namespace

// Reads builtIn, style and title, so these must be set beforehand. An edit starts with its caret
// behind the initial text.
void ControlCreated(WindowObj* w) {
  w->control = std::make_unique<ControlRec>();
  ControlRec* c = w->control.get();
  if (w->builtIn == BuiltIn::Button) c->type = w->style & BS_TYPEMASK;
  if (w->builtIn == BuiltIn::Static) c->type = w->style & SS_TYPEMASK;
  if (w->builtIn == BuiltIn::Edit) c->caret = static_cast<int>(w->title.size());
}

intptr_t ControlWindowProc(Window w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ControlRec* c = w->control.get();
  // Messages that arrive before ControlCreated has attached a record get default handling.
  if (!c) return DefWindowProc(w, message, wParam, lParam);
  // Decoded for every message, but x, y and inside mean something only in the mouse cases.
  int x = GetXParam(lParam), y = GetYParam(lParam);
  bool inside = x >= 0 && y >= 0 && x < w->clientW && y < w->clientH;
  switch (message) {
    case WM_PAINT: Paint(w); return 0;
    // Reports the background as handled without drawing; the painters fill what they need
    // themselves.
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT:
      if (w->builtIn == BuiltIn::Edit) {
        // The new text is taken from w->title, not from lParam, so the title must already be
        // updated when this message arrives.
        c->caret = static_cast<int>(w->title.size());
        c->selectAll = false;
        Notify(w, EN_CHANGE);
      }
      InvalidateInternal(w, nullptr, false);
      return 1;
    case WM_SETFOCUS:
      InvalidateInternal(w, nullptr, false);
      if (w->builtIn == BuiltIn::Edit) Notify(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Dropped before the repaint, so select-all does not reappear when focus comes back by other
      // means.
      if (w->builtIn == BuiltIn::Edit) c->selectAll = false;
      InvalidateInternal(w, nullptr, false);
      if (w->builtIn == BuiltIn::Edit) Notify(w, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE: InvalidateInternal(w, nullptr, false); return 0;
    case WM_LBUTTONDOWN:
      if (!IsEffectivelyEnabled(w)) return 0;
      if (w->builtIn == BuiltIn::Button && c->type != BS_GROUPBOX) {
        c->pressed = true;
        // tracking marks a press that began on this control; mouse moves and releases without it
        // are ignored.
        c->tracking = true;
        SetCapture(w);
        // Owner-drawn buttons work by mouse without taking the focus from another control.
        if (c->type != BS_OWNERDRAW) SetFocus(w);
        InvalidateInternal(w, nullptr, false);
      } else if (w->builtIn == BuiltIn::Edit) {
        SetFocus(w);
        c->selectAll = false;
        // A click puts the caret at the end of the text, whatever its x position.
        c->caret = static_cast<int>(w->title.size());
        InvalidateInternal(w, nullptr, false);
      } else if (w->builtIn == BuiltIn::ScrollBar) {
        ScrollPress(w, x);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (!c->tracking) return 0;
      if (w->builtIn == BuiltIn::Button) {
        // The button pops up when the pointer is dragged off and goes down again when it returns,
        // with a repaint only on a change.
        if (c->pressed != inside) {
          c->pressed = inside;
          InvalidateInternal(w, nullptr, false);
        }
      } else if (w->builtIn == BuiltIn::ScrollBar && c->scrollPart == static_cast<int>(SB_THUMBTRACK)) {
        int pos = PosFromThumb(w, x - c->dragOffset);
        SendScroll(w, SB_THUMBTRACK, pos);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!c->tracking) return 0;
      c->tracking = false;
      if (GetCapture() == w) ReleaseCapture();
      if (w->builtIn == BuiltIn::Button) {
        // Releasing outside the button cancels the click.
        bool fire = c->pressed && inside;
        c->pressed = false;
        InvalidateInternal(w, nullptr, false);
        // Comes last, after capture, state and repaint are settled, because the click handler may
        // close the dialog and destroy w.
        if (fire) Click(w);
      } else if (w->builtIn == BuiltIn::ScrollBar) {
        // Saved because scrollPart is reset before the final messages go out.
        int part = c->scrollPart;
        c->scrollPart = -1;
        InvalidateInternal(w, nullptr, false);
        if (part == static_cast<int>(SB_THUMBTRACK))
          SendScroll(w, SB_THUMBPOSITION, PosFromThumb(w, x - c->dragOffset));
        // The handler of the preceding thumb message may have destroyed the bar, so it is checked
        // before being used again.
        if (IsLiveWindow(w)) SendScroll(w, SB_ENDSCROLL, 0);
      }
      return 0;
    case WM_KEYDOWN:
      // Dialog keys go first, so Tab, Enter and Escape do not reach the control inside a dialog.
      if (CommonKeys(w, wParam)) return 0;
      if (w->builtIn == BuiltIn::Button && wParam == VK_SPACE && IsEffectivelyEnabled(w))
        Click(w);
      else if (w->builtIn == BuiltIn::Edit)
        EditKey(w, wParam);
      else if (w->builtIn == BuiltIn::ScrollBar) {
        // -1 means the key has no scroll request. Zero cannot serve, because SB_LINELEFT is 0,
        // hence the >= 0 test below.
        int req = -1;
        switch (wParam) {
          case VK_LEFT: req = SB_LINELEFT; break;
          case VK_RIGHT: req = SB_LINERIGHT; break;
          case VK_PRIOR: req = SB_PAGELEFT; break;
          case VK_NEXT: req = SB_PAGERIGHT; break;
          case VK_HOME: req = SB_LEFT; break;
          case VK_END: req = SB_RIGHT; break;
          default: break;
        }
        if (req >= 0) {
          SendScroll(w, static_cast<uint32_t>(req), 0);
          // Ends each key's request as a mouse release would, provided the first handler left the
          // bar alive.
          if (IsLiveWindow(w)) SendScroll(w, SB_ENDSCROLL, 0);
        }
      }
      return 0;
    case WM_CHAR:
      if (w->builtIn == BuiltIn::Edit && IsEffectivelyEnabled(w)) EditChar(w, wParam);
      return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace desk
