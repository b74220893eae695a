// Download library against the curl command-line tool, both fetching from
// the same nginx on loopback in the same run: one 1 GiB document, 1,000 small
// documents one after another, 50 small documents at once. 800 small
// documents asked for by eight host threads at once, beside one host thread
// asking for them one after another. The 1,000 one after another also show
// the CPU each side used (every thread of this process; the curl process). And the CPU an initialised but
// idle library uses in 10 seconds, beside a thread that polls every 10 ms as a browser loop without a wake-up
// would. Every iteration starts with no local files from the one before; the load average is printed with the
// figures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/netcask/dlm/loopback_servers.h"
#include "tests/netcask/dlm/netcask_loader.h"

extern char** environ;

namespace {

constexpr int64_t kBigBytes = int64_t(1) << 30;
constexpr int kSmallBytes = 2048;
constexpr int kSequential = 1000;
constexpr int kParallel = 50;

struct Bench {
  NginxServer nginx;
  ScratchDir out;
  NetcaskExports nc{};
  bool ready = false;
  std::string error;
};

Bench* gBench = nullptr;

// Stops the library and nginx when the program ends.
struct BenchCleanup {
  ~BenchCleanup() {
    if (gBench == nullptr) return;
    if (gBench->ready) gBench->nc.webDlm_unload();
    gBench->nginx.Stop();
  }
} gCleanup;

Bench& B() {
  static Bench* b = [] {
    // The host's polling sleeps should measure the library, not the
    // kernel's default 50 us timer slack.
    prctl(PR_SET_TIMERSLACK, 1UL);
    auto* b = gBench = new Bench;
    if (!b->nginx.Start(&b->error)) return b;
    // The big document holds real data (not a sparse file), so nginx sends
    // it from the page cache without zero-filling pages.
    int fd = open((b->nginx.www() + "/big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = char('a' + i % 23);
    for (int64_t done = 0; fd >= 0 && done < kBigBytes; done += int64_t(chunk.size()))
      if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) break;
    if (fd < 0 || lseek(fd, 0, SEEK_END) != kBigBytes) {
      b->error = "cannot make the big document";
      return b;
    }
    close(fd);
    std::string small(kSmallBytes, 's');
    for (int i = 0; i < kSequential; i++) WriteFile(b->nginx.www() + "/s" + std::to_string(i), small);
    if (!LoadNetcask(&b->nc, &b->error)) return b;
    setenv("KX_WEBFILES_DIR", (b->out.path + "/").c_str(), 1);
    if (b->nc.webDlm_initialize() != 0) {
      b->error = "webDlm_initialize failed";
      return b;
    }
    b->ready = true;
    return b;
  }();
  return *b;
}

double CpuMs(int who) {
  rusage u;
  getrusage(who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
// This process's CPU (the host's and the browser thread's), and that of the
// curl processes that have ended.
double ProcessCpuMs() { return CpuMs(RUSAGE_SELF); }
double CurlCpuMs() { return CpuMs(RUSAGE_CHILDREN); }

bool RunCurl(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("curl"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the jobs and waits for all; false if any did not end done.
bool FetchAll(const std::vector<std::string>& urls, const std::vector<std::string>& locals) {
  Bench& b = B();
  std::vector<WebDlmJob> jobs;
  for (size_t i = 0; i < urls.size(); i++)
    jobs.push_back(b.nc.webDlm_urlRequestBegin("GET", urls[i].c_str(), locals[i].c_str(), nullptr, 0, 0));
  bool ok = true;
  for (WebDlmJob job : jobs) {
    if (job == 0) {
      ok = false;
      continue;
    }
    int32_t r, t, s = 0;
    for (;;) {
      if (b.nc.webDlm_getUrlProgress(job, &r, &t, &s) != 0) break;
      if (s == 7 || s == 8) break;
      std::this_thread::sleep_for(std::chrono::microseconds(50));  // a host polling the job
    }
    ok &= s == 8 && b.nc.webDlm_getUrlFinish(job) == 0;
  }
  return ok;
}

// Every iteration starts from the same disk state: no earlier output file,
// no dirty pages left by the previous download (which would throttle
// whichever program runs next).
void FreshStart(benchmark::State& state, const std::string& local) {
  state.PauseTiming();
  unlink(local.c_str());
  sync();
  state.ResumeTiming();
}

// The same for a set of small documents: overwriting last iteration's files
// would time the file system's truncation of them, not the fetching.
void FreshStart(benchmark::State& state, const std::vector<std::string>& locals) {
  state.PauseTiming();
  for (const auto& l : locals) unlink(l.c_str());
  sync();
  state.ResumeTiming();
}

bool HasSize(const std::string& path, int64_t size) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size == size;
}

void BM_Download1GiB_Netcask(benchmark::State& state) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  std::string url = b.nginx.Url("/big.bin"), local = b.out.File("big-netcask.bin");
  for (auto _ : state) {
    FreshStart(state, local);
    if (!FetchAll({url}, {local}) || !HasSize(local, kBigBytes))
      return state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * kBigBytes);
  unlink(local.c_str());
}

void BM_Download1GiB_CurlTool(benchmark::State& state) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  std::string url = b.nginx.Url("/big.bin"), local = b.out.File("big-curl.bin");
  for (auto _ : state) {
    FreshStart(state, local);
    if (!RunCurl({"-s", "-f", "-o", local, url}) || !HasSize(local, kBigBytes))
      return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kBigBytes);
  unlink(local.c_str());
}

std::vector<std::string> SmallUrls(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back(B().nginx.Url("/s" + std::to_string(i)));
  return v;
}
std::vector<std::string> SmallLocals(int n, const char* tag) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back(B().out.File(std::string(tag) + std::to_string(i)));
  return v;
}

void BM_Small1000Sequential_Netcask(benchmark::State& state) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  auto urls = SmallUrls(kSequential);
  auto locals = SmallLocals(kSequential, "seq-nc-");
  double cpu = 0;
  for (auto _ : state) {
    FreshStart(state, locals);
    double before = ProcessCpuMs();
    for (int i = 0; i < kSequential; i++)
      if (!FetchAll({urls[i]}, {locals[i]})) return state.SkipWithError("download failed");
    cpu += ProcessCpuMs() - before;
  }
  state.SetItemsProcessed(state.iterations() * kSequential);
  // Every thread's CPU, the browser thread's too: a thread that spins shows here.
  state.counters["cpu_ms"] = cpu / (double)state.iterations();
}

// One curl process fetching the 1,000 documents one after another.
void BM_Small1000Sequential_CurlTool(benchmark::State& state) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  auto urls = SmallUrls(kSequential);
  auto locals = SmallLocals(kSequential, "seq-curl-");
  std::vector<std::string> args = {"-s", "-f"};
  for (int i = 0; i < kSequential; i++) {
    args.push_back("-o");
    args.push_back(locals[i]);
    args.push_back(urls[i]);
  }
  double cpu = 0;
  for (auto _ : state) {
    FreshStart(state, locals);
    double before = CurlCpuMs();
    if (!RunCurl(args)) return state.SkipWithError("curl failed");
    cpu += CurlCpuMs() - before;
  }
  state.SetItemsProcessed(state.iterations() * kSequential);
  state.counters["cpu_ms"] = cpu / (double)state.iterations();
}

