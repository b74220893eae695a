// Loading in a fresh process, as a user's vxrender or vxview run gets it:
// this benchmark program starts itself again as a loader child (the
// library's stream read alone, or the viewer's LoadSceneFile on the headless
// desktop set up as vxrender sets it up), which times its load and reports
// the scene's size; the parent takes the child's wall time and peak memory
// from wait4 (through a small spawner process, see StartChildSpawner). Beside it in every iteration: a fresh
// `cat FILE > /dev/null`, read(2) of the same cached file into a reused buffer in this process, and a fresh
// vxrender writing the scene's first image. The memory bound: the loader's peak less the same child's peak on
// the two-triangle file is at most the scene plus 16 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value a fraction q of the sorted values lie below (nearest rank).
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The library's read: header texts skipped, the SCEN chunk read as a scene.
// Prints "load_ms scene_bytes triangles".
int LibraryChild(const char* path, bool hugePages) {
  r3d::SetHugePageArrays(hugePages);
  r3d::LibraryOpen("MSWindows");
  r3d::SceneResourcesOpen();
  auto start = Clock::now();
  r3d::Stream* stream = r3d::StreamOpenRead(path);
  r3d::Scene* scene = nullptr;
  uint32_t type = 0;
  while (stream && !scene && r3d::StreamReadChunkHeader(stream, &type)) {
    if (type == r3d::CHUNK_SCEN)
      scene = r3d::StreamReadScene(stream, 0);
    else
      r3d::StreamSkipChunk(stream);
  }
  if (stream) r3d::StreamClose(stream);
  double ms = MsSince(start);
  if (!scene) return 1;
  std::printf("%.3f %zu %ld\n", ms, r3d::SceneMemoryBytes(scene), r3d::SceneTriangleCount(scene));
  std::fflush(stdout);
  return 0;
}

// The viewer as vxrender starts it (headless desktop, resources, main
// window, rendering context, shown), then its LoadSceneFile.
int ViewerChild(const char* path, const char* configDir, bool hugePages) {
  r3d::SetHugePageArrays(hugePages);
  setenv("XDG_CONFIG_HOME", configDir, 1);
  if (!desk::Init(desk::Backend::Headless)) return 1;
  desk::Instance inst = desk::GetInstance();
  RegisterViewerResources(inst);
  RegisterPanelResources(inst);
  if (!RegisterMainWindowClass(inst)) return 1;
  AllocateRecentFiles();
  desk::Window window = CreateMainWindow(inst);
  if (!window || !OpenRenderingContext(window)) return 1;
  desk::ShowWindow(window, SW_SHOWNORMAL);
  desk::UpdateWindow(window);
  desk::HeadlessRunUntilIdle();
  auto start = Clock::now();
  bool loaded = LoadSceneFile(window, path);
  double ms = MsSince(start);
  if (!loaded || !gViewer.scene) return 1;
  std::printf("%.3f %zu %ld\n", ms, r3d::SceneMemoryBytes(gViewer.scene),
              r3d::SceneTriangleCount(gViewer.scene));
  std::fflush(stdout);
  // The process ends here as a closed viewer would; teardown is not timed.
  _exit(0);
}

struct ChildRun {
  bool ok = false;
  double wallMs = 0;
  double peakMb = 0;  // ru_maxrss
  std::string out;    // what the child printed
};

// Children are started by a spawner process forked at the start of main,
// while this program is still small: a child's ru_maxrss counts the memory
// of the process it was exec'd from, so children of this process (which
// holds the benchmark's mesh and files) would all report at least its size.
int spawnerSocket = -1;

struct SpawnReply {
  int ok;
  double wallMs, peakMb;
};

