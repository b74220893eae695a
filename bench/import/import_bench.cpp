// Opening real model files in the viewer: the time from the viewer's
// LoadSceneFile on the file to its first frame on the headless desktop,
// (a) directly, through the import worker, (b) the way it went before: the
// vxs-convert program, then the viewer loading the .vxs it wrote, and (c)
// the third-party reader's bare read in this process (assimp's ReadFile
// with no post-processing for the OBJ; Open CASCADE's read and tessellation
// for the STEP part), and (d) assimp's bare read of the OBJ in a fresh
// process (bench_bare_read, timed from spawn to exit): the direct opening
// reads in a fresh worker process, which pays for a new heap's pages where
// (c), after its first run, reuses its own. The goal: the direct opening
// of the 332k-triangle OBJ shows its first frame in under 1.5 x assimp's
// bare read.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/automation.h"
#include "platform/import/import.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

extern char** environ;

namespace {

struct Files {
  bool made = false;
  std::string dir, obj, step;
};

Files& TheFiles();

// The scratch folder (the decompressed OBJ, the settings, the converted
// scene) goes when the benchmark ends.
void RemoveScratch() {
  std::string cmd = "rm -rf '" + TheFiles().dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", TheFiles().dir.c_str());
}

Files& TheFiles() {
  static Files f;
  if (f.made) return f;
  f.made = true;
  char name[] = "/tmp/vx-import-bench-XXXXXX";
  f.dir = mkdtemp(name);
  std::atexit(RemoveScratch);
  const char* gz = "/usr/share/doc/openfoam-examples/examples/resources/geometry/motorBike.obj.gz";
  struct stat st;
  if (stat(gz, &st) == 0) {
    std::string out = f.dir + "/motorBike.obj";
    std::string cmd = std::string("gzip -dc '") + gz + "' > '" + out + "'";
    if (std::system(cmd.c_str()) == 0) f.obj = out;
  }
  const char* step = "/usr/share/opencascade/data/step/linkrods.step";
  if (stat(step, &st) == 0) f.step = step;
  std::string config = f.dir + "/config";
  mkdir(config.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  return f;
}

const std::string& FileOf(int which) { return which == 0 ? TheFiles().obj : TheFiles().step; }

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The viewer's main window on the headless desktop, made as start-up makes it.
bool OpenViewer(desk::Window* window) {
  if (!desk::Init(desk::Backend::Headless)) return false;
  desk::Instance inst = desk::GetInstance();
  RegisterViewerResources(inst);
  RegisterPanelResources(inst);
  gViewer = ViewerState{};
  gSettings = ViewerSettings{};
  ResetNavigationState();
  if (!RegisterMainWindowClass(inst)) return false;
  AllocateRecentFiles();
  if (!CreateMainWindow(inst)) return false;
  *window = mainWindow;
  if (!OpenRenderingContext(*window)) return false;
  desk::ShowWindow(*window, SW_SHOWNORMAL);
  desk::UpdateWindow(*window);
  desk::HeadlessRunUntilIdle();
  return true;
}

void CloseViewer(desk::Window window) {
  ResetNavigationState();
  CloseRenderingContext();
  if (window && desk::IsWindow(window)) desk::DestroyWindow(window);
  desk::HeadlessRunUntilIdle();
  FreeRecentFiles();
  desk::Shutdown();
}

// Runs args[0] with stdout to /dev/null and waits for it: its exit status, or -1.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunConvert(const std::string& in, const std::string& out) {
  return RunProgram({VXS_CONVERT_PROGRAM, "--no-progress", in, out});
}

// Arguments: 0 motorBike.obj, 1 linkrods.step.
void BM_BareRead(benchmark::State& state) {
  const std::string& path = FileOf(int(state.range(0)));
  if (path.empty()) return state.SkipWithError("the model file's package is not installed");
  long triangles = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (state.range(0) == 0) {
      Assimp::Importer importer;
      const aiScene* scene = importer.ReadFile(path, 0);
      if (!scene) return state.SkipWithError(importer.GetErrorString());
      triangles = 0;
      for (unsigned i = 0; i < scene->mNumMeshes; i++) triangles += scene->mMeshes[i]->mNumFaces;
    } else {
      Model model;
      std::string error;
      if (!ImportModelInProcess(path, ImportOptions(), &model, &error))
        return state.SkipWithError(error.c_str());
      triangles = long(ModelPolygonCount(model));
    }
    state.SetIterationTime(MsSince(start) / 1000);
  }
  state.counters["triangles"] = double(triangles);
}