void BM_Small50AtOnce_Netcask(benchmark::State& state) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  auto urls = SmallUrls(kParallel);
  auto locals = SmallLocals(kParallel, "par-nc-");
  for (auto _ : state) {
    FreshStart(state, locals);
    if (!FetchAll(urls, locals)) return state.SkipWithError("download failed");
  }
  state.SetItemsProcessed(state.iterations() * kParallel);
}

void BM_Small50AtOnce_CurlTool(benchmark::State& state) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  auto urls = SmallUrls(kParallel);
  auto locals = SmallLocals(kParallel, "par-curl-");
  std::vector<std::string> args = {
      "-s", "-f", "--no-progress-meter", "--parallel", "--parallel-max", std::to_string(kParallel)};
  for (int i = 0; i < kParallel; i++) {
    args.push_back("-o");
    args.push_back(locals[i]);
    args.push_back(urls[i]);
  }
  for (auto _ : state) {
    FreshStart(state, locals);
    if (!RunCurl(args)) return state.SkipWithError("curl failed");
  }
  state.SetItemsProcessed(state.iterations() * kParallel);
}

// Host threads each fetching its share of the 800 small documents one after
// another, all threads at once: every call must be answered as fast as a
// single caller's would be.
constexpr int kHostRequests = 800;
void HostThreadsFetch(benchmark::State& state, int threads) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  auto urls = SmallUrls(kHostRequests);
  auto locals = SmallLocals(kHostRequests, threads == 1 ? "host1-" : "hostN-");
  for (auto _ : state) {
    FreshStart(state, locals);
    std::atomic<bool> ok{true};
    std::vector<std::thread> hosts;
    for (int t = 0; t < threads; t++)
      hosts.emplace_back([&, t] {
        for (int i = t; i < kHostRequests; i += threads)
          if (!FetchAll({urls[i]}, {locals[i]})) ok = false;
      });
    for (auto& h : hosts) h.join();
    if (!ok) return state.SkipWithError("download failed");
  }
  state.SetItemsProcessed(state.iterations() * kHostRequests);
}
void BM_Small800From8HostThreads_Netcask(benchmark::State& state) { HostThreadsFetch(state, 8); }
void BM_Small800From1HostThread_Netcask(benchmark::State& state) { HostThreadsFetch(state, 1); }

// The whole process's CPU while the main thread sleeps and only the
// library's browser thread could be running.
void BM_IdleCpu10s_Netcask(benchmark::State& state) {
  Bench& b = B();
  if (!b.ready) return state.SkipWithError(b.error.c_str());
  double used = 0;
  for (auto _ : state) {
    double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    used = ProcessCpuMs() - before;
  }
  state.counters["cpu_ms_per_10s"] = used;
}

// The peer: a thread that looks for work and sleeps 10 ms, a hundred times a second.
void BM_IdleCpu10s_Polling10msLoop(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::atomic<int> spins{0};
  std::thread poller([&] {
    while (!stop) {
      spins++;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  double used = 0;
  for (auto _ : state) {
    double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    used = ProcessCpuMs() - before;
  }
  stop = true;
  poller.join();
  state.counters["cpu_ms_per_10s"] = used;
  state.counters["wakeups"] = spins.load();
}

}  // namespace

BENCHMARK(BM_Download1GiB_Netcask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download1GiB_CurlTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Small1000Sequential_Netcask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Small1000Sequential_CurlTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Small50AtOnce_Netcask)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Small50AtOnce_CurlTool)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Small800From8HostThreads_Netcask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Small800From1HostThread_Netcask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IdleCpu10s_Netcask)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleCpu10s_Polling10msLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

namespace {
// The first three fields of /proc/loadavg (1, 5 and 15 minutes).
std::string LoadAverage() {
  char text[128] = "";
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "unknown";
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  std::string s(text);
  size_t cut = 0;
  for (int field = 0; field < 3 && cut != std::string::npos; field++) cut = s.find(' ', cut + 1);
  return s.substr(0, cut);
}
}  // namespace

// The load average goes with the figures, before and after the run.
int main(int argc, char** argv) {
  benchmark::AddCustomContext("load_average_before", LoadAverage());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return 0;
}
