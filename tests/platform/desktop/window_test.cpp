// Windows and the message loop on the headless backend: creation order and
// geometry, send and post, the program-owned loop driven by the idle hook,
// timers under virtual time, capture, cursors, accelerators, mouse and key
// input, drops, message boxes and the open-file dialog with their scripts.
#include <algorithm>
#include <fstream>

#include "desk_fixture.h"
#include "platform/desktop/automation.h"
#include "platform/desktop/drop_list.h"
#include "platform/system/clock.h"

namespace {

using desk::Window;

// Positions travel as two 16-bit halves of one value and must come back sign-extended: -1 is
// stored as 0xFFFF and has to read as -1, not 65535. The last case covers both ends of the signed
// range.
TEST(LParam, PacksSignedSixteenBitPositions) {
  struct Case {
    int x, y;
  } cases[] = {{0, 0}, {12, 34}, {-1, -1}, {-200, 300}, {32767, -32768}};
  for (const Case& c : cases) {
    intptr_t lp = desk::MakeLParam(c.x, c.y);
    EXPECT_EQ(desk::GetXParam(lp), c.x);
    EXPECT_EQ(desk::GetYParam(lp), c.y);
  }
  // 40012 is above 32767, so the word getters have to read unsigned, unlike the position getters;
  // a signed read would give -25524.
  EXPECT_EQ(desk::LoWord(desk::MakeWParam(40012, 1)), 40012u);
  EXPECT_EQ(desk::HiWord(desk::MakeWParam(40012, 1)), 1u);
}

// Adds nothing to DeskTest; it just gives these tests a suite name of their own.
class WindowTest : public DeskTest {};

TEST_F(WindowTest, CreationSendsMinMaxCreateAndSizeInOrder) {
  Window w = MakeWindow();
  ASSERT_NE(w, nullptr);
  std::vector<uint32_t> order;
  // Keeps just the three messages under test, so others recorded between them do not upset the
  // order check. gSeen must not be cleared first, because these messages arrive while the window
  // is being created.
  for (const Seen& s : gSeen)
    if (s.message == WM_GETMINMAXINFO || s.message == WM_CREATE || s.message == WM_SIZE)
      order.push_back(s.message);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], WM_GETMINMAXINFO);
  EXPECT_EQ(order[1], WM_CREATE);
  EXPECT_EQ(order[2], WM_SIZE);
  auto sizes = SeenOf(WM_SIZE);
  // WM_SIZE carries the client size, not the outer one: the 400 x 420 window loses the frame on
  // both sides, and its height also loses the caption. The last WM_SIZE is used because it
  // describes the final size.
  EXPECT_EQ(desk::GetXParam(sizes.back().lParam), 400 - 2 * desk::FRAME_WIDTH);
  EXPECT_EQ(desk::GetYParam(sizes.back().lParam), 420 - 2 * desk::FRAME_WIDTH - desk::CAPTION_HEIGHT);
  EXPECT_EQ(desk::FindWindow(nullptr, "Test window"), w);
  EXPECT_EQ(desk::FindWindow("testclass", nullptr), w);  // class names ignore case
  EXPECT_EQ(desk::FindWindow(nullptr, "Nope"), nullptr);
  EXPECT_TRUE(desk::IsWindowVisible(w));
}

TEST_F(WindowTest, PaintComesAfterPostedMessagesAndUpdatePaintsAtOnce) {
  Window w = MakeWindow();
  // Drops the creation messages so that index 0 below is the first message the loop delivers. The
  // window has been waiting for its first paint since creation, yet the message posted later still
  // has to overtake it.
  gSeen.clear();
  desk::PostMessage(w, WM_USER + 1, 7, 8);
  desk::HeadlessRunUntilIdle();
  ASSERT_GE(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].message, WM_USER + 1u);
  EXPECT_EQ(SeenOf(WM_PAINT).size(), 1u);
  // The class brush erased the client area (light grey).
  EXPECT_EQ(desk::WindowPixel(w, 10, 10), 0xC0C0C0u);
  gSeen.clear();
  // Invalidating just marks the area; UpdateWindow then delivers WM_PAINT before it returns, and
  // handling that paint clears the mark.
  desk::InvalidateRect(w, nullptr, true);
  desk::UpdateWindow(w);
  EXPECT_EQ(SeenOf(WM_PAINT).size(), 1u);  // no loop needed
  desk::UpdateWindow(w);
  EXPECT_EQ(SeenOf(WM_PAINT).size(), 1u);  // nothing invalid any more
}