// assimp's bare read of the OBJ in a process of its own, from its spawn to
// its exit, in the benchmark's own environment (the malloc settings the
// import worker is given are the worker's, not assimp's).
void BM_BareReadFreshProcess(benchmark::State& state) {
  const std::string& path = FileOf(int(state.range(0)));
  if (path.empty()) return state.SkipWithError("the model file's package is not installed");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (RunProgram({BARE_READ_PROGRAM, path}) != 0) return state.SkipWithError("bench_bare_read failed");
    state.SetIterationTime(MsSince(start) / 1000);
  }
}

// The model alone, without the viewer: read in this process (way 0) or
// through the worker and the pipe (way 1), to show where the time goes.
void ModelOnly(benchmark::State& state, bool worker) {
  const std::string& path = FileOf(int(state.range(0)));
  if (path.empty()) return state.SkipWithError("the model file's package is not installed");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Model model;
    std::string error;
    bool ok = worker ? ImportModel(path, ImportOptions(), &model, &error)
                     : ImportModelInProcess(path, ImportOptions(), &model, &error);
    if (!ok) return state.SkipWithError(error.c_str());
    state.SetIterationTime(MsSince(start) / 1000);
    state.counters["triangles"] = double(ModelPolygonCount(model));
  }
}
void BM_ReaderInProcess(benchmark::State& state) { ModelOnly(state, false); }
void BM_ReaderThroughWorker(benchmark::State& state) { ModelOnly(state, true); }

// way 0: direct opening; way 1: vxs-convert, then the .vxs load. Each ends
// with the first frame drawn.
void OpenToFirstFrame(benchmark::State& state, int way) {
  const std::string& path = FileOf(int(state.range(0)));
  if (path.empty()) return state.SkipWithError("the model file's package is not installed");
  desk::Window window = nullptr;
  if (!OpenViewer(&window)) {
    CloseViewer(window);
    return state.SkipWithError("the viewer did not start");
  }
  std::string vxs = TheFiles().dir + "/converted.vxs";
  double convertMs = 0, loadMs = 0, frameMs = 0;  // the load and the frame, summed
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (way == 1) {
      if (RunConvert(path, vxs) != 0) {
        state.SkipWithError("vxs-convert failed");
        break;
      }
      convertMs = MsSince(start);
    }
    auto load = std::chrono::steady_clock::now();
    if (!LoadSceneFile(window, way == 1 ? vxs.c_str() : path.c_str())) {
      state.SkipWithError("the viewer did not open the file");
      break;
    }
    loadMs += MsSince(load);
    auto frame = std::chrono::steady_clock::now();
    RenderAndShow(window);
    frameMs += MsSince(frame);
    state.SetIterationTime(MsSince(start) / 1000);
    state.counters["triangles"] = double(r3d::SceneTriangleCount(gViewer.scene));
    desk::HeadlessRunUntilIdle();
  }
  if (way == 1) state.counters["convert_ms"] = convertMs;
  // where the time went: the loader, then the first frame (means)
  if (state.iterations() > 0) {
    state.counters["load_ms"] = loadMs / double(state.iterations());
    state.counters["frame_ms"] = frameMs / double(state.iterations());
  }
  CloseViewer(window);
}

void BM_ViewerOpensDirectly(benchmark::State& state) { OpenToFirstFrame(state, 0); }
void BM_ConvertThenViewerLoads(benchmark::State& state) { OpenToFirstFrame(state, 1); }

BENCHMARK(BM_BareRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareReadFreshProcess)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReaderInProcess)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReaderThroughWorker)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ViewerOpensDirectly)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ConvertThenViewerLoads)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
