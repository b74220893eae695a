// Dialogs from templates: dialog units to pixels, creation of the dialog and
// its controls, WM_INITDIALOG, the modal loop (owner disabled until
// EndDialog), modeless dialogs run by the main loop, keyboard navigation
// (Tab, Enter for the default button, Escape for IDCANCEL) and the item
// calls (texts, numbers, radio buttons, scroll bars).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/automation.h"
#include "platform/desktop/dialog_internal.h"

namespace desk {
namespace {

// Integer division drops the fraction, so with a base of 6 a width of 50 units gives 50 * 6 / 4 =
// 75 pixels. Without a record the base of an 8 point font is used, 6 by 13.
int DuX(const DialogRec* d, int v) { return v * (d ? d->baseX : 6) / 4; }
int DuY(const DialogRec* d, int v) { return v * (d ? d->baseY : 13) / 8; }

const char* ControlClassName(ControlKind k) {
  switch (k) {
    case ControlKind::Button: return "button";
    case ControlKind::Static: return "static";
    case ControlKind::Edit: return "edit";
    case ControlKind::ScrollBar: return "scrollbar";
  }
  return "static";
}

// These bits are ORed into the template's style, so a template can add to them but not take them
// away. Buttons of other types, such as group boxes, become tab stops only if the template says
// so.
uint32_t DefaultStyle(const DialogItemTemplate& it) {
  switch (it.kind) {
    case ControlKind::Button: {
      uint32_t t = it.style & BS_TYPEMASK;
      if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_AUTORADIOBUTTON) return WS_TABSTOP;
      return 0;
    }
    case ControlKind::Edit: return WS_TABSTOP | WS_BORDER;
    default: return 0;
  }
}

// Owner-drawn buttons and group boxes are refused even if their template sets WS_TABSTOP. The
// control record is read only for buttons.
bool IsTabStop(WindowObj* c) {
  return c->visible && IsEffectivelyEnabled(c) && (c->style & WS_TABSTOP) &&
         !(c->builtIn == BuiltIn::Button &&
           (c->control->type == BS_OWNERDRAW || c->control->type == BS_GROUPBOX));
}

bool IsPush(WindowObj* c) {
  return c && c->builtIn == BuiltIn::Button && c->control &&
         (c->control->type == BS_PUSHBUTTON || c->control->type == BS_DEFPUSHBUTTON);
}

// Builds the hidden dialog and its controls, then runs WM_INITDIALOG; showing it is left to the
// callers. The result is null for an unknown template, a missing procedure or a failed window, and
// also when the procedure destroys the dialog during WM_INITDIALOG.
WindowObj* CreateDialogInternal(int templateId, Window owner, DialogProc proc, intptr_t param, bool modal) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t || !proc) return nullptr;
  auto rec = std::make_unique<DialogRec>();
  rec->proc = proc;
  rec->param = param;
  rec->modal = modal;
  int fs = t->fontSize > 0 ? t->fontSize : 8;
  // Scales the 6 by 13 base of an 8 point font, the added 4 rounding to nearest: 10 points give 64
  // / 8 = 8 and 134 / 8 = 16.
  rec->baseX = (6 * fs + 4) / 8;
  rec->baseY = (13 * fs + 4) / 8;
  int cw = DuX(rec.get(), t->cx), ch = DuY(rec.get(), t->cy);
  // WS_VISIBLE is taken out so that nothing appears before the controls exist and WM_INITDIALOG
  // has run. CreateDialogParam looks at the template again for that bit.
  uint32_t style = (t->style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
  bool caption = (style & WS_CAPTION) == WS_CAPTION;
  // The template gives the size of the client area, so a captioned dialog grows by the frame on
  // both sides and by the caption.
  int ow = cw + (caption ? 2 * FRAME_WIDTH : 0);
  int oh = ch + (caption ? 2 * FRAME_WIDTH + CAPTION_HEIGHT : 0);
  int x = DuX(rec.get(), t->x), y = DuY(rec.get(), t->y);
  WindowObj* ownerTop = IsLiveWindow(owner) ? TopLevelOf(owner) : nullptr;
  // Centring is on the screen, not on the owner, and the template's position is then ignored.
  if (t->style & DS_CENTER) {
    x = (State().screenW - ow) / 2;
    y = (State().screenH - oh) / 2;
  } else if (ownerTop) {
    Rect r = GetWindowRect(ownerTop);
    // Template positions count from the owner's client area, so its frame, caption and menu bar
    // are skipped. An owner that isn't a popup counts as captioned even without the style.
    bool oc = (ownerTop->style & WS_CAPTION) == WS_CAPTION || !(ownerTop->style & WS_POPUP);
    x += r.left + (oc ? FRAME_WIDTH : 0);
    y += r.top + (oc ? FRAME_WIDTH + CAPTION_HEIGHT + (ownerTop->menu ? MENU_BAR_HEIGHT : 0) : 0);
  }
  WindowObj* dlg = CreateWindowEx(0, "#dialog", t->caption ? t->caption : "", style, x, y, ow, oh, ownerTop,
                                  nullptr, GetInstance(), nullptr);
  if (!dlg) return nullptr;
  // The record is about to move into the window, so a plain pointer to it is kept for the rest of
  // the setup.
  DialogRec* d = rec.get();
  // Attached only after CreateWindowEx has returned: messages during creation find no record in
  // DialogWindowProc and so can't reach the dialog procedure too early.
  dlg->dialog = std::move(rec);
  // Points become pixels at 96 dots per inch, rounded: 8 points give (768 + 36) / 72 = 11, passed
  // as -11.
  d->font = CreateFont(-((fs * 96 + 36) / 72), t->fontFace ? t->fontFace : "MS Sans Serif");
  bool prevRadio = false;
  for (int i = 0; i < t->itemCount; ++i) {
    const DialogItemTemplate& it = t->items[i];
    // Size and position are converted separately, so two controls of equal template size are
    // equally large in pixels wherever they stand.
    Rect r{DuX(d, it.x), DuY(d, it.y), DuX(d, it.x) + DuX(d, it.cx), DuY(d, it.y) + DuY(d, it.cy)};
    uint32_t cs = DefaultStyle(it) | it.style | WS_CHILD | WS_VISIBLE;
    WindowObj* c =
        CreateWindowEx(0, ControlClassName(it.kind), it.text ? it.text : "", cs, r.left, r.top,
                       std::max(1, r.right - r.left), std::max(1, r.bottom - r.top), dlg,
                       reinterpret_cast<Menu>(static_cast<intptr_t>(it.id)), GetInstance(), nullptr);
    // A control that could not be created is left out of the list, so keyboard navigation never
    // meets a null entry.
    if (!c) continue;
    c->control->iconId = it.iconId;
    bool radio = it.kind == ControlKind::Button && (it.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
    // A group starts at a radio button that follows something else or carries WS_GROUP. Static,
    // radio, radio, radio with WS_GROUP gives false, true, false, true. DialogFocusNext relies on
    // these marks.
    c->control->radioGroupStart = radio && (!prevRadio || (it.style & WS_GROUP));
    prevRadio = radio;
    // The first default push button in template order wins; -1 means none has been found yet.
    if (it.kind == ControlKind::Button && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && d->defId == -1)
      d->defId = it.id;
    d->controls.push_back(c);
  }
  WindowObj* first = nullptr;
  for (WindowObj* c : d->controls)
    if (IsTabStop(c)) {
      first = c;
      break;
    }
  // The procedure is called directly, with the first tab stop in wParam. As in Win32, non-zero
  // asks for the focus to be set here and zero means the procedure has dealt with it.
  intptr_t setFocus = d->proc(dlg, WM_INITDIALOG, reinterpret_cast<uintptr_t>(first), param);
  // The procedure may have destroyed the dialog, so both dlg and first are checked again before
  // they are used.
  if (!IsLiveWindow(dlg)) return nullptr;
  if (setFocus && first && IsLiveWindow(first)) {
    SetFocus(first);
    if (first->builtIn == BuiltIn::Edit) first->control->selectAll = true;
  } else if (setFocus && !first) {
    SetFocus(dlg);
  }
  return dlg;
}

}  // namespace