TEST_F(WindowTest, SendIsSynchronousAndPostToDeadWindowFails) {
  Window w = MakeWindow();
  gSeen.clear();
  // The record is read without running the loop, so the window procedure must have finished before
  // SendMessage returned.
  desk::SendMessage(w, WM_USER, 1, 2);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].message, WM_USER);
  // From here the handle is stale. Each later call has to report failure by its return value
  // (false, or 0 for a send), including a second DestroyWindow.
  EXPECT_TRUE(desk::DestroyWindow(w));
  EXPECT_FALSE(desk::IsWindow(w));
  EXPECT_FALSE(desk::PostMessage(w, WM_USER, 0, 0));
  EXPECT_EQ(desk::SendMessage(w, WM_USER, 0, 0), 0);
  EXPECT_FALSE(desk::DestroyWindow(w));
}

// A program that owns its loop: a test drives it only through the idle hook.
struct LoopScript {
  // Target of the WM_CLOSE that the idle hook posts.
  Window window = nullptr;
  // Number of idle calls so far; it also selects what the next call does.
  int step = 0;
  int timerTicks = 0;
};

// The script is attached after CreateWindow returns, so creation messages pass through here
// without it, and the timer case checks for null. WM_CLOSE has no case: the default procedure
// destroys the window, which brings WM_DESTROY here, and the quit posted there ends the program's
// loop.
intptr_t LoopProc(Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  auto* script = reinterpret_cast<LoopScript*>(desk::GetWindowUserData(w));
  switch (m) {
    case WM_TIMER:
      if (script) script->timerTicks++;
      return 0;
    case WM_DESTROY:
      desk::KillTimer(w, 1);
      desk::PostQuitMessage(0);
      return 0;
    default: return desk::DefWindowProc(w, m, wp, lp);
  }
}

