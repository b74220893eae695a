// What this machine allows N fully independent copies of the one-thread
// frame of BM_RealMeshOurs (real_mesh_bench.cpp) drawn at once, each in a
// process of its own: shared caches, memory bandwidth and the clock under
// load slow every copy down, which caps what the frame on N threads can
// reach. The processes are forked from this one once the mesh is loaded,
// each drawing its own copy-on-write copy of the scene on one render
// thread; a run on one thread draws on the calling thread and never touches
// the render pool, whose helper threads a forked child does not have. Each
// copy warms its frame, waits for the start, draws kFrames frames and sends
// back the seconds they took; the time is the slowest copy's per frame.
// Counters: copies, triangles per second per copy (the slowest's),
// slowest_over_mean (how far the slowest copy lagged the others) and, once
// copies:1 of the mesh has run, x_one_copy: how many times one copy's rate
// the N copies draw together, each at the slowest one's rate.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/render3d/real_mesh.h"
#include "bench/render3d/real_mesh_frame.h"
#include "platform/render3d/render3d.h"

namespace {

// Frames each copy draws: about 0.3 s on one thread here.
constexpr int kFrames[kRealMeshCount] = {36, 8, 20, 16};
// How long the parent waits for a copy's next message before it gives up.
constexpr int kWaitMs = 60000;

// Reads exactly n bytes, waiting at most waitMs for each part (-1: for
// ever). Failure: false on an error, end of file or timeout.
bool ReadAll(int fd, void* to, size_t n, int waitMs) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    pollfd w{fd, POLLIN, 0};
    int ready = poll(&w, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

// Failure: false on an error (a closed pipe gives EPIPE: SIGPIPE is ignored
// while the copies run).
bool WriteAll(int fd, const void* from, size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

// One copy, in the forked child: never returns.
[[noreturn]] void RunCopy(RealMesh& r, int frames, int start, int to) {
  r3d::SetRenderThreads(1);
  DrawRealMesh(r);  // warms the frame's buffers and copies the pages it writes
  const char ready = 'r';
  char go;
  if (!WriteAll(to, &ready, 1) || !ReadAll(start, &go, 1, -1)) _exit(2);
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    DrawRealMesh(r);
    benchmark::DoNotOptimize(r3d::CameraPixels(r.camera, nullptr));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  _exit(WriteAll(to, &seconds, sizeof seconds) ? 0 : 3);
}

// Forks copies children, starts them together once all are warm and gives
// the slowest one's seconds for its frames and the mean of all. Every child
// is reaped on every path. Failure: a message (a fork or pipe error, a child
// that died, sent too little or did not exit cleanly); the seconds are then
// unset.
std::string RunCopies(RealMesh& r, int copies, int frames, double* slowest, double* mean) {
  assert(copies > 0 && frames > 0);
  int start[2];
  if (pipe(start) != 0) return std::string("pipe: ") + std::strerror(errno);
  struct Child {
    pid_t pid;
    int from;  // its ready byte, then its seconds
  };
  std::vector<Child> children;
  std::string error;
  for (int i = 0; i < copies && error.empty(); ++i) {
    int p[2];
    if (pipe(p) != 0) {
      error = std::string("pipe: ") + std::strerror(errno);
      break;
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      close(p[0]);
      for (const Child& c : children) close(c.from);
      RunCopy(r, frames, start[0], p[1]);
    }
    close(p[1]);
    if (pid < 0) {
      error = std::string("fork: ") + std::strerror(errno);
      close(p[0]);
      break;
    }
    children.push_back({pid, p[0]});
  }
  close(start[0]);
  for (const Child& c : children) {
    char ready;
    if (error.empty() && !ReadAll(c.from, &ready, 1, kWaitMs))
      error = "a copy died or hung before it was ready";
  }
  if (error.empty()) {
    const std::vector<char> go(children.size(), 'g');
    if (!WriteAll(start[1], go.data(), go.size())) error = "a copy died before the start";
  }
  close(start[1]);  // copies still waiting for the start (after a failure) see its end and exit
  double most = 0, sum = 0;
  for (const Child& c : children) {
    double seconds = 0;
    if (error.empty() && !ReadAll(c.from, &seconds, sizeof seconds, kWaitMs))
      error = "a copy died or hung before it sent its time";
    most = std::max(most, seconds);
    sum += seconds;
  }
  for (const Child& c : children) {
    close(c.from);
    if (!error.empty()) kill(c.pid, SIGKILL);  // a copy still drawing, or hung
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      error = "a copy did not exit cleanly";
  }
  if (error.empty()) {
    *slowest = most;
    *mean = sum / double(children.size());
  }
  return error;
}

int Copies(const benchmark::State& state) {
  return state.range(1) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(1));
}

void BM_RealMeshIndependentCopies(benchmark::State& state) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  const int which = int(state.range(0)), copies = Copies(state), frames = kFrames[which];
  // Seconds per frame of one copy alone, once copies:1 of the mesh has run.
  static double oneCopy[kRealMeshCount];
  void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
  double total = 0, lag = 0;
  for (auto _ : state) {
    double slowest = 0, mean = 0;
    std::string error = RunCopies(*r, copies, frames, &slowest, &mean);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(slowest / frames);
    total += slowest / frames;
    lag += slowest / mean;
  }
  signal(SIGPIPE, oldPipe);
  if (state.error_occurred()) return;
  const double perFrame = total / double(state.iterations());
  if (copies == 1) oneCopy[which] = perFrame;
  state.counters["copies"] = copies;
  state.counters["Mtris_per_s_per_copy"] = double(r->mesh.indices.size() / 3) / 1e6 / perFrame;
  state.counters["slowest_over_mean"] = lag / double(state.iterations());
  char label[96];
  if (oneCopy[which] > 0) {
    const double together = copies * oneCopy[which] / perFrame;
    state.counters["x_one_copy"] = together;
    std::snprintf(label, sizeof label, "%s: %d copies together = %.2f x one copy", r->name.c_str(), copies,
                  together);
  } else {
    std::snprintf(label, sizeof label, "%s (copies:1 did not run: no speed-up)", r->name.c_str());
  }
  state.SetLabel(label);
}

void MeshesCopies(benchmark::internal::Benchmark* b) {
  for (long m = 0; m < kRealMeshCount; ++m)
    for (long n : {1L, 4L, 8L, 0L}) b->Args({m, n});
  b->ArgNames({"mesh", "copies(0=all)"});
}

// Each iteration forks the copies afresh; the time is the mean of five.
BENCHMARK(BM_RealMeshIndependentCopies)
    ->Apply(MeshesCopies)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