// Climbs from a control to its dialog and stops at the first window that isn't a child, so a
// search never passes from a dialog to its owner.
WindowObj* DialogOf(WindowObj* w) {
  while (w && !w->dialog) w = w->child ? w->parent : nullptr;
  return w;
}

Font DialogFont(WindowObj* dialog) {
  WindowObj* d = DialogOf(dialog);
  return d && d->dialog ? d->dialog->font : nullptr;
}

// Serves dialogs and controls alike, since resetting an absent record does nothing. The font goes
// first because its handle is held only in the dialog record.
void FreeDialogData(WindowObj* w) {
  if (w->dialog && w->dialog->font) DeleteObject(w->dialog->font);
  w->dialog.reset();
  w->control.reset();
}

// All four values are mapped as edges, not as a width and height. A window outside a dialog gets
// the 6 by 13 base.
Rect MapDialogRect(Window dialog, Rect rect) {
  WindowObj* d = DialogOf(IsLiveWindow(dialog) ? dialog : nullptr);
  DialogRec* rec = d ? d->dialog.get() : nullptr;
  return Rect{DuX(rec, rect.left), DuY(rec, rect.top), DuX(rec, rect.right), DuY(rec, rect.bottom)};
}

// The dialog procedure sees each message first. A non-zero answer settles it; zero lets the
// defaults below run.
intptr_t DialogWindowProc(Window w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  DialogRec* d = w->dialog.get();
  // With no record, WM_CLOSE is swallowed and everything else gets the ordinary window handling.
  if (!d) return message == WM_CLOSE ? 0 : DefWindowProc(w, message, wParam, lParam);
  if (message == WM_PAINT) {
    // The background is erased before the procedure paints, and the flag is cleared so that a
    // later BeginPaint doesn't erase a second time.
    Rect inval = w->invalidRect;
    if (w->invalid && w->erase) {
      EraseBackground(w, inval);
      w->erase = false;
    }
    intptr_t r = d->proc(w, WM_PAINT, wParam, lParam);
    // Zero means the procedure did not paint. The window is validated for it, or the same WM_PAINT
    // would keep coming back.
    if (!r && IsLiveWindow(w)) ValidateRect(w, nullptr);
    return 0;
  }
  intptr_t r = d->proc(w, message, wParam, lParam);
  // The procedure may have destroyed the window, and the defaults must not touch it then.
  if (!IsLiveWindow(w)) return r;
  if (r) return r;
  switch (message) {
    case WM_CLOSE:
      // Closing acts as Cancel. The command is posted, not sent, so the procedure gets it only
      // after WM_CLOSE has been handled. lParam is null when the dialog has no such control.
      PostMessage(w, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<intptr_t>(GetDlgItem(w, IDCANCEL)));
      return 0;
    case WM_KEYDOWN:
      // These are keys that reach the dialog window itself, so no control is passed on: Enter goes
      // straight to the default button and Tab starts from an end of the list.
      if (wParam == VK_RETURN)
        DialogPressDefault(w, nullptr);
      else if (wParam == VK_ESCAPE)
        DialogCancel(w);
      else if (wParam == VK_TAB)
        DialogFocusNext(w, nullptr, (State().keyState & MK_SHIFT) != 0);
      return 0;
    // Zero is the final answer for these messages; they don't go on to DefWindowProc.
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_DRAWITEM: return 0;
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

// Moves the focus to the next tab stop in template order, wrapping round. If there is none, the
// focus stays where it is.
void DialogFocusNext(WindowObj* dialog, WindowObj* from, bool backwards) {
  WindowObj* d = DialogOf(dialog);
  if (!d) return;
  auto& cs = d->dialog->controls;
  if (cs.empty()) return;
  int n = static_cast<int>(cs.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (cs[static_cast<size_t>(i)] == from) start = i;
  for (int k = 1; k <= n; ++k) {
    // Without a starting control the walk begins at the first entry, or at the last when going
    // backwards. Otherwise it wraps: with n = 5 and start = 0, one step back is (-1 % 5 + 5) % 5 =
    // 4. The starting control itself comes last, at k = n.
    int i = start < 0 ? (backwards ? n - k : k - 1) : ((start + (backwards ? -k : k)) % n + n) % n;
    WindowObj* c = cs[static_cast<size_t>(i)];
    if (!IsTabStop(c)) continue;
    // Only the checked button of a radio group is a stop.
    if (c->builtIn == BuiltIn::Button && c->control->type == BS_AUTORADIOBUTTON && !c->control->checked) {
      bool anyChecked = false;
      // Goes back to the start of the group, then forward until another group or another kind of
      // control begins. If no button of the group is checked, this one is accepted as the stop.
      int g = i;
      while (g > 0 && !cs[static_cast<size_t>(g)]->control->radioGroupStart) --g;
      for (int j = g; j < n; ++j) {
        WindowObj* o = cs[static_cast<size_t>(j)];
        if (o->builtIn != BuiltIn::Button || o->control->type != BS_AUTORADIOBUTTON) break;
        if (j > g && o->control->radioGroupStart) break;
        if (o->control->checked) anyChecked = true;
      }
      if (anyChecked) continue;
    }
    SetFocus(c);
    // The focus change can run window code, so the edit is checked again before its text is
    // selected and its caret put at the end.
    if (IsLiveWindow(c) && c->builtIn == BuiltIn::Edit) {
      c->control->selectAll = true;
      c->control->caret = static_cast<int>(c->title.size());
      InvalidateInternal(c, nullptr, false);
    }
    return;
  }
}

// Enter presses the focused push button if there is one, else the dialog's default button, else it
// reports IDOK with no control.
void DialogPressDefault(WindowObj* dialog, WindowObj* focus) {
  WindowObj* d = DialogOf(dialog);
  if (!d) return;
  int id = IDOK;
  WindowObj* ctrl = nullptr;
  if (IsPush(focus)) {
    ctrl = focus;
    id = focus->id;
  } else if (d->dialog->defId != -1) {
    id = d->dialog->defId;
    ctrl = GetDlgItem(d, id);
    // A disabled default button makes Enter do nothing, without falling back to IDOK.
    if (ctrl && !IsEffectivelyEnabled(ctrl)) return;
  }
  SendMessage(d, WM_COMMAND, MakeWParam(id, BN_CLICKED), reinterpret_cast<intptr_t>(ctrl));
}

// The command goes out whether or not the dialog has an IDCANCEL control; lParam is null without
// one.
void DialogCancel(WindowObj* dialog) {
  WindowObj* d = DialogOf(dialog);
  if (!d) return;
  SendMessage(d, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
              reinterpret_cast<intptr_t>(GetDlgItem(d, IDCANCEL)));
}

// Returns only when the dialog is over: the value given to EndDialog, -1 if it could not be
// created, or 0 if it was destroyed or a quit message stopped the loop.
intptr_t DialogBoxParam(Instance, int templateId, Window owner, DialogProc proc, intptr_t param) {
  if (!IsInitialised() || !FindDialogTemplate(templateId) || !proc) return -1;
  DeskState& s = State();
  WindowObj* ownerTop = IsLiveWindow(owner) ? TopLevelOf(owner) : nullptr;
  WindowObj* previousFocus = GetFocus();
  // An owner that was already disabled, for example by an outer modal dialog, must stay disabled
  // afterwards, so only a change made here is undone.
  bool reenable = ownerTop && ownerTop->enabled;
  if (reenable) EnableWindow(ownerTop, false);
  WindowObj* dlg = CreateDialogInternal(templateId, ownerTop, proc, param, true);
  if (!dlg) {
    if (reenable && IsLiveWindow(ownerTop)) EnableWindow(ownerTop, true);
    return -1;
  }
  // If WM_INITDIALOG already called EndDialog, the dialog is never shown and the loop below
  // doesn't run.
  if (!dlg->dialog->ended) ShowWindow(dlg, SW_SHOWNORMAL);
  s.modalDepth++;
  // Nested dialogs form a stack, and InnermostModalDone looks at its top. The push and the depth
  // count must be undone together after the loop.
  s.modalDialogs.push_back(dlg);
  while (IsLiveWindow(dlg) && !dlg->dialog->ended) {
    Msg m;
    int r = GetMessage(&m, nullptr, 0, 0);
    if (r <= 0) {
      // The quit message ends the dialog and goes on to the loop outside.
      PostQuitMessage(static_cast<int>(static_cast<intptr_t>(m.wParam)));
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  s.modalDialogs.pop_back();
  s.modalDepth--;
  // The result is read before DestroyWindow, while the record still exists. A dialog left by the
  // quit message has not ended and gives 0.
  intptr_t result = IsLiveWindow(dlg) && dlg->dialog ? dlg->dialog->result : 0;
  if (IsLiveWindow(dlg) && dlg->dialog && !dlg->dialog->ended) result = 0;
  // The owner is enabled before the dialog goes away, so that it can take the activation and the
  // focus again.
  if (reenable && IsLiveWindow(ownerTop)) EnableWindow(ownerTop, true);
  if (IsLiveWindow(dlg)) DestroyWindow(dlg);
  // The window that had the focus may have been destroyed meanwhile; the owner is the second
  // choice.
  if (IsLiveWindow(previousFocus))
    SetFocus(previousFocus);
  else if (IsLiveWindow(ownerTop))
    SetFocus(ownerTop);
  return result;
}

intptr_t DialogBox(Instance instance, int templateId, Window owner, DialogProc proc) {
  return DialogBoxParam(instance, templateId, owner, proc, 0);
}

Window CreateDialogParam(Instance, int templateId, Window owner, DialogProc proc, intptr_t param) {
  if (!IsInitialised()) return nullptr;
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return nullptr;
  WindowObj* dlg = CreateDialogInternal(templateId, owner, proc, param, false);
  // CreateDialogInternal leaves every dialog hidden, so WS_VISIBLE in the template is honoured
  // here, after WM_INITDIALOG.
  if (dlg && (t->style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

Window CreateDialog(Instance instance, int templateId, Window owner, DialogProc proc) {
  return CreateDialogParam(instance, templateId, owner, proc, 0);
}

// Tests the condition on which the loop in DialogBoxParam ends, for the dialog on top of the
// stack. With no modal dialog the answer is false.
bool InnermostModalDone() {
  DeskState& s = State();
  if (s.modalDialogs.empty()) return false;
  WindowObj* d = s.modalDialogs.back();
  return !IsLiveWindow(d) || !d->dialog || d->dialog->ended;
}

int HeadlessModalDepth() { return IsInitialised() ? State().modalDepth : 0; }

// For a modal dialog this only sets marks; DialogBoxParam sees them once the current message has
// returned, and destroys the window. A second call replaces the result.
bool EndDialog(Window dialog, intptr_t result) {
  if (!IsLiveWindow(dialog) || !dialog->dialog) return false;
  dialog->dialog->ended = true;
  dialog->dialog->result = result;
  // A modeless dialog is only hidden; its owner destroys it.
  if (!dialog->dialog->modal) ShowWindow(dialog, SW_HIDE);
  return true;
}

// Searches direct children only. The first match wins when ids repeat, and windows being destroyed
// are passed over.
Window GetDlgItem(Window dialog, int id) {
  if (!IsLiveWindow(dialog)) return nullptr;
  for (WindowObj* c : dialog->children)
    if (c->id == id && !c->destroying) return c;
  return nullptr;
}

int GetDlgCtrlID(Window control) { return IsLiveWindow(control) ? control->id : 0; }

bool SetDlgItemText(Window dialog, int id, const char* text) {
  WindowObj* c = GetDlgItem(dialog, id);
  return c && SetWindowText(c, text);
}

int GetDlgItemText(Window dialog, int id, char* buffer, int size) {
  WindowObj* c = GetDlgItem(dialog, id);
  if (!c) {
    // Leaves the caller a terminated empty string when the control doesn't exist.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return GetWindowText(c, buffer, size);
}

// With isSigned false the same bits print as unsigned, so -1 becomes 4294967295.
bool SetDlgItemInt(Window dialog, int id, int value, bool isSigned) {
  char buf[32];
  if (isSigned)
    std::snprintf(buf, sizeof buf, "%d", value);
  else
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(value));
  return SetDlgItemText(dialog, id, buf);
}

// Since 0 is also a valid number, ok is what tells a failure apart. Leading blanks are accepted; a
// plus sign, trailing characters or an empty text are not.
int GetDlgItemInt(Window dialog, int id, bool* ok, bool isSigned) {
  if (ok) *ok = false;
  WindowObj* c = GetDlgItem(dialog, id);
  if (!c) return 0;
  const char* p = c->title.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (isSigned && *p == '-') {
    neg = true;
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + (*p - '0');
    // Tested after each digit, so a long row of digits stops here before v can overflow.
    if (v > 0xFFFFFFFFLL) return 0;
    ++p;
  }
  if (*p) return 0;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  if (isSigned && v > (neg ? 2147483648LL : 2147483647LL)) return 0;
  if (ok) *ok = true;
  // Unsigned values above 2147483647 come back as negative ints with the same bits; 4294967295
  // gives -1.
  return static_cast<int>(neg ? -v : v);
}

// Works on the id range, not on the template's radio groups. A checkId outside the range clears
// every button in it, and only buttons that change are redrawn.
bool CheckRadioButton(Window dialog, int firstId, int lastId, int checkId) {
  if (!IsLiveWindow(dialog)) return false;
  for (WindowObj* c : dialog->children) {
    if (!c->control || c->id < firstId || c->id > lastId) continue;
    bool on = c->id == checkId;
    if (c->control->checked != on) {
      c->control->checked = on;
      InvalidateInternal(c, nullptr, false);
    }
  }
  return true;
}

bool CheckDlgButton(Window dialog, int id, int check) {
  WindowObj* c = GetDlgItem(dialog, id);
  if (!c || !c->control) return false;
  // Anything other than BST_CHECKED clears the mark, as there are only two states.
  c->control->checked = check == BST_CHECKED;
  InvalidateInternal(c, nullptr, false);
  return true;
}

int IsDlgButtonChecked(Window dialog, int id) {
  WindowObj* c = GetDlgItem(dialog, id);
  return c && c->control && c->control->checked ? BST_CHECKED : BST_UNCHECKED;
}

// Only scroll bar controls addressed with SB_CTL have a record here; other requests give null,
// which the callers turn into false or 0.
static ControlRec* ScrollRec(Window window, int bar) {
  if (bar != SB_CTL || !IsLiveWindow(window) || window->builtIn != BuiltIn::ScrollBar) return nullptr;
  return window->control.get();
}

bool SetScrollRange(Window window, int bar, int minPos, int maxPos, bool redraw) {
  ControlRec* r = ScrollRec(window, bar);
  if (!r || maxPos < minPos) return false;
  r->scrollMin = minPos;
  r->scrollMax = maxPos;
  // The position is pulled into the new range: 80 becomes 50 when the range shrinks to 0..50.
  r->scrollPos = std::clamp(r->scrollPos, minPos, maxPos);
  if (redraw) InvalidateInternal(window, nullptr, false);
  return true;
}

bool GetScrollRange(Window window, int bar, int* minPos, int* maxPos) {
  ControlRec* r = ScrollRec(window, bar);
  if (!r) return false;
  if (minPos) *minPos = r->scrollMin;
  if (maxPos) *maxPos = r->scrollMax;
  return true;
}

// Returns the position before the change. The 0 for a window that isn't a scroll bar looks the
// same as a real position of 0.
int SetScrollPos(Window window, int bar, int pos, bool redraw) {
  ControlRec* r = ScrollRec(window, bar);
  if (!r) return 0;
  int old = r->scrollPos;
  r->scrollPos = std::clamp(pos, r->scrollMin, r->scrollMax);
  if (redraw) InvalidateInternal(window, nullptr, false);
  return old;
}

int GetScrollPos(Window window, int bar) {
  ControlRec* r = ScrollRec(window, bar);
  return r ? r->scrollPos : 0;
}

Rect GetControlRect(Window control) {
  if (!IsLiveWindow(control) || !control->child) return Rect{};
  return control->outer;
}

}  // namespace desk
