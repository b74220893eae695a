// Start-up and the main window: ViewerMain brings the viewer up in its fixed
// order (single-instance check, splash, settings, window, rendering context,
// command-line file), runs the message loop with accelerator table 108 and
// tears down; MainWindowProc is the main window's message table.
#include "vxview/shell/main_window.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/render3d/render3d.h"
#include "platform/system/clock.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/camera_show.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

// Brings the viewer up, runs its message loop and takes it down again. ViewerMain and
// ViewerMainFiles differ in how they receive the file to open; both pack it into a StartFiles and
// go on to RunViewerMain, which does the work in a fixed order. MainWindowProc then receives the
// messages and passes them to navigation, measuring, the toolbar or DispatchCommand, depending on
// the current pointer mode. The three globals here are shared by all of that: instance for loading
// strings, mainWindow as the target of close, and caption as the title of message boxes.
desk::Instance instance = {};
desk::Window mainWindow = {};
char caption[VX_CAPTION_SIZE] = {};

namespace {

// Everything a run of the viewer starts from, so a process (a test) can run
// ViewerMain more than once.
void ResetViewerState() {
  FreeRecentFiles();
  gViewer = ViewerState{};
  gSettings = ViewerSettings{};
  memset(savedViews, 0, sizeof(SavedView) * MAX_SAVED_VIEWS);
  savedViewCount = 0;
  mainWindow = {};
  caption[0] = '\0';
  ResetNavigationState();
}

// The loader's "cannot read" message (string 16) for a name longer than a
// path slot, shown cut to the slot with an ellipsis.
void ShowUnreadableName(desk::Window window, const char* name) {
  char format[512], text[1024];
  desk::LoadStringRes(instance, IDS_READ_ERROR, format, sizeof format);
  // Room for VX_PATH_SIZE - 1 characters of the name, three dots and the terminator. The precision
  // in the format below does the cutting.
  char shown[VX_PATH_SIZE + 4];
  snprintf(shown, sizeof shown, "%.*s...", VX_PATH_SIZE - 1, name);
  snprintf(text, sizeof text, format, shown);
  desk::MessageBox(window, text, caption, MB_ICONEXCLAMATION | MB_OK);
}

// With no callback given, ticks arrive as WM_TIMER, where the timer id tells them from the toolbar
// tip's timer.
void TimerOn(desk::Window window) { desk::SetTimer(window, VX_TIMER_ID, VX_TIMER_PERIOD_MS, nullptr); }
void TimerOff(desk::Window window) { desk::KillTimer(window, VX_TIMER_ID); }

}  // namespace

// The text is shown as loaded, with no arguments filled in, so this suits strings without
// conversions, such as IDS_ONE_FILE.
void ShowStringBox(desk::Window owner, int stringId, uint32_t flags) {
  char text[1024];
  desk::LoadStringRes(instance, stringId, text, sizeof text);
  desk::MessageBox(owner, text, caption, flags);
}

bool RegisterMainWindowClass(desk::Instance inst) {
  instance = inst;
  // A process that runs the viewer again (tests) registers the class afresh.
  desk::UnregisterClass(VX_WINDOW_CLASS, inst);
  desk::WindowClass wc{};
  wc.className = VX_WINDOW_CLASS;
  wc.style = CS_BYTEALIGNWINDOW;
  wc.windowProc = MainWindowProc;
  wc.instance = inst;
  wc.cursor = desk::LoadCursor(desk::IDC_ARROW);
  wc.background = desk::GetStockObject(LTGRAY_BRUSH);
  // The class carries the menu, so the window already has one when WM_CREATE sets its check marks.
  wc.menuId = VX_MENU_RESOURCE;
  return desk::RegisterClass(&wc);
}

// Loads the caption first, because it titles the window and later message boxes. mainWindow is set
// only once creation has succeeded, so code that runs during creation must use the window it is
// handed.
desk::Window CreateMainWindow(desk::Instance inst) {
  desk::LoadStringRes(inst, IDS_CAPTION, caption, sizeof caption);
  desk::Window window =
      desk::CreateWindowEx(0, VX_WINDOW_CLASS, caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           VX_WINDOW_WIDTH, VX_WINDOW_HEIGHT, nullptr, nullptr, inst, nullptr);
  if (!window) return window;
  mainWindow = window;
  CreateToolbar(inst, window);
  return window;
}

