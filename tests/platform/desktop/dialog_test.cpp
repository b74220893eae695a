// Dialogs from templates on the headless backend: a colour-style modal
// dialog (edits with EN_KILLFOCUS, scroll bars with every request, an
// owner-drawn sample), a levels-style modeless dialog (radio buttons,
// default button on Enter, close), an About-style dialog that ignores
// Escape, and the item calls.
#include <cstdio>
#include <cstring>

#include "platform/desktop/automation.h"
#include "desk_fixture.h"

namespace {

using desk::ControlKind;
using desk::Window;

// Runs template dialogs without a screen and checks their messages, focus, results and pixels. A
// modal dialog blocks its test inside DialogBoxParam, so the test's actions come from an idle
// hook, which the dialog's loop calls when it has nothing to do; modeless dialogs are driven
// directly from the test body. Hooks and steps are plain function pointers, so they and the dialog
// procedures report through globals or statics, which must be reset before use. The fixture
// registers the templates and makes the owner window first, and the tests compare what was
// recorded after the dialog has ended.
const desk::DialogItemTemplate kColourItems[] = {
    {ControlKind::Button, BS_DEFPUSHBUTTON, IDOK, "OK", 185, 5, 50, 14},
    {ControlKind::Button, BS_PUSHBUTTON, IDCANCEL, "Cancel", 185, 22, 50, 14},
    {ControlKind::Edit, ES_AUTOHSCROLL, 1015, "", 85, 10, 20, 12},
    {ControlKind::Edit, ES_AUTOHSCROLL, 1016, "", 85, 25, 20, 12},
    {ControlKind::ScrollBar, SBS_HORZ, 1019, "", 110, 10, 65, 11},
    {ControlKind::Static, SS_RIGHT, -1, "Red:", 55, 11, 25, 9},
    {ControlKind::Button, BS_OWNERDRAW | WS_DISABLED, 1018, "Button1", 5, 5, 45, 50},
};
// The last field is the number of entries in kColourItems, 7 here; change both together when
// adding a control.
const desk::DialogTemplate kColour = {"Color",
                                      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                      0,
                                      0,
                                      241,
                                      63,
                                      8,
                                      "MS Sans Serif",
                                      kColourItems,
                                      7};

// Ids count only within their own dialog: 1015 and 1016 are the Apply and Close buttons here but
// edit fields in the colour dialog. Apply is the default button without being IDOK, so Enter
// arrives as command 1015.
const desk::DialogItemTemplate kLevelsItems[] = {
    {ControlKind::Button, BS_DEFPUSHBUTTON, 1015, "Apply", 153, 9, 50, 14},
    {ControlKind::Button, BS_PUSHBUTTON, 1016, "Close", 153, 30, 50, 14},
    {ControlKind::Button, BS_GROUPBOX, -1, "Off Levels are:", 143, 62, 66, 65},
    {ControlKind::Button, BS_AUTORADIOBUTTON, 1013, "&Transparent", 148, 84, 50, 10},
    {ControlKind::Button, BS_AUTORADIOBUTTON, 1014, "&Off", 148, 100, 52, 10},
};
const desk::DialogTemplate kLevels = {"Current Levels",
                                      WS_VISIBLE | WS_CAPTION | DS_MODALFRAME,
                                      0,
                                      0,
                                      217,
                                      144,
                                      8,
                                      "MS Sans Serif",
                                      kLevelsItems,
                                      5};

// There is no Cancel button, yet Escape and the close box still produce IDCANCEL. The trailing 105
// of the icon item is the icon resource it shows, which a test has to register before it opens the
// dialog.
const desk::DialogItemTemplate kAboutItems[] = {
    {ControlKind::Button, BS_DEFPUSHBUTTON, IDOK, "OK", 222, 19, 40, 14},
    {ControlKind::Static, SS_ICON, -1, nullptr, 5, 16, 18, 20, 105},
    {ControlKind::Static, SS_CENTER, 1031, "Vistaro Version", 57, 35, 151, 10},
    {ControlKind::Static, SS_BLACKFRAME, -1, nullptr, 62, 32, 147, 1},
};
const desk::DialogTemplate kAbout = {"About Korvex - Vistaro",
                                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                     0,
                                     0,
                                     269,
                                     189,
                                     8,
                                     "MS Sans Serif",
                                     kAboutItems,
                                     4};

// What ColourProc records. The value -1 in red means that OK was never handled, since the bar's
// own positions run from 0 to 255.
struct Log {
  std::vector<Seen> msgs;
  int red = -1;
  int drawItems = 0;
  desk::Rect drawRect;
} gLog;

// Procedure of the colour dialog. The scroll bar holds the value and edit 1015 mirrors it:
// scrolling writes the edit, and leaving the edit either moves the bar or restores the text from
// it. Returning 1 means the message was handled, 0 leaves it to the default handling.
intptr_t ColourProc(Window d, uint32_t m, uintptr_t wp, intptr_t lp) {
  gLog.msgs.push_back(Seen{d, m, wp, lp});
  switch (m) {
    case WM_INITDIALOG:
      // The range goes in before the position, because positions are clamped to the range. lp is
      // the last argument of DialogBoxParam or CreateDialogParam, so the test chooses the starting
      // value.
      desk::SetScrollRange(desk::GetDlgItem(d, 1019), SB_CTL, 0, 255, false);
      desk::SetScrollPos(desk::GetDlgItem(d, 1019), SB_CTL, static_cast<int>(lp), false);
      desk::SetDlgItemInt(d, 1015, static_cast<int>(lp), true);
      return 1;
    case WM_HSCROLL: {
      Window bar = reinterpret_cast<Window>(lp);
      // The low word of wp is the request; for thumb requests the high word is the thumb's
      // position. lp is the handle of the bar itself.
      uint32_t req = desk::LoWord(wp);
      // The end notice carries no new position, so nothing is written back.
      if (req == SB_ENDSCROLL) return 1;
      int p = desk::GetScrollPos(bar, SB_CTL);
      switch (req) {
        case SB_LINELEFT: p -= 4; break;
        case SB_LINERIGHT: p += 4; break;
        case SB_PAGELEFT: p -= 16; break;
        case SB_PAGERIGHT: p += 16; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: p = static_cast<int>(desk::HiWord(wp)); break;
        case SB_LEFT: p = 0; break;
        case SB_RIGHT: p = 255; break;
        default: break;
      }
      // Steps may overshoot the ends: a page right from 250 gives 266 and is cut to 255.
      p = std::clamp(p, 0, 255);
      desk::SetScrollPos(bar, SB_CTL, p, true);
      desk::SetDlgItemInt(d, 1015, p, true);
      return 1;
    }
    case WM_COMMAND:
      // For a control's notification the high word of wp is the code and the low word the
      // control's id. Edit 1016 sends the same code but has no branch here and falls through to
      // return 0.
      if (desk::HiWord(wp) == EN_KILLFOCUS && desk::LoWord(wp) == 1015) {
        char text[10];
        desk::GetDlgItemText(d, 1015, text, sizeof text);
        int v = 0;
        // Text without a leading number and numbers outside 0 to 255 take the other branch. "300"
        // parses but is too large, so the edit goes back to the bar's value; "40" moves the bar to
        // 40.
        if (std::sscanf(text, "%d", &v) == 1 && v >= 0 && v <= 255) {
          desk::SetScrollPos(desk::GetDlgItem(d, 1019), SB_CTL, v, true);
        } else {
          desk::SetDlgItemInt(d, 1015, desk::GetScrollPos(desk::GetDlgItem(d, 1019), SB_CTL), true);
        }
        return 1;
      }
      if (desk::LoWord(wp) == IDOK) {
        // The result is read while the dialog and its controls still exist; after DialogBoxParam
        // returns they are gone.
        gLog.red = desk::GetScrollPos(desk::GetDlgItem(d, 1019), SB_CTL);
        desk::EndDialog(d, IDOK);
        return 1;
      }
      if (desk::LoWord(wp) == IDCANCEL) {
        desk::EndDialog(d, IDCANCEL);
        return 1;
      }
      return 0;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<desk::DrawItemStruct*>(lp);
      if (dis->ctlId != 1018) return 0;
      gLog.drawItems++;
      gLog.drawRect = dis->rcItem;
      desk::Brush b = desk::CreateSolidBrush(desk::RGB(255, 0, 0));
      // The old pen and brush are kept so that they can be selected back. The brush made here must
      // be out of the device context before it is deleted; the stock pen isn't ours to delete.
      desk::GdiObject oldPen = desk::SelectObject(dis->dc, desk::GetStockObject(BLACK_PEN));
      desk::GdiObject oldBrush = desk::SelectObject(dis->dc, b);
      desk::Rectangle(dis->dc, dis->rcItem.left, dis->rcItem.top, dis->rcItem.right, dis->rcItem.bottom);
      desk::SelectObject(dis->dc, oldBrush);
      desk::DeleteObject(b);
      desk::SelectObject(dis->dc, oldPen);
      return 1;
    }
    default: return 0;
  }
}

