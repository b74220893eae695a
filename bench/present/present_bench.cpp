// A momentum step of the viewer on the real display: motorBike (332k
// triangles, converted once by vxs-convert from openfoam-examples' OBJ)
// loaded by the viewer's own loader into a main window whose viewport is
// 1280 x 1024; each iteration is the timer's step (MomentumStep, then
// RenderAndShow, which draws and copies the frame into the window's
// framebuffer) and its presentation (UpdateWindow: the backend puts the
// framebuffer on the X server and waits for the server to have it). Ways:
// 0 the fltk backend with X shared memory, 1 the fltk backend with one plain
// upload (VX_NO_XSHM=1), 2 the headless backend (no presentation: the
// frame alone). Counters: present_ms (mean time of UpdateWindow),
// present_share (its part of the frame), frame_ms (mean whole step), and
// show_ms, the whole presentation measured alone (copy into the framebuffer
// and upload, no drawing), with show_share = show_ms / frame_ms.
// Needs DISPLAY (an Xvfb of 1600 x 1200 or more); the ways skip without it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/desktop/desktop.h"
#include "platform/desktop/automation.h"
#include "platform/render3d/render3d.h"
#include "vxview/shell/camera_show.h"
#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/viewer_state.h"

namespace {

const char* kMotorBike = "/usr/share/doc/openfoam-examples/examples/resources/geometry/motorBike.obj.gz";

struct Files {
  bool ok = false;
  std::string dir, vxs, error;
};

// motorBike as a .vxs, made once per run in a temporary directory.
const Files& TheFiles() {
  static Files f;
  static bool made = false;
  if (made) return f;
  made = true;
  char dir[] = "/tmp/vx-present-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    f.error = "no temporary directory";
    return f;
  }
  f.dir = dir;
  f.vxs = f.dir + "/motorBike.vxs";
  std::string obj = f.dir + "/motorBike.obj";
  std::string unpack = std::string("gzip -dc '") + kMotorBike + "' > '" + obj + "'";
  std::string convert =
      std::string("'") + VXS_CONVERT_PATH + "' '" + obj + "' '" + f.vxs + "' >/dev/null 2>&1";
  if (std::system(unpack.c_str()) != 0)
    f.error = std::string("cannot unpack ") + kMotorBike;
  else if (std::system(convert.c_str()) != 0)
    f.error = "vxs-convert failed on motorBike.obj";
  else
    f.ok = true;
  unlink(obj.c_str());
  return f;
}

struct Viewer {
  desk::Window window = nullptr;
  bool desktop = false;
};

bool OpenViewer(int way, const Files& files, Viewer* v) {
  std::string config = files.dir + "/config";
  mkdir(config.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (way == 1)
    setenv("VX_NO_XSHM", "1", 1);
  else
    unsetenv("VX_NO_XSHM");
  if (!desk::Init(way == 2 ? desk::Backend::Headless : desk::Backend::Fltk)) return false;
  v->desktop = true;
  if (way == 2) desk::HeadlessSetDisplay(24, 1600, 1200);
  desk::Instance inst = desk::GetInstance();
  RegisterViewerResources(inst);
  RegisterPanelResources(inst);
  gViewer = ViewerState{};
  gSettings = ViewerSettings{};
  ResetNavigationState();
  if (!RegisterMainWindowClass(inst)) return false;
  AllocateRecentFiles();
  if (!CreateMainWindow(inst)) return false;
  v->window = mainWindow;
  if (!OpenRenderingContext(v->window)) return false;
  desk::ShowWindow(v->window, SW_SHOWNORMAL);
  desk::UpdateWindow(v->window);
  if (way == 2) {
    desk::HeadlessResizeClient(v->window, 1280, 1024 + VX_BANDS_HEIGHT);
    desk::HeadlessRunUntilIdle();
  } else {
    // The outer size for a client area of 1280 x (1024 + bands), then the
    // display's events (the size) taken in.
    desk::Rect outer = desk::GetWindowRect(v->window), client = desk::GetClientRect(v->window);
    int extraW = (outer.right - outer.left) - (client.right - client.left);
    int extraH = (outer.bottom - outer.top) - (client.bottom - client.top);
    desk::MoveWindow(v->window, 0, 0, 1280 + extraW, 1024 + VX_BANDS_HEIGHT + extraH, true);
    for (int i = 0; i < 50; ++i) {
      desk::Msg m;
      while (desk::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) desk::DispatchMessage(&m);
      usleep(10000);
    }
  }
  if (!LoadSceneFile(v->window, files.vxs.c_str())) return false;
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
  return vw == 1280 && vh == 1024;
}

void CloseViewer(Viewer* v) {
  if (!v->desktop) return;
  ResetNavigationState();
  CloseRenderingContext();
  if (v->window && desk::IsWindow(v->window)) desk::DestroyWindow(v->window);
  FreeRecentFiles();
  desk::Shutdown();
  *v = Viewer{};
}

double MsSince(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_MomentumFrame(benchmark::State& state) {
  int way = int(state.range(0));
  const Files& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError(files.error.c_str());
    return;
  }
  const char* display = std::getenv("DISPLAY");
  if (way != 2 && (!display || !*display)) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  Viewer v;
  if (!OpenViewer(way, files, &v)) {
    state.SkipWithError("the viewer did not open motorBike at 1280 x 1024");
    CloseViewer(&v);
    return;
  }
  // A turn of 1.5 degrees about the view's up axis a step, as a fling leaves.
  double a = 1.5 * M_PI / 180,
         step[4][4] = {
             {std::cos(a), 0, -std::sin(a), 0}, {0, 1, 0, 0}, {std::sin(a), 0, std::cos(a), 0}, {0, 0, 0, 1}};
  SetRotationStep(step);
  double present = 0, frame = 0;
  long n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    MomentumStep();
    RenderAndShow(v.window);
    auto t1 = std::chrono::steady_clock::now();
    desk::UpdateWindow(v.window);
    auto t2 = std::chrono::steady_clock::now();
    present += MsSince(t1, t2);
    frame += MsSince(t0, t2);
    ++n;
  }
  // The presentation alone: the camera's image copied into the framebuffer
  // and put on the display, without drawing.
  double show = 0;
  const int shows = 30;
  for (int i = 0; i < shows; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    r3d::CameraMarkViewport(gViewer.camera);
    desk::DC dc = desk::GetDC(v.window);
    ShowCamera(gViewer.camera, dc);
    desk::ReleaseDC(v.window, dc);
    desk::UpdateWindow(v.window);
    show += MsSince(t0, std::chrono::steady_clock::now());
  }
  state.counters["triangles"] = double(r3d::SceneTriangleCount(gViewer.scene));
  state.counters["frame_ms"] = n ? frame / double(n) : 0;
  state.counters["present_ms"] = n ? present / double(n) : 0;
  state.counters["present_share"] = frame > 0 ? present / frame : 0;
  state.counters["show_ms"] = show / shows;
  state.counters["show_share"] = n && frame > 0 ? (show / shows) / (frame / double(n)) : 0;
  state.SetLabel(way == 0   ? "fltk shared memory"
                 : way == 1 ? "fltk one upload"
                            : "headless (no presentation)");
  CloseViewer(&v);
}
BENCHMARK(BM_MomentumFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
