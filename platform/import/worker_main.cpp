// vx-import-worker (meshes, through assimp) and vx-cad-worker (STEP, IGES,
// BREP, through Open CASCADE), built from this one file: reads one file
// and writes progress and then the model (or the reason it failed) to fd 3,
// for the process that started it. It limits its own address space (except
// in sanitizer builds, whose shadow memory needs the whole of it), dies with
// its parent, and turns running out of memory into a message of its own.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>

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
extern "C" const char *__asan_default_options() {
  return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:allocator_may_return_null=1";
}
// The same when the environment turns leak checks on for the whole suite:
// Open CASCADE and assimp keep allocations for the life of the process.
extern "C" const char *__lsan_default_suppressions() { return "leak:libTK\nleak:libassimp\nleak:libtbb\n"; }
#endif

namespace {

const int kAnswerFd = 3;

bool WriteAll(const std::string &data) {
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

struct ProgressState {
  std::chrono::steady_clock::time_point last;
  int lastPermille = -1;
};

// Reports at most every 50 ms, or when the fraction moved by a tenth of a
// percent, which keeps the caller's stall clock fed without flooding it.
void ReportProgress(void *context, double fraction) {
  ProgressState *s = static_cast<ProgressState *>(context);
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

int main(int argc, char **argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_IGN);
  for (int fd = kAnswerFd + 1; fd < 1024; fd++) close(fd);
  std::string path;
  ImportOptions options;
  uint64_t memory = 0;
  if (!ParseWorkerArguments(argc, argv, &path, &options, &memory)) {
    std::fprintf(stderr, "usage: vx-import-worker [--up file|z|y] [--deflection D] [--memory BYTES] -- FILE\n"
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
  ProgressState progress;
  options.progress = ReportProgress;
  options.progressContext = &progress;
  Model model;
  std::string error;
  std::string out;
  bool ok = false;
  try {
    uint64_t size = 0;
#if VX_WORKER_CAD
    ok = ImportCheckInput(path, &size, &error) && ReadCadFile(path, options, &model, &error);
#else
    ok = ImportCheckInput(path, &size, &error) && ReadWithAssimp(path, options, &model, &error);
#endif
  } catch (const std::bad_alloc &) {
    OutOfMemory();
  } catch (const std::exception &e) {
    error = "cannot read " + path + ": " + e.what();
  }
  if (ok) {
    std::string body = WireEncodeModel(model);
    model = Model();
    WireAppend(&out, WIRE_MODEL, body.data(), body.size());
  } else {
    WireAppend(&out, WIRE_ERROR, error.data(), error.size());
  }
  return WriteAll(out) ? 0 : 1;
}