// In the spawner: runs one request (a flag byte, 'n' for stdout to
// /dev/null or 'p' to capture it, then the arguments, each ending in NUL).
void ServeSpawn(int sock, const char* request, size_t size) {
  std::vector<char*> argv;
  for (size_t i = 1; i < size; i += std::strlen(request + i) + 1)
    argv.push_back(const_cast<char*>(request + i));
  argv.push_back(nullptr);
  bool capture = request[0] == 'p';
  int fds[2] = {-1, -1};
  SpawnReply reply{0, 0, 0};
  std::string out;
  if (capture && pipe(fds) != 0) {
    send(sock, &reply, sizeof reply, 0);
    return;
  }
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = capture ? fds[1] : open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    if (capture) close(fds[0]);
    close(sock);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (capture) {
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
  }
  int status = 0;
  struct rusage usage;
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    reply.wallMs = MsSince(start);
    reply.peakMb = usage.ru_maxrss / 1024.0;
    reply.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string message(reinterpret_cast<const char*>(&reply), sizeof reply);
  message += out.substr(0, 3000);
  send(sock, message.data(), message.size(), 0);
}

// Starts argv (argv[0] a path) with stdout to a pipe or /dev/null and waits.
ChildRun Spawn(const std::vector<std::string>& args, bool toNull) {
  ChildRun run;
  std::string request(1, toNull ? 'n' : 'p');
  for (const std::string& a : args) request += a + '\0';
  if (spawnerSocket < 0 || send(spawnerSocket, request.data(), request.size(), 0) < 0) return run;
  char reply[4096];
  ssize_t n = recv(spawnerSocket, reply, sizeof reply, 0);
  if (n < (ssize_t)sizeof(SpawnReply)) return run;
  SpawnReply r;
  memcpy(&r, reply, sizeof r);
  run.ok = r.ok != 0;
  run.wallMs = r.wallMs;
  run.peakMb = r.peakMb;
  run.out.assign(reply + sizeof r, size_t(n) - sizeof r);
  return run;
}

std::string SelfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// read(2) of the whole file into one reused 128 KB buffer, as cat reads.
double ReadSyscallMs(const std::string& path) {
  static std::vector<char> buffer(128 << 10);
  auto start = Clock::now();
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
  return MsSince(start);
}

// The loader children by argument: the library's read, the same with the
// clump arrays in small pages, the viewer's LoadSceneFile, the same with
// small pages.
const char* kModes[] = {"library", "library-small-pages", "viewer", "viewer-small-pages"};

