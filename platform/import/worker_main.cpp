// vx-import-worker (meshes, through assimp) and vx-cad-worker (STEP, IGES,
// BREP, through Open CASCADE), built from this one file: reads one file
// and writes progress and then the model (or the reason it failed) to fd 3,
// for the process that started it. It limits its own address space (except
// in sanitizer builds, whose shadow memory needs the whole of it), dies with
// its parent, and turns running out of memory into a message of its own.
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/import/import.h"
#include "platform/import/model_wire.h"
#include "platform/import/readers.h"
#include "platform/import/sandbox.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VX_WORKER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VX_WORKER_SANITIZED 1
#endif
#endif

#ifdef VX_WORKER_SANITIZED
// The readers' own leaks are not ours to report, and a crash in them must
// end the worker with its signal, which is what the caller reports.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:allocator_may_return_"
         "null=1";
}
// The same when the environment turns leak checks on for the whole suite:
// Open CASCADE and assimp keep allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\nleak:libassimp\nleak:libtbb\n"; }
#endif

namespace {

const int kAnswerFd = 3;

bool WriteAll(const std::string& data) {
  size_t at = 0;
  while (at < data.size()) {
    ssize_t n = write(kAnswerFd, data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

void OutOfMemory() {
  // No allocation here: the message is built in a fixed buffer.
  char message[WIRE_HEADER_SIZE] = {char(WIRE_MEMORY)};
  ssize_t ignored = write(kAnswerFd, message, sizeof message);
  (void)ignored;
  _exit(3);
}

// A fresh process pays a page fault, and the clearing of a page, for every
// part of the heap it touches: for a large mesh that is as much time as the
// parsing. A second thread faults the heap in ahead of the reader, on
// another core, as the heap grows (MADV_POPULATE_WRITE fills page tables
// without changing the memory, so it is safe beside the reader's writes).
// The malloc settings the worker is started with keep the heap in one
// piece that grows by large steps and is never handed back.
#ifndef VX_PREFAULT_THREADS
#define VX_PREFAULT_THREADS 2
#endif
struct Prefault {
  std::atomic<bool> stop{false};
  std::atomic<uintptr_t> next{0};  // the next piece a thread takes
  uintptr_t end = 0;
};

// Each of the threads takes the next 2 MB of the heap in turn (none run in
// sanitized builds, whose allocator is not malloc's).
[[maybe_unused]] void PrefaultHeap(Prefault* p) {
  const uintptr_t step = 2u << 20;
  for (;;) {
    uintptr_t at = p->next.fetch_add(step);
    if (at >= p->end) return;
    uintptr_t top;
    while ((top = std::min(uintptr_t(syscall(SYS_brk, 0)), p->end) & ~uintptr_t(4095)) <= at) {
      if (p->stop.load(std::memory_order_relaxed)) return;
      usleep(200);
    }
    if (p->stop.load(std::memory_order_relaxed)) return;
    madvise(reinterpret_cast<void*>(at), std::min(top - at, step),
            MADV_POPULATE_WRITE);  // a failure leaves faults to the reader
  }
}

struct ProgressState {
  std::chrono::steady_clock::time_point last;
  int lastPermille = -1;
};

// Reports at most every 50 ms, or when the fraction moved by a tenth of a
// percent, which keeps the caller's stall clock fed without flooding it.
void ReportProgress(void* context, double fraction) {
  ProgressState* s = static_cast<ProgressState*>(context);
  auto now = std::chrono::steady_clock::now();
  int permille = int(fraction * 1000);
  if (permille == s->lastPermille && now - s->last < std::chrono::milliseconds(50)) return;
  s->lastPermille = permille;
  s->last = now;
  std::string m;
  WireAppend(&m, WIRE_PROGRESS, &fraction, sizeof fraction);
  WriteAll(m);
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_IGN);
  for (int fd = kAnswerFd + 1; fd < 1024; fd++) close(fd);
  std::string path;
  ImportOptions options;
  uint64_t memory = 0;
  if (!ParseWorkerArguments(argc, argv, &path, &options, &memory)) {
    std::fprintf(stderr,
                 "usage: vx-import-worker [--up file|z|y] [--deflection D] [--memory BYTES] -- FILE\n"
                 "(answers on fd 3; started by the viewer and vxs-convert)\n");
    return 2;
  }
#ifndef VX_WORKER_SANITIZED
  if (memory > 0) {
    rlimit limit{rlim_t(memory), rlim_t(memory)};
    setrlimit(RLIMIT_AS, &limit);
  }
#endif
  std::set_new_handler(OutOfMemory);
#if !VX_WORKER_CAD
  // The mesh conversion's threads allocate from the one heap the helpers
  // below fault in ahead, not from fresh arenas of their own.
  mallopt(M_ARENA_MAX, 1);
#endif
  ProgressState progress;
  options.progress = ReportProgress;
  options.progressContext = &progress;
  Model model;
  std::string error;
  std::string out;
  bool ok = false;
  Prefault prefault;
  std::thread prefaulters[VX_PREFAULT_THREADS];
  try {
    uint64_t size = 0;
    ok = ImportCheckInput(path, &size, &error);
#ifndef VX_WORKER_SANITIZED
    if (ok) {
      // About what a mesh reader's heap grows to: ten times the file,
      // within a quarter of the memory limit.
      uint64_t budget = std::min<uint64_t>(size * 10, memory ? memory / 4 : 1ull << 30);
      // from the start of the heap (malloc's main arena ends at the break)
      prefault.next = (uintptr_t(syscall(SYS_brk, 0)) - mallinfo2().arena) & ~uintptr_t(4095);
      prefault.end = prefault.next + uintptr_t(budget);
      try {
        for (std::thread& t : prefaulters) t = std::thread(PrefaultHeap, &prefault);
      } catch (const std::system_error&) {
        // no thread to spare: the reader faults its pages in itself
      }
    }
#endif
#if VX_WORKER_CAD
    ok = ok && ReadCadFile(path, options, &model, &error);
#else
    AssimpRun run;
    run.leaveToExit = true;
    ok = ok && ReadWithAssimp(path, options, &model, &error, run);
#endif
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (const std::exception& e) {
    error = "cannot read " + path + ": " + e.what();
  }
  prefault.stop = true;
  for (std::thread& t : prefaulters)
    if (t.joinable()) t.join();
  if (ok) {
    // The header, then the body as it was encoded: no copy of the model.
    std::string body = WireEncodeModel(model);
    model = Model();
    out.resize(WIRE_HEADER_SIZE);
    out[0] = char(WIRE_MODEL);
    uint64_t length = body.size();
    std::memcpy(out.data() + 1, &length, 8);
    return WriteAll(out) && WriteAll(body) ? 0 : 1;
  } else {
    WireAppend(&out, WIRE_ERROR, error.data(), error.size());
  }
  return WriteAll(out) ? 0 : 1;
}
