// The viewer itself on the 1M-triangle .vxs of mesh_files: its real
// LoadSceneFile followed by one RenderAndShow of the main window on the
// headless desktop, timed apart and together, beside the library's plain
// read of the same file in the same iterations; and the frame alone with the
// scene already loaded. Each runs with the window as the viewer opens it and
// with a 1280 x 1024 viewport.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/vxsload/mesh_files.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/automation.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

namespace {

// The viewer on the headless desktop with its main window made as the
// viewer's start-up makes it: resources, window class, window, rendering
// context, shown. clientWidth > 0 resizes the client area as a user would.
struct ViewerRun {
  desk::Window window = nullptr;
  bool desktop = false;
  int viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  uint32_t background = 0;  // a viewport pixel of the empty scene's frame
};

bool OpenViewer(const BenchFiles& files, int clientWidth, int clientHeight, ViewerRun* run) {
  std::string config = files.dir + "/config";
  mkdir(config.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (!desk::Init(desk::Backend::Headless)) return false;
  run->desktop = true;
  desk::Instance inst = desk::GetInstance();
  RegisterViewerResources(inst);
  RegisterPanelResources(inst);
  gViewer = ViewerState{};
  gSettings = ViewerSettings{};
  ResetNavigationState();
  if (!RegisterMainWindowClass(inst)) return false;
  AllocateRecentFiles();
  if (!CreateMainWindow(inst)) return false;
  run->window = mainWindow;
  if (!OpenRenderingContext(run->window)) return false;
  desk::ShowWindow(run->window, SW_SHOWNORMAL);
  desk::UpdateWindow(run->window);
  if (clientWidth > 0) desk::HeadlessResizeClient(run->window, clientWidth, clientHeight);
  desk::HeadlessRunUntilIdle();
  RenderAndShow(run->window);
  r3d::CameraGetViewport(gViewer.camera, &run->viewportX, &run->viewportY, &run->viewportWidth,
                         &run->viewportHeight);
  run->background = desk::WindowPixel(run->window, run->viewportX + run->viewportWidth / 2,
                                      run->viewportY + run->viewportHeight / 2);
  return run->viewportWidth > 0 && run->viewportHeight > 0;
}

void CloseViewer(ViewerRun* run) {
  if (!run->desktop) return;
  ResetNavigationState();
  CloseRenderingContext();
  if (run->window && desk::IsWindow(run->window)) desk::DestroyWindow(run->window);
  desk::HeadlessRunUntilIdle();
  FreeRecentFiles();
  desk::Shutdown();
  *run = ViewerRun{};
}

// Viewport pixels of the main window that are not the background: the
// scene is shown when there are any.
long ScenePixels(const ViewerRun& run) {
  long n = 0;
  for (int y = run.viewportY; y < run.viewportY + run.viewportHeight; y++)
    for (int x = run.viewportX; x < run.viewportX + run.viewportWidth; x++)
      if (desk::WindowPixel(run.window, x, y) != run.background) n++;
  return n;
}

// Client sizes by argument: 0 the window as the viewer opens it, 1 a client
// area whose viewport is 1280 x 1024.
void ClientSize(int arg, int* width, int* height) {
  *width = arg == 1 ? 1280 : 0;
  *height = arg == 1 ? 1024 + VX_BANDS_HEIGHT : 0;
}

void ViewportCounters(benchmark::State& state, const ViewerRun& run) {
  state.counters["viewport_w"] = run.viewportWidth;
  state.counters["viewport_h"] = run.viewportHeight;
  state.counters["triangles"] = gViewer.scene ? (double)r3d::SceneTriangleCount(gViewer.scene) : 0;
  state.counters["scene_pixels"] = (double)ScenePixels(run);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MsSince(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// One timed iteration: the viewer's LoadSceneFile on the 1M-triangle file,
// then one RenderAndShow of the main window (what a dropped file costs
// before the scene is on screen). The viewer holds a two-triangle scene
// before each load, as after start-up, so the timed load does not include
// destroying the previous big scene. In the same iteration, untimed: the
// library's own read of the file and a second frame (the steady frame).
// Time is the mean of the load plus the first frame; the counters are
// medians, and the goal is that sum at or below the library's read plus the
// steady frame (goal_met_share: the iterations where it held).
void BM_ViewerLoadScene(benchmark::State& state) {
  const BenchFiles& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("no benchmark files");
    return;
  }
  ViewerRun run;
  int width = 0, height = 0;
  ClientSize((int)state.range(0), &width, &height);
  if (!OpenViewer(files, width, height, &run)) {
    state.SkipWithError("the viewer did not start");
    CloseViewer(&run);
    return;
  }
  std::vector<double> library, load, firstFrame, frame, shownSum, goalSum;
  long met = 0;
  for (auto _ : state) {
    if (!LoadSceneFile(run.window, files.small.c_str())) {
      state.SkipWithError("the viewer refused the small scene");
      break;
    }
    desk::HeadlessRunUntilIdle();
    // The library's read goes first in even iterations and last in odd
    // ones, so neither side always finds the memory the other just freed.
    long libraryTriangles = -1;
    double libraryMs = 0;
    auto libraryRead = [&] {
      auto start = std::chrono::steady_clock::now();
      libraryTriangles = LibraryReadScene(files.vxs, nullptr);
      libraryMs = MsSince(start, std::chrono::steady_clock::now());
    };
    bool libraryFirst = library.size() % 2 == 0;
    if (libraryFirst) libraryRead();
    auto t1 = std::chrono::steady_clock::now();
    bool loaded = LoadSceneFile(run.window, files.vxs.c_str());
    auto t2 = std::chrono::steady_clock::now();
    RenderAndShow(run.window);
    auto t3 = std::chrono::steady_clock::now();
    long shown = ScenePixels(run);
    auto t3b = std::chrono::steady_clock::now();
    RenderAndShow(run.window);
    auto t4 = std::chrono::steady_clock::now();
    if (!libraryFirst) libraryRead();
    if (!loaded || libraryTriangles != files.triangles) {
      state.SkipWithError("the 1M-triangle scene was not loaded");
      break;
    }
    if (shown == 0) {
      state.SkipWithError("the first frame does not show the scene");
      break;
    }
    state.SetIterationTime(MsSince(t1, t3) / 1000.0);
    library.push_back(libraryMs);
    load.push_back(MsSince(t1, t2));
    firstFrame.push_back(MsSince(t2, t3));
    frame.push_back(MsSince(t3b, t4));
    shownSum.push_back(load.back() + firstFrame.back());
    goalSum.push_back(libraryMs + frame.back());
    if (shownSum.back() <= goalSum.back()) met++;
    desk::HeadlessRunUntilIdle();
  }
  if (!library.empty()) {
    // Medians over the iterations: the machine is shared, and one slow
    // iteration should not decide the goal.
    ViewportCounters(state, run);
    double frameMs = Median(frame);
    state.counters["library_read_ms"] = Median(library);
    state.counters["load_ms"] = Median(load);
    state.counters["first_frame_ms"] = Median(firstFrame);
    state.counters["load_plus_frame_ms"] = Median(shownSum);
    state.counters["frame_ms"] = frameMs;
    // The goal: the scene is shown within the library's read plus one frame.
    state.counters["goal_ms"] = Median(goalSum);
    state.counters["within_goal"] = Median(shownSum) <= Median(goalSum) ? 1 : 0;
    state.counters["goal_met_share"] = double(met) / double(library.size());
    // The library's load allowance is assimp's PLY read of the same mesh.
    if (assimpReadMs > 0) {
      state.counters["assimp_plus_frame_ms"] = assimpReadMs + frameMs;
      state.counters["within_assimp_plus_frame"] = Median(shownSum) <= assimpReadMs + frameMs ? 1 : 0;
    }
  }
  CloseViewer(&run);
}

// The frame alone: RenderAndShow of the main window with the 1M-triangle
// scene already loaded by the viewer.
void BM_ViewerFrame(benchmark::State& state) {
  const BenchFiles& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("no benchmark files");
    return;
  }
  ViewerRun run;
  int width = 0, height = 0;
  ClientSize((int)state.range(0), &width, &height);
  if (!OpenViewer(files, width, height, &run) || !LoadSceneFile(run.window, files.vxs.c_str())) {
    state.SkipWithError("the viewer did not load the scene");
    CloseViewer(&run);
    return;
  }
  desk::HeadlessRunUntilIdle();
  for (auto _ : state) RenderAndShow(run.window);
  int threads = r3d::RenderThreads();
  state.counters["render_threads"] = threads > 0 ? threads : (double)sysconf(_SC_NPROCESSORS_ONLN);
  ViewportCounters(state, run);
  CloseViewer(&run);
}

}  // namespace

void RegisterViewerBenchmarks() {
  benchmark::RegisterBenchmark("BM_ViewerFrame", BM_ViewerFrame)
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::RegisterBenchmark("BM_ViewerLoadScene", BM_ViewerLoadScene)
      ->Arg(0)
      ->Arg(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
}