// Adds the three templates, under ids 110, 136 and 103, and a visible owner window to the base
// fixture. The base SetUp must run first because it starts the layer that the other calls need.
// The queue is drained at the end, so a test doesn't begin with messages left from creating the
// owner.
class DialogTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    gLog = Log{};
    desk::ResourceAddDialog(110, &kColour);
    desk::ResourceAddDialog(136, &kLevels);
    desk::ResourceAddDialog(103, &kAbout);
    owner = MakeWindow();
    desk::HeadlessRunUntilIdle();
  }
  Window owner = nullptr;
};

// Centre of a control in its dialog's client coordinates.
desk::Point Centre(Window dlg, int id) {
  desk::Rect r = desk::GetControlRect(desk::GetDlgItem(dlg, id));
  return desk::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

using Step = void (*)(Window dlg, int step);
// State of one scripted modal dialog: the step function, the number of the next step and the
// dialog once it has been found. It lives on the test's stack and must outlast the DialogBoxParam
// call that uses it.
struct Driver {
  Step step;
  int n = 0;
  Window dlg = nullptr;
};

// Idle hook that plays one step per call. It finds the dialog by its title, "Color" or the About
// title, so a script for another dialog needs its title added here. Draining the queue after the
// step lets the next step see the effect: the click in step 0 is handled before step 1 reads the
// position.
void DriveDialog(void* user) {
  auto* d = static_cast<Driver*>(user);
  if (!d->dlg) d->dlg = desk::FindWindow(nullptr, "Color");
  if (!d->dlg) d->dlg = desk::FindWindow(nullptr, "About Korvex - Vistaro");
  // The counter has already moved on when the step function runs. IsWindow stops the script once
  // the dialog is destroyed, although the stored handle remains.
  if (d->dlg && desk::IsWindow(d->dlg)) d->step(d->dlg, d->n++);
  desk::HeadlessRunUntilIdle();
}

std::string ItemText(Window dlg, int id) {
  char buf[64];
  desk::GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

// Checks made inside the dialog while it runs.
struct Inside {
  std::vector<std::string> edits;
  std::vector<int> positions;
  bool ownerDisabled = false;
  int modalDepth = 0;
} gInside;

// Walks the bar through its requests from a start of 100. Each step first records what the step
// before it caused, then makes the next move, so seven moves give seven positions and the eighth
// step presses Enter.
TEST_F(DialogTest, ModalDialogRunsItsLoopAndEndsWithItsResult) {
  gInside = Inside{};
  Driver drv{[](Window dlg, int step) {
    Window bar = desk::GetDlgItem(dlg, 1019);
    desk::Rect br = desk::GetControlRect(bar);
    // The arrows are squares as wide as the bar is high. Half of h in from an end is the middle of
    // an arrow, and just over h in is the track next to it.
    int h = br.bottom - br.top;
    switch (step) {
      case 0:
        // Taken here because it holds only while the dialog runs; after DialogBoxParam returns the
        // owner is enabled again.
        gInside.ownerDisabled = !desk::IsWindowEnabled(desk::GetParent(dlg));
        gInside.modalDepth = desk::HeadlessModalDepth();
        gInside.edits.push_back(ItemText(dlg, 1015));  // from WM_INITDIALOG
        // Right arrow: +4.
        desk::HeadlessClick(dlg, br.right - h / 2, br.top + h / 2);
        break;
      case 1:
        gInside.positions.push_back(desk::GetScrollPos(bar, SB_CTL));
        desk::HeadlessClick(dlg, br.left + h / 2, br.top + h / 2);  // left arrow: -4
        break;
      case 2:
        gInside.positions.push_back(desk::GetScrollPos(bar, SB_CTL));
        // Just inside the right end of the track, beyond the thumb at 100 of 255, so the click
        // counts as a page and not as a grab of the thumb.
        desk::HeadlessClick(dlg, br.right - h - 1, br.top + h / 2);  // page right: +16
        break;
      case 3:
        gInside.positions.push_back(desk::GetScrollPos(bar, SB_CTL));
        desk::HeadlessClick(dlg, br.left + h + 1, br.top + h / 2);  // page left: -16
        break;
      case 4:
        gInside.positions.push_back(desk::GetScrollPos(bar, SB_CTL));
        desk::HeadlessKey(bar, VK_END);  // far right
        break;
      case 5:
        gInside.positions.push_back(desk::GetScrollPos(bar, SB_CTL));
        desk::HeadlessKey(bar, VK_HOME);  // far left
        break;
      case 6: {
        gInside.positions.push_back(desk::GetScrollPos(bar, SB_CTL));
        // Drag the thumb (at the left end now) to the middle of the track.
        desk::HeadlessMouseDown(dlg, br.left + h + h / 2, br.top + h / 2);
        desk::HeadlessMouseMove(dlg, (br.left + br.right) / 2, br.top + h / 2, MK_LBUTTON);
        desk::HeadlessMouseUp(dlg, (br.left + br.right) / 2, br.top + h / 2);
        break;
      }
      case 7:
        gInside.positions.push_back(desk::GetScrollPos(bar, SB_CTL));
        gInside.edits.push_back(ItemText(dlg, 1015));
        desk::HeadlessKey(nullptr, VK_RETURN);  // the default button
        break;
      default: break;
    }
  }};
  desk::HeadlessSetIdleHook(DriveDialog, &drv);
  // Doesn't return until the dialog ends, so all the steps above run within this call; 100 reaches
  // WM_INITDIALOG as lp.
  intptr_t r = desk::DialogBoxParam(desk::GetInstance(), 110, owner, ColourProc, 100);
  EXPECT_EQ(r, IDOK);
  EXPECT_TRUE(gInside.ownerDisabled);
  EXPECT_EQ(gInside.modalDepth, 1);
  EXPECT_EQ(desk::HeadlessModalDepth(), 0);
  EXPECT_TRUE(desk::IsWindowEnabled(owner));
  EXPECT_EQ(desk::FindWindow(nullptr, "Color"), nullptr);  // destroyed
  ASSERT_EQ(gInside.edits.size(), 2u);
  EXPECT_EQ(gInside.edits[0], "100");
  ASSERT_EQ(gInside.positions.size(), 7u);
  // The trace is 100 + 4 = 104, - 4 = 100, + 16 = 116, - 16 = 100, then End gives 255 and Home
  // gives 0.
  EXPECT_EQ(gInside.positions[0], 104);
  EXPECT_EQ(gInside.positions[1], 100);
  EXPECT_EQ(gInside.positions[2], 116);
  EXPECT_EQ(gInside.positions[3], 100);
  EXPECT_EQ(gInside.positions[4], 255);
  EXPECT_EQ(gInside.positions[5], 0);
  // The exact value depends on the thumb's size and on rounding, so only a range is checked. The
  // edit and the value saved on OK must still equal it exactly.
  EXPECT_GT(gInside.positions[6], 100);  // dragged to about the middle
  EXPECT_LT(gInside.positions[6], 160);
  EXPECT_EQ(gInside.edits[1], std::to_string(gInside.positions[6]));
  EXPECT_EQ(gLog.red, gInside.positions[6]);
  // Every scroll request came with the bar as lParam; thumb drags sent track then position, then end.
  std::vector<uint32_t> reqs;
  for (const Seen& s : gLog.msgs)
    if (s.message == WM_HSCROLL) reqs.push_back(desk::LoWord(s.wParam));
  auto has = [&](uint32_t q) { return std::find(reqs.begin(), reqs.end(), q) != reqs.end(); };
  for (uint32_t q : {SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT, SB_PAGERIGHT, SB_THUMBTRACK, SB_THUMBPOSITION,
                     SB_LEFT, SB_RIGHT, SB_ENDSCROLL})
    EXPECT_TRUE(has(q)) << q;
  // The owner-drawn sample was asked to draw over its whole rectangle.
  EXPECT_GE(gLog.drawItems, 1);
  EXPECT_EQ(gLog.drawRect.left, 0);
  // 45 dialog units at 6 pixels per 4 units give 67 in whole numbers.
  EXPECT_EQ(gLog.drawRect.right, 45 * 6 / 4);
}

// Leaves edit 1015 twice, once by Tab with a bad value and once by a click with a good one,
// starting from 12. The texts recorded are "300" before leaving, "12" after the restore and "40"
// after the second entry.
TEST_F(DialogTest, EditLosingFocusNotifiesAndBadInputFallsBack) {
  gInside = Inside{};
  Driver drv{[](Window dlg, int step) {
    Window edit = desk::GetDlgItem(dlg, 1015);
    switch (step) {
      case 0:
        EXPECT_EQ(desk::GetFocus(), desk::GetDlgItem(dlg, IDOK));  // first tab stop
        desk::HeadlessKey(nullptr, VK_TAB);                        // Cancel
        desk::HeadlessKey(nullptr, VK_TAB);                        // the red edit, all selected
        break;
      case 1:
        EXPECT_EQ(desk::GetFocus(), edit);
        // Tabbing into the edit selected its text, so typing gives "300" and not "12300".
        desk::HeadlessType(nullptr, "300");  // replaces the selection
        break;
      case 2:
        gInside.edits.push_back(ItemText(dlg, 1015));
        desk::HeadlessKey(nullptr, VK_TAB);  // leave: out of range, restored
        break;
      case 3:
        gInside.edits.push_back(ItemText(dlg, 1015));
        desk::HeadlessClick(dlg, Centre(dlg, 1015).x, Centre(dlg, 1015).y);  // caret at the end
        break;
      // The click left a caret and no selection, so the old text has to be erased. "12" has two
      // characters, and the third backspace meets an empty edit and must do no harm.
      case 4: desk::HeadlessType(nullptr, "\b\b\b40"); break;
      case 5:
        gInside.edits.push_back(ItemText(dlg, 1015));
        // Losing focus to a mouse click has to notify just as Tab does; the next step sees the bar
        // at 40.
        desk::HeadlessClick(dlg, Centre(dlg, 1016).x, Centre(dlg, 1016).y);  // focus to the other edit
        break;
      case 6:
        gInside.positions.push_back(desk::GetScrollPos(desk::GetDlgItem(dlg, 1019), SB_CTL));
        desk::HeadlessKey(nullptr, VK_ESCAPE);
        break;
      default: break;
    }
  }};
  desk::HeadlessSetIdleHook(DriveDialog, &drv);
  EXPECT_EQ(desk::DialogBoxParam(desk::GetInstance(), 110, owner, ColourProc, 12), IDCANCEL);
  ASSERT_EQ(gInside.edits.size(), 3u);
  EXPECT_EQ(gInside.edits[0], "300");
  EXPECT_EQ(gInside.edits[1], "12");
  EXPECT_EQ(gInside.edits[2], "40");
  ASSERT_EQ(gInside.positions.size(), 1u);
  EXPECT_EQ(gInside.positions[0], 40);
  int kills = 0;
  for (const Seen& s : gLog.msgs)
    if (s.message == WM_COMMAND && desk::HiWord(s.wParam) == EN_KILLFOCUS && desk::LoWord(s.wParam) == 1015) {
      ++kills;
      EXPECT_NE(s.lParam, 0);  // the edit's own handle
    }
  // One notice for the Tab and one for the click. The Escape at the end adds none, as the focus is
  // in the other edit by then.
  EXPECT_EQ(kills, 2);
}

TEST_F(DialogTest, DisabledOwnerDrawnButtonTakesNoClicksAndDisabledOwnerNoInput) {
  gInside = Inside{};
  Driver drv{[](Window dlg, int step) {
    if (step == 0) {
      desk::HeadlessClick(dlg, Centre(dlg, 1018).x, Centre(dlg, 1018).y);
      desk::Window main = desk::GetParent(dlg);
      desk::HeadlessClick(main, 10, 10);  // the owner is disabled while the dialog runs
    } else if (step == 1) {
      desk::PostMessage(dlg, WM_CLOSE, 0, 0);  // the caption's close box: IDCANCEL
    }
  }};
  // Drops what the owner received while it was created, so the check for button presses at the end
  // covers only the dialog's run.
  gSeen.clear();
  desk::HeadlessSetIdleHook(DriveDialog, &drv);
  EXPECT_EQ(desk::DialogBoxParam(desk::GetInstance(), 110, owner, ColourProc, 0), IDCANCEL);
  for (const Seen& s : gLog.msgs)
    if (s.message == WM_COMMAND) {
      EXPECT_NE(desk::LoWord(s.wParam), 1018u);
    }
  EXPECT_TRUE(SeenOf(WM_LBUTTONDOWN).empty());
}

// Handles OK and nothing else among the commands. IDCANCEL falls through to return 0, which keeps
// the dialog open on Escape and on the close box.
intptr_t AboutProc(Window d, uint32_t m, uintptr_t wp, intptr_t) {
  if (m == WM_INITDIALOG) {
    desk::SetDlgItemText(d, 1031, "05.05.00.02 Windows NT (Initial Release)");
    return 1;
  }
  if (m == WM_COMMAND && desk::LoWord(wp) == IDOK) {
    desk::EndDialog(d, IDOK);
    return 1;
  }
  return 0;
}

TEST_F(DialogTest, EscapeAndCloseDoNothingWhenTheProcedureIgnoresCancel) {
  std::vector<uint32_t> green(32 * 32, 0x00FF00);
  // Registered before the dialog opens, since the template refers to icon 105 by its number.
  desk::ResourceAddIcon(105, 32, 32, green.data());
  // Statics, because a step function can't capture locals; steps is set back to 0 so that a
  // repeated run starts afresh.
  static int steps;
  static std::string version;
  steps = 0;
  Driver drv{[](Window dlg, int step) {
    steps = step;
    if (step == 0) {
      version = ItemText(dlg, 1031);
      // The icon control shows icon 105 at its top-left corner.
      desk::Rect icon = desk::MapDialogRect(dlg, desk::Rect{5, 16, 0, 0});
      // The corner 5, 16 in dialog units is pixel 7, 26. The icon is 32 pixels wide, so 3 pixels
      // in is green and 33 pixels in is already the dialog's grey.
      EXPECT_EQ(desk::WindowPixel(dlg, icon.left + 3, icon.top + 3), 0x00FF00u);
      EXPECT_EQ(desk::WindowPixel(dlg, icon.left + 33, icon.top + 3), 0xC0C0C0u);
      desk::HeadlessKey(nullptr, VK_ESCAPE);
      desk::PostMessage(dlg, WM_CLOSE, 0, 0);
    } else if (step == 1) {
      // Both the Escape and the close request of step 0 have been handled by now, and the dialog
      // must have survived them.
      EXPECT_TRUE(desk::IsWindow(dlg));
      EXPECT_TRUE(desk::SaveWindowPng(dlg, "/dev/null"));
      desk::HeadlessClick(dlg, Centre(dlg, IDOK).x, Centre(dlg, IDOK).y);
    }
  }};
  desk::HeadlessSetIdleHook(DriveDialog, &drv);
  EXPECT_EQ(desk::DialogBoxParam(desk::GetInstance(), 103, owner, AboutProc, 0), IDOK);
  EXPECT_EQ(version, "05.05.00.02 Windows NT (Initial Release)");
  // Steps 0 and 1 were enough: the click on OK ended the dialog before another step could run.
  EXPECT_EQ(steps, 1);
}

// Command ids in the order they arrived, radio buttons included. A test that counts them must
// reset this first.
struct LevelsState {
  std::vector<int> commands;
} gLevels;

// Procedure of the levels dialog. It is modeless, so it goes away through DestroyWindow and not
// EndDialog, which belongs to modal dialogs. Apply is only recorded, which lets the tests count
// its presses.
intptr_t LevelsProc(Window d, uint32_t m, uintptr_t wp, intptr_t) {
  if (m == WM_INITDIALOG) {
    desk::CheckRadioButton(d, 1013, 1014, 1013);
    return 1;
  }
  if (m == WM_COMMAND) {
    gLevels.commands.push_back(static_cast<int>(desk::LoWord(wp)));
    if (desk::LoWord(wp) == 1016 || desk::LoWord(wp) == IDCANCEL) desk::DestroyWindow(d);
    return 1;
  }
  if (m == WM_CLOSE) {
    desk::DestroyWindow(d);
    return 1;
  }
  return 0;
}

// No hook is needed here: CreateDialogParam returns at once, and the test alternates between input
// and draining the queue. Each check follows a drain, since the input may still be waiting in the
// queue.
TEST_F(DialogTest, ModelessDialogRunsInTheMainLoopWithRadiosAndDefaultButton) {
  gLevels = LevelsState{};
  Window dlg = desk::CreateDialogParam(desk::GetInstance(), 136, owner, LevelsProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(desk::IsWindowVisible(dlg));    // WS_VISIBLE in the template
  EXPECT_TRUE(desk::IsWindowEnabled(owner));  // modeless: the owner stays usable
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::IsDlgButtonChecked(dlg, 1013), BST_CHECKED);
  EXPECT_EQ(desk::IsDlgButtonChecked(dlg, 1014), BST_UNCHECKED);
  // A click on "&Off" checks it and unchecks "&Transparent" (same group).
  desk::HeadlessClick(dlg, Centre(dlg, 1014).x, Centre(dlg, 1014).y);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::IsDlgButtonChecked(dlg, 1014), BST_CHECKED);
  EXPECT_EQ(desk::IsDlgButtonChecked(dlg, 1013), BST_UNCHECKED);
  // A press on Apply dragged off before release fires nothing.
  desk::Point apply = Centre(dlg, 1015);
  desk::HeadlessMouseDown(dlg, apply.x, apply.y);
  desk::HeadlessMouseMove(dlg, apply.x, apply.y + 100, MK_LBUTTON);
  desk::HeadlessMouseUp(dlg, apply.x, apply.y + 100);
  desk::HeadlessRunUntilIdle();
  // Pressing alone must not fire the button. This zero also makes the later count of 1 belong to
  // the Enter key alone.
  EXPECT_EQ(std::count(gLevels.commands.begin(), gLevels.commands.end(), 1015), 0);
  // Enter on a radio button presses the default button, Apply.
  desk::HeadlessKey(nullptr, VK_RETURN);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(std::count(gLevels.commands.begin(), gLevels.commands.end(), 1015), 1);
  // The window manager's close request.
  desk::HeadlessCloseBox(dlg);
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(desk::IsWindow(dlg));
  EXPECT_TRUE(desk::IsWindow(owner));
}

TEST_F(DialogTest, ItemCallsAndDialogUnits) {
  Window dlg = desk::CreateDialogParam(desk::GetInstance(), 110, owner, ColourProc, 7);
  ASSERT_NE(dlg, nullptr);
  desk::Rect client = desk::GetClientRect(dlg);
  // With this font 4 horizontal units are 6 pixels and 8 vertical units are 13, with fractions
  // dropped: 241 units give 361 pixels, and 63 give 102.
  EXPECT_EQ(client.right, 241 * 6 / 4);
  EXPECT_EQ(client.bottom, 63 * 13 / 8);
  desk::Rect ok = desk::GetControlRect(desk::GetDlgItem(dlg, IDOK));
  EXPECT_EQ(ok.left, 185 * 6 / 4);
  EXPECT_EQ(ok.top, 5 * 13 / 8);
  desk::Rect mapped = desk::MapDialogRect(dlg, desk::Rect{4, 8, 8, 16});
  EXPECT_EQ(mapped.left, 6);
  EXPECT_EQ(mapped.top, 13);

  // Leading blanks and a minus sign are accepted. Empty text, letters and a number with letters
  // after it give 0 with the flag false, so the flag is what tells a failed read from a real 0.
  struct IntCase {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"12", true, 12}, {"  7", true, 7},  {"-3", true, -3},
               {"", false, 0},   {"abc", false, 0}, {"12x", false, 0}};
  for (const IntCase& c : cases) {
    desk::SetDlgItemText(dlg, 1016, c.text);
    // Starts as the opposite of the expected flag, so a call that never writes it fails the check.
    bool ok2 = !c.ok;
    EXPECT_EQ(desk::GetDlgItemInt(dlg, 1016, &ok2, true), c.value) << c.text;
    EXPECT_EQ(ok2, c.ok) << c.text;
  }
  desk::SetDlgItemText(dlg, 1016, "a long text");
  char small[5];
  // The 5 bytes hold 4 characters and the terminator, and the return value counts the characters
  // copied, not the full length of the text.
  EXPECT_EQ(desk::GetDlgItemText(dlg, 1016, small, sizeof small), 4);
  EXPECT_STREQ(small, "a lo");
  Window bar = desk::GetDlgItem(dlg, 1019);
  int lo = -1, hi = -1;
  ASSERT_TRUE(desk::GetScrollRange(bar, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 255);
  // Returns the position before the change, which is the 7 passed at creation. The 300 is then cut
  // to the top of the range.
  EXPECT_EQ(desk::SetScrollPos(bar, SB_CTL, 300, true), 7);
  EXPECT_EQ(desk::GetScrollPos(bar, SB_CTL), 255);  // clamped
  EXPECT_EQ(desk::GetDlgItem(dlg, 4242), nullptr);
  EXPECT_EQ(desk::GetDlgCtrlID(bar), 1019);
  EXPECT_FALSE(desk::IsWindowEnabled(desk::GetDlgItem(dlg, 1018)));
  // A missing template must give -1 at once and not enter a loop; the modeless call reports the
  // same failure with a null window.
  EXPECT_EQ(desk::DialogBoxParam(desk::GetInstance(), 999, owner, ColourProc, 0), -1);  // no template
  EXPECT_EQ(desk::CreateDialog(desk::GetInstance(), 999, owner, ColourProc), nullptr);
  desk::DestroyWindow(dlg);
}

TEST_F(DialogTest, ControlsAreDrawnIntoTheDialogFramebuffer) {
  Window dlg = desk::CreateDialogParam(desk::GetInstance(), 136, owner, LevelsProc, 0);
  ASSERT_NE(dlg, nullptr);
  desk::HeadlessRunUntilIdle();
  int w = 0, h = 0;
  ASSERT_NE(desk::WindowFramebuffer(dlg, &w, &h, nullptr), nullptr);
  // Dialog face grey outside the controls, a light top-left edge and dark
  // bottom-right edge on the Close button, and dark text pixels inside it.
  EXPECT_EQ(desk::WindowPixel(dlg, 2, 2), 0xC0C0C0u);
  desk::Rect close = desk::GetControlRect(desk::GetDlgItem(dlg, 1016));
  // Three pixels in from the left keeps the samples on the top and bottom edges and away from the
  // corners, where the light and dark edges meet.
  EXPECT_EQ(desk::WindowPixel(dlg, close.left + 3, close.top), 0xFFFFFFu);
  EXPECT_EQ(desk::WindowPixel(dlg, close.left + 3, close.bottom - 1), 0x000000u);
  int dark = 0;
  // The 3-pixel inset leaves out the button's own dark edges, so the dark pixels counted come from
  // its label.
  for (int y = close.top + 3; y < close.bottom - 3; ++y)
    for (int x = close.left + 3; x < close.right - 3; ++x)
      if ((desk::WindowPixel(dlg, x, y) & 0xFF) < 0x60) ++dark;
  EXPECT_GT(dark, 10);
  // The checked radio shows its dot.
  desk::Rect radio = desk::GetControlRect(desk::GetDlgItem(dlg, 1013));
  int ry = (radio.top + radio.bottom) / 2;
  // The dot is centred about 6 pixels from the control's left edge. The unchecked button is
  // sampled at the same place and must not be black there.
  EXPECT_EQ(desk::WindowPixel(dlg, radio.left + 6, ry), 0x000000u);
  desk::Rect off = desk::GetControlRect(desk::GetDlgItem(dlg, 1014));
  EXPECT_NE(desk::WindowPixel(dlg, off.left + 6, (off.top + off.bottom) / 2), 0x000000u);
  std::string png = scratch + "/levels.png";
  EXPECT_TRUE(desk::SaveWindowPng(dlg, png.c_str()));
  desk::DestroyWindow(dlg);
}

TEST_F(DialogTest, ClicksMoveTheKeyboardBetweenTheMainWindowAndAModelessDialog) {
  gLevels = LevelsState{};
  Window dlg = desk::CreateDialogParam(desk::GetInstance(), 136, owner, LevelsProc, 0);
  ASSERT_NE(dlg, nullptr);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::GetFocus(), desk::GetDlgItem(dlg, 1015));
  // The dialog sits over the owner's top-left corner: click the owner below it.
  desk::Rect d = desk::GetWindowRect(dlg);
  desk::Rect o = desk::GetWindowRect(owner);
  // A client y starts below the window's frame, so using a distance measured from the window's
  // outer top lands lower still on the screen, past the dialog's bottom edge.
  int below = d.bottom - o.top;  // owner client y that is surely below the dialog
  desk::HeadlessClick(owner, 5, below);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::GetFocus(), owner);
  gSeen.clear();
  desk::HeadlessKey(nullptr, 'A');
  desk::HeadlessRunUntilIdle();
  // gSeen records only windows of the owner's class, so one entry means that the key went to the
  // owner; it stays empty for the Enter pressed in the dialog below.
  EXPECT_EQ(SeenOf(WM_KEYDOWN).size(), 1u);
  // Back in the dialog a click on a radio button takes the keyboard there.
  desk::HeadlessClick(dlg, Centre(dlg, 1014).x, Centre(dlg, 1014).y);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::GetFocus(), desk::GetDlgItem(dlg, 1014));
  gSeen.clear();
  desk::HeadlessKey(nullptr, VK_RETURN);  // Apply, the default button
  desk::HeadlessRunUntilIdle();
  EXPECT_TRUE(SeenOf(WM_KEYDOWN).empty());
  // Enter reached Apply although the focus was on a radio button.
  EXPECT_EQ(std::count(gLevels.commands.begin(), gLevels.commands.end(), 1015), 1);
  desk::DestroyWindow(dlg);
}