// One iteration: a fresh cat, a fresh loader child and the in-process
// read(2) of the same file, in an order that turns each iteration; every
// few iterations a fresh vxrender too. Time: the loader's own load time.
void BM_FreshProcessLoad(benchmark::State& state) {
  const BenchFiles& files = TheFiles();
  std::string self = SelfPath();
  if (!files.ok || self.empty()) {
    state.SkipWithError("no benchmark files");
    return;
  }
  const char* mode = kModes[state.range(0)];
  std::string config = files.dir + "/config";
  mkdir(config.c_str(), 0700);
  auto loader = [&](const std::string& file) {
    return Spawn({self, "--load-child", mode, file, config}, false);
  };
  ChildRun base = loader(files.small);
  if (!base.ok) {
    state.SkipWithError("the loader child failed on the small file");
    return;
  }
  std::vector<double> loadMs, wallMs, peakMb, catMs, catPeak, readMs, renderMs, renderPeak;
  size_t sceneBytes = 0;
  long triangles = 0;
  for (auto _ : state) {
    size_t turn = loadMs.size() % 3;
    ChildRun run, cat;
    for (size_t step = 0; step < 3; ++step) {
      size_t which = (step + turn) % 3;
      if (which == 0)
        run = loader(files.vxs);
      else if (which == 1)
        cat = Spawn({"/bin/cat", files.vxs}, true);
      else
        readMs.push_back(ReadSyscallMs(files.vxs));
    }
    double childMs = 0;
    if (!run.ok || !cat.ok ||
        std::sscanf(run.out.c_str(), "%lf %zu %ld", &childMs, &sceneBytes, &triangles) != 3 ||
        triangles != files.triangles) {
      state.SkipWithError("a child failed");
      break;
    }
    state.SetIterationTime(childMs / 1000.0);
    loadMs.push_back(childMs);
    wallMs.push_back(run.wallMs);
    peakMb.push_back(run.peakMb);
    catMs.push_back(cat.wallMs);
    catPeak.push_back(cat.peakMb);
#ifdef VXRENDER_PATH
    if (loadMs.size() % 4 == 1) {
      ChildRun render = Spawn({VXRENDER_PATH, files.vxs, "-o", "/dev/null"}, true);
      if (render.ok) {
        renderMs.push_back(render.wallMs);
        renderPeak.push_back(render.peakMb);
      }
    }
#endif
  }
  if (loadMs.empty()) return;
  const double mb = 1024.0 * 1024.0, gb = 1e9;
  double bytes = double(files.vxsBytes);
  double load = Median(loadMs), cat = Median(catMs), rd = Median(readMs);
  state.counters["file_mb"] = bytes / mb;
  state.counters["load_ms"] = load;
  // Fresh memory costs vary a lot on a shared machine: the spread too.
  state.counters["load_ms_p10"] = Quantile(loadMs, 0.1);
  state.counters["load_ms_p90"] = Quantile(loadMs, 0.9);
  state.counters["load_GBps"] = bytes / gb / (load / 1000);
  state.counters["read2_ms"] = rd;
  state.counters["read2_GBps"] = bytes / gb / (rd / 1000);
  state.counters["load_share_of_read2"] = rd / load;
  state.counters["wall_ms"] = Median(wallMs);
  state.counters["cat_wall_ms"] = cat;
  state.counters["cat_GBps"] = bytes / gb / (cat / 1000);
  state.counters["peak_mb"] = Median(peakMb);
  state.counters["cat_peak_mb"] = Median(catPeak);
  state.counters["base_peak_mb"] = base.peakMb;
  state.counters["scene_mb"] = double(sceneBytes) / mb;
  state.counters["scene_bytes_per_triangle"] = double(sceneBytes) / double(triangles);
  double over = *std::max_element(peakMb.begin(), peakMb.end()) - base.peakMb;
  state.counters["peak_over_base_mb"] = over;
  state.counters["bound_mb"] = double(sceneBytes) / mb + 16;
  state.counters["within_bound"] = over <= double(sceneBytes) / mb + 16 ? 1 : 0;
  state.counters["goal_1_5_GBps_met"] = bytes / gb / (load / 1000) >= 1.5 ? 1 : 0;
  if (!renderMs.empty()) {
    state.counters["vxrender_wall_ms"] = Median(renderMs);
    state.counters["vxrender_peak_mb"] = Median(renderPeak);
  }
}

}  // namespace

int RunLoadChild(int argc, char** argv) {
  if (argc < 4) return 2;
  if (std::strcmp(argv[2], "library") == 0) return LibraryChild(argv[3], true);
  if (std::strcmp(argv[2], "library-small-pages") == 0) return LibraryChild(argv[3], false);
  if (std::strcmp(argv[2], "viewer") == 0 && argc >= 5) return ViewerChild(argv[3], argv[4], true);
  if (std::strcmp(argv[2], "viewer-small-pages") == 0 && argc >= 5)
    return ViewerChild(argv[3], argv[4], false);
  return 2;
}

void StartChildSpawner() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    static char request[8192];
    ssize_t n;
    while ((n = recv(sv[1], request, sizeof request - 1, 0)) > 0) {
      request[n] = '\0';
      ServeSpawn(sv[1], request, size_t(n));
    }
    _exit(0);
  }
  close(sv[1]);
  if (pid > 0)
    spawnerSocket = sv[0];
  else
    close(sv[0]);
}

void RegisterFreshLoadBenchmarks() {
  benchmark::RegisterBenchmark("BM_FreshProcessLoad", BM_FreshProcessLoad)
      ->ArgName("loader")
      ->Arg(0)
      ->Arg(1)
      ->Arg(2)
      ->Arg(3)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
}