// Takes the text up to the first blank as the file name: "a.vxs b.vxs" gives length 5 and opens
// a.vxs. No text counts as success and leaves the empty scene.
bool OpenCommandLineFile(desk::Window window, const char* commandLine) {
  if (!commandLine || !commandLine[0]) return true;
  size_t length = strcspn(commandLine, " ");
  if (length == 0) return true;  // starts with a blank
  char name[VX_PATH_SIZE];
  // The longest name accepted is VX_PATH_SIZE - 1 characters, which leaves room for the
  // terminator.
  if (length >= sizeof name) {
    // A name that does not fit a path slot cannot be shown or kept: the
    // load is refused as unreadable, with the loader's message.
    ShowUnreadableName(window, commandLine);
    return false;
  }
  memcpy(name, commandLine, length);
  name[length] = '\0';
  return LoadSceneFile(window, name);
}

// Unlike OpenCommandLineFile it does not split at blanks, so a name containing them is opened
// whole. The count is tested before names is touched, so names may be null when count is 0.
bool OpenCommandLineFiles(desk::Window window, int count, const char* const* names) {
  if (count <= 0 || !names[0][0]) return true;
  // As for a drop: one file at a time, the first one wins.
  if (count > 1) ShowStringBox(nullptr, IDS_ONE_FILE, MB_ICONSTOP | MB_OK);
  if (strlen(names[0]) >= VX_PATH_SIZE) {
    ShowUnreadableName(window, names[0]);
    return false;
  }
  return LoadSceneFile(window, names[0]);
}

void HandleDroppedFiles(desk::Window window, desk::Drop drop) {
  if (desk::DragQueryFileCount(drop) != 1) ShowStringBox(nullptr, IDS_ONE_FILE, MB_ICONSTOP | MB_OK);
  char name[VX_PATH_SIZE];
  name[0] = '\0';
  uint32_t length = desk::DragQueryFile(drop, 0, name, sizeof name);
  if (length >= sizeof name) {
    // A cut name could be another file: the drop is refused as unreadable.
    ShowUnreadableName(window, name);
    desk::DragFinish(drop);
    return;
  }
  // A file that fails to load never enters the recent list.
  if (!LoadSceneFile(window, name)) {
    desk::DragFinish(drop);
    return;
  }
  // The old items leave the menu while it still matches the list; only then does the list change
  // and the menu get rebuilt from it.
  RemoveRecentFilesFromMenu(window);
  AddRecentFile(name);
  AppendRecentFilesToMenu(window);
  desk::DragFinish(drop);
  RenderAndShow(window);
}

void ViewKey(desk::Window window, uint32_t virtualKey) {
  // Keys must not move the camera under a drag or a window-area selection in progress.
  if (dragMode != NoDrag || windowAreaMode || !gViewer.camera) return;
  const double step = VX_KEY_ROTATE_DEGREES;
  switch (virtualKey) {
    case VK_LEFT: RotateByKeys(-step, 0); break;
    case VK_RIGHT: RotateByKeys(step, 0); break;
    case VK_UP: RotateByKeys(0, step); break;
    case VK_DOWN: RotateByKeys(0, -step); break;
    case VK_HOME: FitView(); break;
    // Returning here keeps other keys from costing a frame.
    default: return;
  }
  RenderAndShow(window);
}

void ViewChar(desk::Window window, uint32_t character) {
  if (dragMode != NoDrag || windowAreaMode || !gViewer.camera) return;
  int delta = 0;
  // '=' and '_' share keys with '+' and '-' on a US keyboard, so zooming works with or without
  // Shift.
  if (character == '+' || character == '=')
    delta = WHEEL_DELTA;
  else if (character == '-' || character == '_')
    delta = -WHEEL_DELTA;
  if (!delta) return;
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
  // One key press counts as one wheel notch, about the viewport's centre. Dividing by 2.0 keeps
  // the half pixel: a width of 641 gives 320.5.
  ZoomAboutPoint(vx + vw / 2.0, vy + vh / 2.0, WheelScale(delta));
  RenderAndShow(window);
}

void PaintMainWindow(desk::Window window) {
  desk::PaintStruct ps;
  desk::DC dc = desk::BeginPaint(window, &ps);
  if (gViewer.camera && CameraImageComplete()) {
    // ShowCamera copies only what changed since the last show, which is too little for a repaint,
    // so the camera is invalidated first.
    r3d::CameraInvalidate(gViewer.camera);
    ShowCamera(gViewer.camera, dc);
    // Drawn after the image, which would otherwise cover the marks.
    DrawMeasureMarks(dc);
  }
  PaintToolbar(dc);
  ResetStatusBar();
  desk::EndPaint(window, &ps);
}