// The idle hook ends the running modal dialog itself, posting nothing: the
// nested loop sees it on its next pass, at any depth of nested dialogs.
struct EndFromIdle {
  int depthWanted = 1;   // open nested dialogs until this many run
  bool reached = false;  // then the dialogs are ended one by one
  int hookCalls = 0;
  std::vector<int> endedAt;  // modal depth at each EndDialog
} gEnd;

// Procedure for dialogs that are ended from outside. It ignores commands, so the ways out are its
// timer 7, which gives 55, and an EndDialog or DestroyWindow call made by a hook.
intptr_t NestingProc(Window d, uint32_t m, uintptr_t wp, intptr_t) {
  if (m == WM_INITDIALOG) return 1;
  if (m == WM_TIMER && wp == 7) {
    desk::EndDialog(d, 55);
    return 1;
  }
  if (m == WM_USER + 1) {  // open one more dialog over this one
    intptr_t r = desk::DialogBoxParam(desk::GetInstance(), 103, d, NestingProc, 0);
    // The inner dialog has closed by now, so the depth is one less than when it was ended. An
    // inner dialog at depth 3 ends with 43, and here the depth is 2: 40 + 2 + 1.
    EXPECT_EQ(r, 40 + desk::HeadlessModalDepth() + 1);
    return 1;
  }
  return 0;
}