// Feeds the loop one event per idle call: first time passes so that the timer comes due, then the
// window is asked to close. Later calls add nothing.
void LoopIdle(void* user) {
  auto* s = static_cast<LoopScript*>(user);
  switch (s->step++) {
    case 0:
      sys::ClockAdvanceMs(100);  // 5 periods of 20 ms: the timer fires once per retrieval
      break;
    case 1: desk::PostMessage(s->window, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

TEST_F(WindowTest, ProgramLoopRunsUntilQuitUnderTheIdleHook) {
  desk::WindowClass wc;
  wc.windowProc = LoopProc;
  wc.className = "LoopClass";
  ASSERT_TRUE(desk::RegisterClass(&wc));
  Window w = desk::CreateWindow("LoopClass", "loop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                nullptr, nullptr, desk::GetInstance(), nullptr);
  ASSERT_NE(w, nullptr);
  LoopScript script;
  script.window = w;
  // The window keeps a raw pointer to a local, so the script has to outlive the loop. It is
  // attached before the timer starts so that the first tick can be counted.
  desk::SetWindowUserData(w, reinterpret_cast<intptr_t>(&script));
  ASSERT_EQ(desk::SetTimer(w, 1, 20, nullptr), 1u);
  desk::HeadlessSetIdleHook(LoopIdle, &script);
  desk::Msg msg;
  int loops = 0;
  // GetMessage returns 0 for WM_QUIT, which ends the loop. The cap of 1000 stops a run that never
  // quits; the last message would then not be WM_QUIT and the check after the loop would fail.
  while (desk::GetMessage(&msg, nullptr, 0, 0) > 0 && loops < 1000) {
    desk::TranslateMessage(&msg);
    desk::DispatchMessage(&msg);
    ++loops;
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_FALSE(desk::IsWindow(w));
  // A lower bound is enough because the clock jumps 100 ms in one go, and periods missed in the
  // jump need not each produce a tick.
  EXPECT_GE(script.timerTicks, 1);
  // Exactly two idle calls: one for the clock, one for the close. A third would mean that the loop
  // went idle again between the close and the quit.
  EXPECT_EQ(script.step, 2);
}

TEST_F(WindowTest, IdleLoopWithNothingToDoGivesUpInsteadOfHanging) {
  MakeWindow();
  // Uses up the creation messages and the first paint. With no timer or idle hook set here,
  // nothing can produce another message, and GetMessage has to report a quit where it would
  // otherwise wait for ever.
  desk::HeadlessRunUntilIdle();
  desk::Msg msg;
  EXPECT_EQ(desk::GetMessage(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(WindowTest, TimersFireWithVirtualTimeAndStopWhenKilled) {
  Window w = MakeWindow();
  desk::HeadlessRunUntilIdle();
  ASSERT_EQ(desk::SetTimer(w, 1, 20, nullptr), 1u);
  ASSERT_EQ(desk::SetTimer(w, 2, 50, nullptr), 2u);
  gSeen.clear();
  // One millisecond short of the first period, so neither timer may fire yet.
  desk::HeadlessAdvanceMs(19);
  EXPECT_TRUE(SeenOf(WM_TIMER).empty());
  // 19 + 81 = 100 ms in total. Timer 1 is due at 20, 40, 60, 80 and 100, five times; timer 2 at 50
  // and 100, twice. HeadlessAdvanceMs delivers the ticks itself, so no loop run follows.
  desk::HeadlessAdvanceMs(81);  // t = 100 ms
  int one = 0, two = 0;
  for (const Seen& s : SeenOf(WM_TIMER)) (s.wParam == 1 ? one : two)++;
  EXPECT_EQ(one, 5);
  EXPECT_EQ(two, 2);
  // The second kill fails because the first already removed the timer.
  EXPECT_TRUE(desk::KillTimer(w, 1));
  EXPECT_FALSE(desk::KillTimer(w, 1));
  gSeen.clear();
  // Time runs from 100 to 200 ms, where the surviving timer is due at 150 and 200.
  desk::HeadlessAdvanceMs(100);
  for (const Seen& s : SeenOf(WM_TIMER)) EXPECT_EQ(s.wParam, 2u);
  EXPECT_EQ(SeenOf(WM_TIMER).size(), 2u);
  // A 3-second sleep costs nothing in virtual time but moves the clock.
  uint64_t before = sys::ClockTickMs64();
  sys::ClockSleepMs(3000);
  EXPECT_EQ(sys::ClockTickMs64() - before, 3000u);
  // Setting an existing timer again restarts its period.
  desk::SetTimer(w, 2, 50, nullptr);
  desk::DestroyWindow(w);
  desk::HeadlessAdvanceMs(200);  // timers died with the window: nothing to deliver
}

TEST_F(WindowTest, MouseGoesToCaptureWindowWithNegativePositions) {
  Window a = MakeWindow();
  desk::HeadlessRunUntilIdle();
  gSeen.clear();
  desk::HeadlessMouseDown(a, 30, 40, false, MK_SHIFT);
  desk::HeadlessRunUntilIdle();
  auto downs = SeenOf(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(desk::GetXParam(downs[0].lParam), 30);
  EXPECT_EQ(desk::GetYParam(downs[0].lParam), 40);
  // The caller passed just MK_SHIFT; the button's own flag is added by the press.
  EXPECT_EQ(downs[0].wParam, MK_LBUTTON | MK_SHIFT);
  // The high bit of the key state means the key is down. The modifiers given with the mouse event
  // have to show up here too, for programs that ask for the key state instead of reading wParam.
  EXPECT_NE(desk::GetKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(desk::GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(desk::SetCapture(a), nullptr);
  EXPECT_EQ(desk::GetCapture(), a);
  // The point lies left of and above the client area, as happens when a drag leaves the window.
  // Capture still routes it to this window, with negative client positions.
  desk::HeadlessMouseMove(a, -5, -7, MK_LBUTTON);
  desk::HeadlessRunUntilIdle();
  auto moves = SeenOf(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(desk::GetXParam(moves[0].lParam), -5);
  EXPECT_EQ(desk::GetYParam(moves[0].lParam), -7);
  EXPECT_TRUE(desk::ReleaseCapture());
  EXPECT_EQ(desk::GetCapture(), nullptr);
}

TEST_F(WindowTest, CursorsAreSharedHandlesAndSetReturnsThePrevious) {
  desk::Cursor arrow = desk::LoadCursor(IDC_ARROW);
  desk::Cursor wait = desk::LoadCursor(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  // Both forms of LoadCursor give the same handle for one id, which is why handles can be compared
  // directly below. An unknown id gives null.
  EXPECT_EQ(desk::LoadCursor(IDC_WAIT), wait);
  EXPECT_EQ(desk::LoadCursor(12345), nullptr);
  desk::SetCursor(arrow);
  EXPECT_EQ(desk::SetCursor(wait), arrow);
  EXPECT_EQ(desk::CursorId(desk::GetCursor()), IDC_WAIT);
  EXPECT_EQ(desk::SetCursor(arrow), wait);
  EXPECT_NE(desk::LoadCursor(IDC_IBEAM), nullptr);
  EXPECT_NE(desk::LoadCursor(IDC_CROSS), nullptr);
}

TEST_F(WindowTest, AcceleratorsTranslateKeysIntoCommands) {
  const desk::AccelEntry table[] = {
      {FVIRTKEY | FCONTROL | FNOINVERT, 'L', 40012},
      {FVIRTKEY | FNOINVERT, VK_F1, 142},
      {FVIRTKEY | FCONTROL | FNOINVERT, 'W', 40020},
  };
  // Registers the table under id 108, which LoadAccelerators then looks up; the count has to match
  // the number of entries.
  desk::ResourceAddAccelerators(108, table, 3);
  desk::Accel accel = desk::LoadAccelerators(desk::GetInstance(), 108);
  ASSERT_NE(accel, nullptr);
  EXPECT_EQ(desk::LoadAccelerators(desk::GetInstance(), 109), nullptr);
  Window w = MakeWindow();
  desk::HeadlessRunUntilIdle();
  gSeen.clear();
  // All four keys are queued before the loop below starts, so the commands and characters are
  // recorded in this order.
  desk::HeadlessKey(w, 'L', MK_CONTROL);
  desk::HeadlessKey(w, 'L');  // no Control: not an accelerator
  desk::HeadlessKey(w, VK_F1);
  desk::HeadlessKey(w, 'W', MK_CONTROL | MK_SHIFT);  // extra Shift: no match
  desk::Msg msg;
  int translated = 0;
  while (desk::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A translated key has already become a WM_COMMAND, so it must skip the two calls below;
    // otherwise the key would also be handled as ordinary typing.
    if (desk::TranslateAccelerator(w, accel, &msg)) {
      ++translated;
      continue;
    }
    desk::TranslateMessage(&msg);
    desk::DispatchMessage(&msg);
  }
  // Control+L and F1 match. Plain L lacks a modifier and Control+Shift+W has one too many, so
  // modifiers must match exactly.
  EXPECT_EQ(translated, 2);
  auto cmds = SeenOf(WM_COMMAND);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(desk::LoWord(cmds[0].wParam), 40012u);
  // A high word of 1 marks a command that came from an accelerator; one from a menu has 0 there.
  EXPECT_EQ(desk::HiWord(cmds[0].wParam), 1u);
  EXPECT_EQ(cmds[0].lParam, 0);
  EXPECT_EQ(desk::LoWord(cmds[1].wParam), 142u);
  auto chars = SeenOf(WM_CHAR);
  ASSERT_FALSE(chars.empty());
  // The first character comes from the plain L press, lower case because Shift was not held.
  EXPECT_EQ(chars[0].wParam, static_cast<uintptr_t>('l'));
}

TEST_F(WindowTest, DropsArriveOnlyWhenAcceptedAndNamesAreCut) {
  Window w = MakeWindow();
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(desk::HeadlessDropFiles(w, {"/tmp/a.vxs"}));
  desk::DragAcceptFiles(w, true);
  // 5 + 300 + 4 = 309 characters, longer than the 260-byte buffer used below.
  std::string longName = "/tmp/" + std::string(300, 'x') + ".vxs";
  ASSERT_TRUE(desk::HeadlessDropFiles(w, {"/tmp/first.vxs", longName, "/tmp/third.vxs"}, 50, 60));
  // Clearing after the drop loses nothing, because WM_DROPFILES is still queued and arrives when
  // the loop runs.
  gSeen.clear();
  desk::HeadlessRunUntilIdle();
  auto drops = SeenOf(WM_DROPFILES);
  ASSERT_EQ(drops.size(), 1u);
  // wParam carries the drop handle. It stays valid for queries until the receiver calls
  // DragFinish.
  auto drop = reinterpret_cast<desk::Drop>(drops[0].wParam);
  EXPECT_EQ(desk::DragQueryFile(drop, DRAG_QUERY_COUNT, nullptr, 0), 3u);
  EXPECT_EQ(desk::DragQueryFileCount(drop), 3u);
  char name[260];
  EXPECT_EQ(desk::DragQueryFile(drop, 0, name, sizeof name), 14u);
  EXPECT_STREQ(name, "/tmp/first.vxs");
  // The return value is the full length, 309, although just 259 characters and the terminator fit.
  // A caller can therefore tell that a name was cut when the result is not below the buffer size.
  EXPECT_EQ(desk::DragQueryFile(drop, 1, name, sizeof name), longName.size());
  EXPECT_EQ(std::string(name), longName.substr(0, 259));
  // Three files have indexes 0 to 2, so 3 is out of range and yields 0.
  EXPECT_EQ(desk::DragQueryFile(drop, 3, name, sizeof name), 0u);
  desk::Point pt;
  ASSERT_TRUE(desk::DragQueryPoint(drop, &pt));
  EXPECT_EQ(pt.x, 50);
  EXPECT_EQ(pt.y, 60);
  desk::DragFinish(drop);
  EXPECT_EQ(desk::DragQueryFileCount(drop), 0u);  // a finished drop is gone
  desk::DragAcceptFiles(w, false);
  EXPECT_FALSE(desk::HeadlessDropFiles(w, {"/tmp/a.vxs"}));
}

TEST_F(WindowTest, MessageBoxesFollowTheScriptAndAreRecorded) {
  Window w = MakeWindow();
  // Each queued answer serves one box. The next two boxes find the queue empty and fall back to
  // their first button, OK and then Yes.
  desk::HeadlessPushMessageBoxAnswer(IDNO);
  EXPECT_EQ(desk::MessageBox(w, "Save the new Viewer settings?", "Korvex - Vistaro Viewer",
                             MB_ICONQUESTION | MB_YESNO),
            IDNO);
  EXPECT_EQ(desk::MessageBox(nullptr, "already running", "", MB_ICONSTOP | MB_OK),
            IDOK);  // no script: first button
  EXPECT_EQ(desk::MessageBox(w, "q", "t", MB_YESNO), IDYES);
  desk::HeadlessPushMessageBoxAnswer(IDYES);  // not a button of an OK box: answered as OK
  EXPECT_EQ(desk::MessageBox(w, "x", "t", MB_ICONEXCLAMATION | MB_OK), IDOK);
  const auto& boxes = desk::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "Save the new Viewer settings?");
  EXPECT_EQ(boxes[0].title, "Korvex - Vistaro Viewer");
  // The flags combine an icon and a button set in one value, so each is compared under its own
  // mask.
  EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, MB_YESNO);
  EXPECT_EQ(boxes[0].owner, w);
  EXPECT_EQ(boxes[1].owner, nullptr);
  EXPECT_EQ(boxes[1].title, "");
  EXPECT_EQ(boxes[1].flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_EQ(boxes[3].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
}

TEST_F(WindowTest, OpenFileDialogReturnsTheScriptedPathWhenItMeetsTheFlags) {
  Window w = MakeWindow();
  std::string existing = scratch + "/scene.vxs";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // dialog checks that it exists.
  std::ofstream(existing) << "x";
  // Used both ways: the dialog starts from this name and overwrites it with the chosen path on
  // success.
  char file[260] = "start.vxs";
  desk::OpenFileName ofn;
  ofn.owner = w;
  ofn.filterDescription = "Vistaro File (*.vxs)";
  ofn.filterPattern = "*.vxs";
  ofn.filterIndex = 1;
  ofn.initialDir = scratch.c_str();
  ofn.file = file;
  ofn.maxFile = sizeof file;
  ofn.title = "Open Vistaro File";
  ofn.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP;

  desk::HeadlessPushFileDialogAnswer(existing.c_str());
  EXPECT_TRUE(desk::GetOpenFileName(&ofn));
  EXPECT_EQ(std::string(file), existing);
  desk::HeadlessPushFileDialogAnswer(nullptr);  // cancel
  EXPECT_FALSE(desk::GetOpenFileName(&ofn));
  EXPECT_EQ(std::string(file), existing);  // untouched
  std::string missing = scratch + "/missing.vxs";
  desk::HeadlessPushFileDialogAnswer(missing.c_str());
  EXPECT_FALSE(desk::GetOpenFileName(&ofn));  // must exist
  // The name "/scene.vxs" alone has 10 characters and the buffer holds 7 plus the terminator, so
  // the path cannot fit. The call must fail and leave the buffer empty instead of storing a
  // shortened path.
  char tiny[8] = "";
  ofn.file = tiny;
  ofn.maxFile = sizeof tiny;
  desk::HeadlessPushFileDialogAnswer(existing.c_str());
  EXPECT_FALSE(desk::GetOpenFileName(&ofn));  // does not fit the buffer
  EXPECT_STREQ(tiny, "");

  const auto& rec = desk::HeadlessFileDialogs();
  // Cancelled and refused dialogs are recorded as well, one entry per call.
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_EQ(rec[0].title, "Open Vistaro File");
  EXPECT_EQ(rec[0].initialDir, scratch);
  // The record holds its own copy of the starting name, since the buffer was overwritten by the
  // first answer.
  EXPECT_EQ(rec[0].initialFile, "start.vxs");
  // Description and pattern are stored as two consecutive entries.
  ASSERT_EQ(rec[0].filters.size(), 2u);
  EXPECT_EQ(rec[0].filters[0], "Vistaro File (*.vxs)");
  EXPECT_EQ(rec[0].filters[1], "*.vxs");
  EXPECT_EQ(rec[0].flags, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP);
  EXPECT_EQ(rec[0].owner, w);
  EXPECT_FALSE(rec[1].chosen);
}

TEST_F(WindowTest, ResizeRespectsMinimumAndMinimisedClientIsEmpty) {
  Window w = MakeWindow();
  desk::HeadlessRunUntilIdle();
  gSeen.clear();
  desk::HeadlessResizeClient(w, 500, 300);
  // Read without running the loop: the resize delivers WM_SIZE before it returns. The framebuffer
  // must already have the new size too.
  auto sizes = SeenOf(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(desk::GetXParam(sizes[0].lParam), 500);
  EXPECT_EQ(desk::GetYParam(sizes[0].lParam), 300);
  int fw = 0, fh = 0;
  ASSERT_NE(desk::WindowFramebuffer(w, &fw, &fh, nullptr), nullptr);
  EXPECT_EQ(fw, 500);
  EXPECT_EQ(fh, 300);
  // The frame cannot be dragged below 200 x 210 outer pixels.
  desk::HeadlessResizeClient(w, 10, 10);
  desk::Rect outer = desk::GetWindowRect(w);
  EXPECT_EQ(outer.right - outer.left, 200);
  EXPECT_EQ(outer.bottom - outer.top, 210);
  gSeen.clear();
  desk::HeadlessMinimise(w, true);
  EXPECT_TRUE(desk::IsIconic(w));
  desk::Rect r = desk::GetClientRect(w);
  // Code that divides by the client height has to expect 0 while the window is minimised.
  EXPECT_EQ(r.bottom - r.top, 0);
  ASSERT_FALSE(SeenOf(WM_SIZE).empty());
  EXPECT_EQ(SeenOf(WM_SIZE).back().wParam, SIZE_MINIMIZED);
  desk::HeadlessMinimise(w, false);
  EXPECT_FALSE(desk::IsIconic(w));
  EXPECT_GT(desk::GetClientRect(w).bottom, 0);
}

TEST_F(WindowTest, CloseBoxPostsCloseAndTheDefaultProcedureDestroys) {
  Window w = MakeWindow();
  // Nothing here calls DestroyWindow; the default handling of WM_CLOSE does. Counting each message
  // once also shows that the window is not torn down twice.
  desk::HeadlessCloseBox(w);
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(desk::IsWindow(w));
  EXPECT_EQ(SeenOf(WM_CLOSE).size(), 1u);
  EXPECT_EQ(SeenOf(WM_DESTROY).size(), 1u);
}

TEST_F(WindowTest, MouseMovesPutTheClassCursorBack) {
  Window w = MakeWindow();
  desk::HeadlessRunUntilIdle();
  desk::SetCursor(desk::LoadCursor(IDC_WAIT));
  // A move without capture brings WM_SETCURSOR, and its default handling puts back the class
  // cursor, here the arrow, replacing the wait cursor.
  desk::HeadlessMouseMove(w, 5, 5);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::CursorId(desk::GetCursor()), IDC_ARROW);
  EXPECT_FALSE(SeenOf(WM_SETCURSOR).empty());
  // While the mouse is captured the cursor is left alone.
  desk::SetCapture(w);
  desk::SetCursor(desk::LoadCursor(IDC_WAIT));
  desk::HeadlessMouseMove(w, 6, 6);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::CursorId(desk::GetCursor()), IDC_WAIT);
  desk::ReleaseCapture();
}

TEST_F(WindowTest, PartialValidationKeepsTheRestInvalid) {
  // The outer size exceeds the client by 8 across, the frame on both sides, and by 26 down, the
  // frame plus the caption.
  Window w = MakeWindow(nullptr, 208, 246);  // client 200 x 220
  desk::HeadlessRunUntilIdle();
  desk::Rect all{0, 0, 200, 220};
  desk::InvalidateRect(w, &all, false);
  // The strip spans the full width, so what remains invalid is still a single rectangle, from row
  // 26 to 220.
  desk::Rect top{0, 0, 200, 26};
  desk::ValidateRect(w, &top);
  desk::Rect left;
  ASSERT_TRUE(desk::GetUpdateRect(w, &left));
  EXPECT_EQ(left.top, 26);
  EXPECT_EQ(left.bottom, 220);
  // A null rectangle validates the whole client area, after which GetUpdateRect returns false.
  desk::ValidateRect(w, nullptr);
  EXPECT_FALSE(desk::GetUpdateRect(w, &left));
  // Invalid rectangles add up to their bounding rectangle.
  desk::Rect a{10, 10, 20, 20}, b{50, 60, 70, 80};
  desk::InvalidateRect(w, &a, false);
  desk::InvalidateRect(w, &b, false);
  ASSERT_TRUE(desk::GetUpdateRect(w, &left));
  // The union of the two is (10, 10) to (70, 80): the left edge comes from the first rectangle and
  // the bottom from the second.
  EXPECT_EQ(left.left, 10);
  EXPECT_EQ(left.bottom, 80);
}

TEST_F(WindowTest, PaletteChangesAreAnnouncedOnPaletteDisplaysOnly) {
  Window w = MakeWindow();
  desk::HeadlessRunUntilIdle();
  std::vector<desk::PaletteEntry> e(256);
  desk::LogPalette lp;
  lp.numEntries = 256;
  // Points into the vector, which must stay alive until CreatePalette has read it.
  lp.entries = e.data();
  desk::Palette pal = desk::CreatePalette(&lp);
  desk::DC dc = desk::GetDC(w);
  desk::Palette old = desk::SelectPalette(dc, pal, false);
  gSeen.clear();
  EXPECT_EQ(desk::RealizePalette(dc), 0);  // true colour: nothing happens
  EXPECT_TRUE(SeenOf(WM_PALETTECHANGED).empty());
  // Switches to an 8-bit display, where realizing the palette has an effect: it returns the 256
  // entries changed and announces them with the realizing window in wParam.
  desk::HeadlessSetDisplay(8, 0, 0);
  EXPECT_EQ(desk::RealizePalette(dc), 256);
  auto changed = SeenOf(WM_PALETTECHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(reinterpret_cast<Window>(changed[0].wParam), w);
  desk::RealizePalette(dc);  // the same palette again changes nothing
  EXPECT_EQ(SeenOf(WM_PALETTECHANGED).size(), 1u);
  // The old palette goes back first, since a palette still selected into a device context should
  // not be deleted.
  desk::SelectPalette(dc, old, false);
  desk::ReleaseDC(w, dc);
  EXPECT_TRUE(desk::DeleteObject(pal));
}

// A quit posted while a modal dialog runs ends the dialog's loop and then the program's.
intptr_t QuitDialogProc(Window /*d*/, uint32_t m, uintptr_t, intptr_t) {
  // The quit is posted while the dialog is still being set up, so it is already waiting when the
  // modal loop begins.
  if (m == WM_INITDIALOG) {
    desk::PostQuitMessage(3);
    return 1;
  }
  return 0;
}

TEST_F(WindowTest, QuitDuringAModalDialogReachesTheOuterLoop) {
  const desk::DialogTemplate t = {"Q", WS_POPUP | WS_CAPTION, 0, 0, 50, 20, 8, "MS Sans Serif", nullptr, 0};
  desk::ResourceAddDialog(77, &t);
  Window w = MakeWindow();
  // The result is 0 because the quit ended the dialog, not a call that supplies a result. The
  // dialog's loop has to pass the quit on with its code 3, and enable the owner again, which a
  // modal dialog disables while it runs.
  EXPECT_EQ(desk::DialogBox(desk::GetInstance(), 77, w, QuitDialogProc), 0);
  desk::Msg msg;
  EXPECT_EQ(desk::GetMessage(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(static_cast<int>(msg.wParam), 3);
  EXPECT_TRUE(desk::IsWindowEnabled(w));
}

TEST_F(WindowTest, ShowingErasesAtOnceSoDrawingBeforeThePaintStays) {
  // A splash-style pop-up: visible at creation, drawn on directly, then updated.
  desk::WindowClass wc;
  wc.windowProc = desk::DefWindowProc;
  wc.className = "Popup";
  // Windows convention for a system colour in place of a brush: the index plus one, so that colour
  // 0 is not mistaken for a null brush.
  wc.background = reinterpret_cast<desk::Brush>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  ASSERT_TRUE(desk::RegisterClass(&wc));
  Window w =
      desk::CreateWindowEx(WS_EX_NOPARENTNOTIFY, "Popup", "Splash", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS,
                           256, 218, 64, 32, nullptr, nullptr, desk::GetInstance(), nullptr);
  ASSERT_NE(w, nullptr);
  desk::Rect r = desk::GetClientRect(w);
  EXPECT_EQ(r.right, 64);  // no frame on a pop-up
  EXPECT_EQ(r.bottom, 32);
  EXPECT_EQ(desk::WindowPixel(w, 0, 0), 0xFFFFFFu);  // erased with the window colour when shown
  desk::DC dc = desk::GetDC(w);
  desk::Rect part{0, 0, 10, 10};
  // Drawn between the erase at showing and the first paint. If UpdateWindow erased again, this
  // black square would turn white.
  desk::FillRect(dc, &part, desk::GetStockObject(BLACK_BRUSH));
  desk::ReleaseDC(w, dc);
  desk::UpdateWindow(w);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::WindowPixel(w, 5, 5), 0u);
  EXPECT_EQ(desk::GetWindowRect(w).left, 256);
  EXPECT_EQ(desk::FindWindow(nullptr, "Splash"), w);
}

// Each line is one entry, ended by LF or CRLF, and blank lines are skipped. A file URI loses its
// host and has its percent escapes decoded, so "a%20b" becomes "a b"; a malformed escape such as
// "%zz" stays as written. Relative names, and URIs with no slash after the host, give no entry.
TEST(DropList, UrisAndPathsFromADesktopDrop) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///tmp/a%20b.vxs\r\n", {"/tmp/a b.vxs"}},
      {"file://host/home/u/x.vxs\nfile:///tmp/y.vxs", {"/home/u/x.vxs", "/tmp/y.vxs"}},
      {"/plain/path%20kept.vxs\n\n", {"/plain/path%20kept.vxs"}},  // plain paths are not decoded
      {"file:///tmp/bad%zzescape.vxs", {"/tmp/bad%zzescape.vxs"}},
      {"file:///tmp/cut%00here.vxs\n/tmp/ok.vxs", {"/tmp/ok.vxs"}},  // a NUL would cut the name: left out
      {"relative.vxs\nfile://nohostslash", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(desk::DropListFromText(c.text), c.paths) << c.text;
}

}  // namespace

// Shut-down before any start-up and twice in a row does nothing; a layer
// started again after it draws the same text, fonts found afresh.
TEST(Lifetime, ShutdownIsSafeAnyTimeAndTheLayerStartsAgain) {
  desk::Shutdown();
  // A failed ASSERT inside the lambda leaves just the lambda, not the test. The vector then stays
  // empty, which the check after both runs catches; without it two empty results would compare as
  // equal.
  auto drawText = [](std::vector<uint32_t>* pixels) {
    ASSERT_TRUE(desk::Init(desk::Backend::Headless));
    desk::WindowClass wc;
    wc.windowProc = desk::DefWindowProc;
    wc.className = "LifeClass";
    wc.background = desk::GetStockObject(WHITE_BRUSH);
    ASSERT_TRUE(desk::RegisterClass(&wc));
    desk::Window w = desk::CreateWindow("LifeClass", "Life", WS_POPUP, 0, 0, 120, 40, nullptr, nullptr,
                                        desk::GetInstance(), nullptr);
    ASSERT_NE(w, nullptr);
    desk::DC dc = desk::GetDC(w);
    // A negative height asks for the character height, 20 pixels, rather than the cell height; 700
    // is the bold weight.
    desk::Font f = desk::CreateFont(-20, "MS Sans Serif", 700);
    ASSERT_NE(f, nullptr);
    desk::GdiObject old = desk::SelectObject(dc, f);
    desk::Rect r{0, 0, 120, 40};
    // Gives a known white background, so black pixels counted later come from the text.
    desk::FillRect(dc, &r, desk::GetStockObject(WHITE_BRUSH));
    desk::TextOut(dc, 4, 4, "Again", 5);
    // The font is deselected before it is deleted, because the device context must not keep a
    // deleted one.
    desk::SelectObject(dc, old);
    desk::DeleteObject(f);
    desk::ReleaseDC(w, dc);
    int width = 0, height = 0, stride = 0;
    const uint32_t* fb = desk::WindowFramebuffer(w, &width, &height, &stride);
    ASSERT_NE(fb, nullptr);
    // The stride counts pixels, not bytes, as the pointer is to 32-bit values. Copying just the
    // width of each row keeps padding out of the comparison, and it has to happen before Shutdown,
    // while the window still exists.
    for (int y = 0; y < height; ++y) pixels->insert(pixels->end(), fb + y * stride, fb + y * stride + width);
    desk::Shutdown();
    desk::Shutdown();
  };
  std::vector<uint32_t> first, second;
  drawText(&first);
  drawText(&second);
  ASSERT_FALSE(first.empty());
  // Guards the comparison below, which two blank images would also pass.
  EXPECT_GT(std::count(first.begin(), first.end(), 0x000000u), 50) << "no text drawn";
  EXPECT_EQ(first, second);
  EXPECT_FALSE(desk::IsInitialised());
}