// Works in three stages. Messages that must be served without a rendering context are answered
// first; the second switch drops the listed ones until contextReady is set and sends unknown ones
// to DefWindowProc; the last switch handles what remains.
intptr_t MainWindowProc(desk::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CREATE: {
      // The settings and the recent files were read before the window was created, so the menu
      // starts out showing the saved state.
      desk::CheckMenuItem(desk::GetMenu(window), CMD_MOMENTUM,
                          MF_BYCOMMAND | (gSettings.objectMomentum ? MF_CHECKED : MF_UNCHECKED));
      UpdateLensMarks(window);
      UpdateLookMarks(window);
      AppendRecentFilesToMenu(window);
      desk::DragAcceptFiles(window, true);
      TimerOn(window);
      return 0;
    }
    case WM_DESTROY:
      desk::DragAcceptFiles(window, false);
      TimerOff(window);
      DestroyToolbar();
      desk::PostQuitMessage(0);
      return 0;
    case WM_CLOSE: {
      // The question is asked only when something changed, but WriteSettings runs either way and
      // is told the answer. Destroying the window comes last and leads to WM_DESTROY, which ends
      // the message loop.
      if (gSettings.settingsChanged) {
        char text[512];
        desk::LoadStringRes(instance, IDS_SAVE_SETTINGS, text, sizeof text);
        int answer = desk::MessageBox(mainWindow, text, caption, MB_ICONQUESTION | MB_YESNO);
        WriteSettings(answer == IDYES);
      } else {
        WriteSettings(false);
      }
      desk::DestroyWindow(window);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<desk::MinMaxInfo*>(lParam);
      info->minTrackSize.x = VX_MIN_TRACK_WIDTH;
      info->minTrackSize.y = VX_MIN_TRACK_HEIGHT;
      return 0;
    }
    default: break;
  }
  switch (message) {
    case WM_SIZE:
    case WM_PAINT:
    case WM_COMMAND:
    case WM_TIMER:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_DROPFILES:
    case VX_WM_REDRAW:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_MOUSELEAVE:
      // Start-up creates the window before it opens the context, so a WM_SIZE can arrive with
      // nothing yet to resize.
      if (!gViewer.contextReady) return 0;
      break;
    case VX_WM_TRIM: HandleTrim(); return 0;
    default: return desk::DefWindowProc(window, message, wParam, lParam);
  }
  int x = desk::GetXParam(lParam), y = desk::GetYParam(lParam);
  uint32_t keys = uint32_t(wParam);
  switch (message) {
    case WM_SIZE:
      ResizeViewport(window);
      ResetStatusBar();
      break;
    case WM_PAINT: PaintMainWindow(window); break;
    case VX_WM_REDRAW: RedrawAbandonedFrame(window); break;
    case WM_COMMAND:
      // The timer stands still during a command, so no tick moves the scene while a dialog is
      // open.
      TimerOff(window);
      // The mask drops the high word, which an accelerator sets to 1: 0x19C4C becomes 0x9C4C,
      // which is 40012, CMD_LEVELS.
      if (lParam == 0) DispatchCommand(window, int(wParam & 0xFFFF));
      if (desk::IsWindow(window)) TimerOn(window);  // File > Exit destroys it
      break;
    case WM_TIMER:
      if (wParam == VX_TIP_TIMER_ID)
        ToolbarTipDue(window);
      else
        TimerTick(window);
      break;
    case WM_MOUSELEAVE: ToolbarHoverEnd(window); break;
    case WM_MOUSEMOVE:
      if (keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))
        ToolbarHoverEnd(window);  // no tips during a drag
      else
        ToolbarHover(window, x, y);
      if (windowAreaMode)
        WindowAreaMove(window, x, y);
      else
        NavPointerMove(window, x, y);
      break;
    case WM_LBUTTONDOWN:
      ToolbarPressed(window, x, y);
      // Window-area selection comes before measuring, and measuring before navigation.
      if (windowAreaMode)
        WindowAreaPress(window, x, y);
      else if (measure.active)
        MeasurePress(window, x, y);
      else
        NavLeftPress(window, x, y, keys);
      break;
    case WM_LBUTTONUP:
      if (windowAreaMode)
        WindowAreaRelease(window, x, y);
      else if (!measure.active)
        NavLeftRelease(window, x, y);
      break;
    case WM_RBUTTONDOWN:
      ToolbarPressed(window, x, y);
      NavRightPress(window, x, y, keys);
      break;
    case WM_RBUTTONUP:
      if (windowAreaMode) {
        CancelWindowArea(window);
        ResetStatusBar();
        ReshowImage(window);
      } else {
        NavRightRelease(window);
      }
      break;
    case WM_MOUSEWHEEL:
      // The cast restores the sign of the wheel step: a high word of 0xFF88 is -120, not 65416.
      if (dragMode == NoDrag && !windowAreaMode) WheelZoomAt(window, x, y, int16_t(desk::HiWord(wParam)));
      break;
    case WM_KEYDOWN: ViewKey(window, uint32_t(wParam)); break;
    case WM_CHAR: ViewChar(window, uint32_t(wParam)); break;
    case WM_DROPFILES:
      TimerOff(window);
      HandleDroppedFiles(window, desk::Drop(wParam));
      TimerOn(window);
      break;
  }
  return 0;
}

