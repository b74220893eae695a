// Cache operations and index load/save as the entry count grows from 1,000
// to 1,000,000: time per operation should stay flat (hash lookups), and load
// and save should grow linearly with the file. The peers do the same work on
// bare standard containers (a list, one hash table per key with the URL and
// path lower-cased where the cache folds case, one tree by time, the size
// total), and the load and save peers read and write the same index file by
// lines, so each figure shows beside what plain containers make of it.
// BM_Memory* report the heap bytes per entry beyond its URL and path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <atomic>
#include <malloc.h>
#include <new>
#include <sstream>
#include <cstdlib>
#include <list>
#include <map>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "netcask/cache/cache.h"

namespace {

std::string gDir;

void UseScratchDirectory() {
  if (!gDir.empty()) return;
  char tmpl[] = "/tmp/vxcachebenchXXXXXX";
  gDir = std::string(mkdtemp(tmpl)) + "/";
  setenv("KX_WEBFILES_DIR", gDir.c_str(), 1);
}

std::string Url(int64_t i) { return "http://files.example/dir/" + std::to_string(i) + "/doc.bin"; }
std::string Path(int64_t i) { return gDir + "doc" + std::to_string(i) + ".bin"; }

// Fills the cache with n entries of 20 bytes (under the size limit up to
// a million entries).
void Fill(int64_t n) {
  CacheReset();
  std::remove((gDir + "webfiles.idx").c_str());
  LoadCacheIndex();  // nothing on disk: only marks the cache as loaded
  for (int64_t i = 0; i < n; i++) CacheAddEntry(Url(i).c_str(), Path(i).c_str(), 0, 1, 20, 1000 + (int32_t)i);
}

// Bytes live through operator new (every container here allocates so),
// counted as malloc gives them (malloc_usable_size).
std::atomic<int64_t> gLiveBytes{0};

size_t HeapInUse() { return (size_t)gLiveBytes.load(); }

// The bytes of the URLs and paths of n entries.
double TextBytes(int64_t n) {
  double sum = 0;
  for (int64_t i = 0; i < n; i++) sum += (double)(Url(i).size() + Path(i).size());
  return sum;
}

void BM_AddEntry(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    CacheReset();
    state.ResumeTiming();
    for (int64_t i = 0; i < n; i++) CacheAddEntry(Url(i).c_str(), Path(i).c_str(), 0, 1, 100, 1000);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_FindByUrl(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  Fill(n);
  std::vector<std::string> urls;
  for (int64_t i = 0; i < 1000; i++) urls.push_back(Url((i * 7919) % n));
  char path[256];
  size_t k = 0;
  for (auto _ : state) {
    CacheFindLocalInfoForUrl(path, nullptr, nullptr, nullptr, urls[k++ % urls.size()].c_str());
    benchmark::DoNotOptimize(path);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FindByLocalFile(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  Fill(n);
  std::vector<std::string> paths;
  for (int64_t i = 0; i < 1000; i++) paths.push_back(Path((i * 7919) % n));
  char url[256];
  size_t k = 0;
  for (auto _ : state) {
    CacheFindInfoForLocalFile(url, nullptr, nullptr, paths[k++ % paths.size()].c_str());
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UpdateEntry(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  Fill(n);
  int64_t k = 0;
  for (auto _ : state) {
    int64_t i = (k++ * 7919) % n;
    CacheAddEntry(Url(i).c_str(), Path(i).c_str(), 1, 2, 120, 2000);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SaveIndex(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  Fill(n);
  for (auto _ : state) SaveCacheIndex(0);  // release 0 keeps the entries for the next round
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LoadIndex(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  Fill(n);
  SaveCacheIndex(0);
  for (auto _ : state) {
    state.PauseTiming();
    CacheReset();
    state.ResumeTiming();
    LoadCacheIndex();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The peer's entry and its bare indexes: URL, lower-cased URL, lower-cased
// path, time; and the size total.
struct PeerEntry {
  std::string url, path;
  int32_t retention, stamp, size;
  uint32_t touchedAt;
  uint64_t seq;
};
std::string Lower(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}
struct Peer {
  std::list<PeerEntry> entries;
  std::unordered_map<std::string, std::list<PeerEntry>::iterator> byUrl, byUrlNoCase, byPath;
  std::map<std::pair<uint32_t, uint64_t>, std::list<PeerEntry>::iterator> byAge;
  int64_t total = 0;
  uint64_t seq = 0;
  void Add(std::string url, std::string path, int32_t retention, int32_t stamp, int32_t size,
           uint32_t touchedAt) {
    entries.push_front({std::move(url), std::move(path), retention, stamp, size, touchedAt, ++seq});
    auto e = entries.begin();
    byUrl.emplace(e->url, e);
    byUrlNoCase.emplace(Lower(e->url), e);
    byPath.emplace(Lower(e->path), e);
    byAge.emplace(std::make_pair(touchedAt, ~e->seq), e);
    total += size;
  }
  void Add(int64_t i, uint32_t touchedAt) { Add(Url(i), Path(i), 0, 1, 20, touchedAt); }
};

std::string PeerIndexText(const Peer& peer) {
  std::string out;
  char numbers[64];
  for (const PeerEntry& e : peer.entries) {
    std::snprintf(numbers, sizeof numbers, "\t%d\t%x\t%x\t%x\n", e.retention, (uint32_t)e.stamp,
                  (uint32_t)e.size, e.touchedAt);
    out += e.url;
    out += '\t';
    out += e.path;
    out += numbers;
  }
  return out;
}

// Reads an index by lines, as a plain program would: the whole file, then
// each line's fields into strings, each entry into the peer's containers.
void PeerLoad(Peer* peer, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  size_t pos = 0;
  char url[2048], path[2048];
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    int32_t retention;
    uint32_t stamp, size, touched;
    if (std::sscanf(line.c_str(), "%2047s %2047s %d %x %x %x", url, path, &retention, &stamp, &size,
                    &touched) == 6)
      peer->Add(url, path, retention, (int32_t)stamp, (int32_t)size, touched);
  }
}

void BM_PeerAdd(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    {
      Peer peer;
      state.ResumeTiming();
      for (int64_t i = 0; i < n; i++) peer.Add(i, 1000);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PeerUpdate(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  Peer peer;
  for (int64_t i = 0; i < n; i++) peer.Add(i, 1000 + (uint32_t)i);
  int64_t k = 0;
  for (auto _ : state) {
    int64_t i = (k++ * 7919) % n;
    auto e = peer.byUrl.find(Url(i))->second;
    peer.byAge.erase({e->touchedAt, ~e->seq});
    e->touchedAt = 2000;
    peer.byAge.emplace(std::make_pair(e->touchedAt, ~e->seq), e);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PeerSaveIndex(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  Peer peer;
  for (int64_t i = 0; i < n; i++) peer.Add(i, 1000 + (uint32_t)i);
  std::string file = gDir + "peer.idx";
  for (auto _ : state) {
    std::string text = PeerIndexText(peer);
    std::ofstream(file, std::ios::binary) << text;
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PeerLoadIndex(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  std::string file = gDir + "peer.idx";
  {
    Peer peer;
    for (int64_t i = 0; i < n; i++) peer.Add(i, 1000 + (uint32_t)i);
    std::ofstream(file, std::ios::binary) << PeerIndexText(peer);
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      Peer peer;
      state.ResumeTiming();
      PeerLoad(&peer, file);
      state.PauseTiming();
      benchmark::DoNotOptimize(peer.total);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Heap bytes per entry beyond its URL and path, after adding n entries and
// after loading them from the index (which this run then also holds the
// fingerprints of, to see what other runs change).
void BM_Memory(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  double added = 0, loaded = 0;
  for (auto _ : state) {
    CacheReset();
    size_t before = HeapInUse();
    Fill(n);
    added = (double)HeapInUse() - (double)before;
    SaveCacheIndex(0);
    CacheReset();
    before = HeapInUse();
    LoadCacheIndex();
    loaded = (double)HeapInUse() - (double)before;
    if (CacheEntryCount() != (size_t)n) state.SkipWithError("the load lost entries");
  }
  double text = TextBytes(n);
  state.counters["added_B_per_entry"] = (added - text) / (double)n;
  state.counters["loaded_B_per_entry"] = (loaded - text) / (double)n;
  CacheReset();
}

void BM_PeerMemory(benchmark::State& state) {
  UseScratchDirectory();
  int64_t n = state.range(0);
  double used = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    {
      Peer peer;
      for (int64_t i = 0; i < n; i++) peer.Add(i, 1000 + (uint32_t)i);
      used = (double)(HeapInUse() - before);
    }
  }
  state.counters["added_B_per_entry"] = (used - TextBytes(n)) / (double)n;
}

#define COUNTS ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
#define BIG ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_AddEntry) COUNTS;
BENCHMARK(BM_PeerAdd) COUNTS;
BENCHMARK(BM_FindByUrl) COUNTS;
BENCHMARK(BM_FindByLocalFile) COUNTS;
BENCHMARK(BM_UpdateEntry) COUNTS;
BENCHMARK(BM_PeerUpdate) COUNTS;
BENCHMARK(BM_SaveIndex) BIG;
BENCHMARK(BM_PeerSaveIndex) BIG;
BENCHMARK(BM_LoadIndex) BIG;
BENCHMARK(BM_PeerLoadIndex) BIG;
BENCHMARK(BM_Memory) BIG->Iterations(1);
BENCHMARK(BM_PeerMemory) BIG->Iterations(1);

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  gLiveBytes += (int64_t)malloc_usable_size(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  gLiveBytes -= (int64_t)malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!gDir.empty()) std::system(("rm -rf " + gDir).c_str());
  return 0;
}
