// The thumbnailer as a file manager runs it: the vxrender program started
// on the 1M-triangle .vxs of mesh_files with --thumbnail 256 (the desktop
// entry's command line), timed from spawn to exit, beside the same program
// started only to print its version (the cost of a process start and the
// loader alone) and, in the same run, the library's bare read of the file
// (BM_VxsStreamReadScene). Target: the thumbnail under 0.5 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "bench/vxsload/mesh_files.h"

extern char** environ;

namespace {

// Runs vxrender with args, its output thrown away; gives its exit status.
int RunVxrender(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(VXRENDER_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, VXRENDER_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ThumbnailerRun(benchmark::State& state) {
  const BenchFiles& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("no benchmark files");
    return;
  }
  std::string size = std::to_string(state.range(0));
  std::string out = files.dir + "/thumb.png";
  for (auto _ : state) {
    if (RunVxrender({"--thumbnail", size, files.vxs, "-o", out}) != 0) {
      state.SkipWithError("vxrender failed");
      break;
    }
  }
  struct stat st;
  if (stat(out.c_str(), &st) != 0 || st.st_size == 0) state.SkipWithError("no thumbnail written");
  std::remove(out.c_str());
  state.counters["triangles"] = (double)files.triangles;
}

void BM_ThumbnailerProcessOnly(benchmark::State& state) {
  for (auto _ : state)
    if (RunVxrender({"--version"}) != 0) {
      state.SkipWithError("vxrender --version failed");
      break;
    }
}

BENCHMARK(BM_ThumbnailerRun)->Arg(256)->Arg(128)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ThumbnailerProcessOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