namespace {

// What start-up opens in step 12: the one command-line text of ViewerMain,
// or the file names a shell already split (ViewerMainFiles), and the exit
// code when that file cannot be loaded.
struct StartFiles {
  // Any non-null text, even an empty one, selects the single-text form; null means count and names
  // are used.
  const char* commandLine = nullptr;
  int count = 0;
  const char* const* names = nullptr;
  int loadFailedCode = 0;
};

bool OpenStartFiles(desk::Window window, const StartFiles& files) {
  if (files.commandLine) return OpenCommandLineFile(window, files.commandLine);
  return OpenCommandLineFiles(window, files.count, files.names);
}

int RunViewerMain(desk::Instance inst, const StartFiles& files, int showCommand);

}  // namespace

// A null command line becomes an empty one, since null would select the other form. A file that
// fails to load still ends with code 0.
int ViewerMain(desk::Instance inst, desk::Instance /*previousInstance*/, const char* commandLine,
               int showCommand) {
  StartFiles files;
  files.commandLine = commandLine ? commandLine : "";
  return RunViewerMain(inst, files, showCommand);
}

// Only the pointers are kept, so names must stay valid until this returns. A file that fails to
// load gives exit code 1.
int ViewerMainFiles(desk::Instance inst, int count, const char* const* names, int showCommand) {
  assert(count == 0 || names);
  StartFiles files;
  files.count = count;
  files.names = names;
  files.loadFailedCode = 1;
  return RunViewerMain(inst, files, showCommand);
}

namespace {

int RunViewerMain(desk::Instance inst, const StartFiles& files, int showCommand) {
  ResetViewerState();
  gViewer.homeView.transform = nullptr;
  instance = inst;
  // Returns directly rather than through the released label, because the instance name was not
  // acquired.
  if (!desk::SingleInstanceAcquire(VX_INSTANCE_NAME)) {
    char text[1024];
    desk::LoadStringRes(inst, IDS_ALREADY_RUNNING, text, sizeof text);
    desk::MessageBox(nullptr, text, "", MB_ICONSTOP | MB_OK);
    return 0;
  }
  gViewer.sceneReference[0] = '\0';
  gViewer.currentScenePath[0] = '\0';
  int code = 0;
  if (!RegisterMainWindowClass(inst)) goto released;
  ShowSplashScreen(inst);
  sys::ClockSleepMs(3000);
  // The list is allocated before the settings are read, and both come before the window, whose
  // WM_CREATE puts the recent files in the menu.
  AllocateRecentFiles();
  ReadSettings();
  CloseSplashScreen();
  if (!CreateMainWindow(inst)) {
    FreeRecentFiles();
    goto released;
  }
  if (!OpenRenderingContext(mainWindow)) {
    desk::DestroyWindow(mainWindow);
    FreeRecentFiles();
    goto released;
  }
  // The file is loaded while the window is still hidden. On failure the steps so far are undone,
  // the context before its window.
  if (!OpenStartFiles(mainWindow, files)) {
    CloseRenderingContext();
    desk::DestroyWindow(mainWindow);
    FreeRecentFiles();
    code = files.loadFailedCode;
    goto released;
  }
  desk::ShowWindow(mainWindow, showCommand);
  desk::UpdateWindow(mainWindow);
  {
    // The braces keep these initialised locals out of the label's scope; C++ forbids a goto from
    // jumping past them.
    desk::Accel accelerators = desk::LoadAccelerators(inst, VX_ACCELERATORS);
    desk::Msg msg;
    while (desk::GetMessage(&msg, nullptr, 0, 0) > 0) {
      // A key that matches an accelerator turns into a WM_COMMAND and must not be dispatched as a
      // key as well.
      if (!desk::TranslateAccelerator(mainWindow, accelerators, &msg)) {
        desk::TranslateMessage(&msg);
        desk::DispatchMessage(&msg);
      }
    }
    code = int(msg.wParam);
  }
  CloseRenderingContext();
  FreeRecentFiles();
released:
  desk::SingleInstanceRelease();
  return code;
}

}  // namespace