// Idle hook with two phases, opening dialogs up to depthWanted and then ending them from the top
// down. For a depth of 2, the first call opens the second dialog, the second ends it with 42, and
// the third ends the first with 41.
void EndTopDialog(void*) {
  ++gEnd.hookCalls;
  int depth = desk::HeadlessModalDepth();
  if (depth == 0) return;
  std::vector<Window> tops = desk::TopLevelWindows();
  Window top = tops.back();
  // Stays set once reached. Otherwise the depth, falling below the goal as dialogs end, would make
  // the hook open new ones.
  if (depth == gEnd.depthWanted) gEnd.reached = true;
  if (!gEnd.reached) {
    // Posted, so that the nested dialog is opened by the procedure of the one below it and not
    // from inside this hook.
    desk::PostMessage(top, WM_USER + 1, 0, 0);
    return;
  }
  gEnd.endedAt.push_back(depth);
  EXPECT_TRUE(desk::EndDialog(top, 40 + depth));
}

TEST_F(DialogTest, EndDialogFromTheIdleHookEndsTheNestedLoop) {
  for (int depth : {1, 2, 3}) {
    SCOPED_TRACE(depth);
    gEnd = EndFromIdle{};
    gEnd.depthWanted = depth;
    desk::HeadlessSetIdleHook(EndTopDialog, nullptr);
    // The outermost dialog is the last to end, at depth 1, so the result is 41 whatever the depth
    // wanted.
    EXPECT_EQ(desk::DialogBoxParam(desk::GetInstance(), 103, owner, NestingProc, 0), 41);
    desk::HeadlessSetIdleHook(nullptr, nullptr);
    std::vector<int> expect;
    for (int d = depth; d >= 1; --d) expect.push_back(d);
    EXPECT_EQ(gEnd.endedAt, expect);
    // One idle turn per nested dialog opened and one per dialog ended, no more.
    EXPECT_EQ(gEnd.hookCalls, 2 * depth - 1) << "the loop waited on after EndDialog";
    EXPECT_EQ(desk::HeadlessModalDepth(), 0);
    EXPECT_TRUE(desk::IsWindowEnabled(owner));
  }
}

// A dialog ended from its timer, or destroyed by the idle hook,
// ends the loop too; a dialog ended by its own button leaves no stray
// message for the program's loop afterwards.
TEST_F(DialogTest, ModalLoopEndsHoweverItsDialogGoes) {
  // Static because the hooks can't capture; it is set back to 0 before each case.
  static int hookCalls;
  struct Case {
    const char* name;
    desk::IdleHook hook;
    intptr_t result;
  };
  const Case cases[] = {
      {"timer of the dialog",
       [](void*) {
         ++hookCalls;
         // The first idle call arms the timer and the second moves the test clock on by its 10 ms,
         // so it fires without real waiting and NestingProc ends the dialog with 55.
         if (hookCalls == 1)
           desk::SetTimer(desk::TopLevelWindows().back(), 7, 10, nullptr);
         else
           desk::HeadlessAdvanceMs(10);
       },
       55},
      {"destroyed by the hook",
       [](void*) {
         ++hookCalls;
         // Two top-level windows mean the owner and the dialog. The check keeps a further call
         // from destroying the owner, and a dialog destroyed without EndDialog gives 0.
         if (desk::TopLevelWindows().size() == 2) desk::DestroyWindow(desk::TopLevelWindows().back());
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hookCalls = 0;
    desk::HeadlessSetIdleHook(c.hook, nullptr);
    EXPECT_EQ(desk::DialogBoxParam(desk::GetInstance(), 103, owner, NestingProc, 0), c.result);
    desk::HeadlessSetIdleHook(nullptr, nullptr);
    EXPECT_LE(hookCalls, 2);
    EXPECT_EQ(desk::HeadlessModalDepth(), 0);
    EXPECT_EQ(desk::TopLevelWindows().size(), 1u);
    EXPECT_TRUE(desk::IsWindowEnabled(owner));
  }
  // Ended by its own OK button: the next message the program gets is its own.
  desk::HeadlessSetIdleHook(
      [](void*) {
        Window dlg = desk::TopLevelWindows().back();
        desk::HeadlessClick(dlg, Centre(dlg, IDOK).x, Centre(dlg, IDOK).y);
      },
      nullptr);
  // AboutProc is used here because it answers the OK button, which NestingProc ignores.
  EXPECT_EQ(desk::DialogBoxParam(desk::GetInstance(), 103, owner, AboutProc, 0), IDOK);
  desk::HeadlessRunUntilIdle();
  // The program's loop waits (its hook posts a message) rather than waking for the ended dialog.
  static Window postTo;
  postTo = owner;
  desk::HeadlessSetIdleHook([](void*) { desk::PostMessage(postTo, WM_USER + 9, 0, 0); }, nullptr);
  desk::Msg m;
  // A message left over from the ended dialog would be returned ahead of the hook's, as the hook
  // runs only when the queue is empty. GetMessage returns 1 for anything but WM_QUIT.
  ASSERT_EQ(desk::GetMessage(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_USER + 9));
  desk::HeadlessSetIdleHook(nullptr, nullptr);
}

}  // namespace
