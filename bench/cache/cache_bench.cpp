// Cache operations and index load/save as the entry count grows from 1,000
// to 100,000: time per operation should stay flat (hash lookups), and load
// and save should grow linearly with the file. The peers do the same inserts
// and updates on bare standard containers (one hash table per key, one tree
// by time), so the growth that comes from the memory the entries take, not
// from the cache's own work, shows beside each figure.
#include <benchmark/benchmark.h>

#include <cstdio>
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

// Fills the cache with n entries of 100 bytes (well under the size limit).
void Fill(int64_t n) {
  CacheReset();
  std::remove((gDir + "webfiles.idx").c_str());
  LoadCacheIndex();  // nothing on disk: only marks the cache as loaded
  for (int64_t i = 0; i < n; i++) CacheAddEntry(Url(i).c_str(), Path(i).c_str(), 0, 1, 100, 1000 + (int32_t)i);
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

// The peer's entry and its bare indexes: URL, lower-cased URL, path, time.
struct PeerEntry {
  std::string url, path;
  uint32_t touchedAt;
  uint64_t seq;
};
struct Peer {
  std::list<PeerEntry> entries;
  std::unordered_map<std::string, std::list<PeerEntry>::iterator> byUrl, byUrlNoCase, byPath;
  std::map<std::pair<uint32_t, uint64_t>, std::list<PeerEntry>::iterator> byAge;
  void Add(int64_t i, uint32_t touchedAt) {
    entries.push_front({Url(i), Path(i), touchedAt, (uint64_t)i});
    auto e = entries.begin();
    byUrl.emplace(e->url, e);
    byUrlNoCase.emplace(e->url, e);
    byPath.emplace(e->path, e);
    byAge.emplace(std::make_pair(touchedAt, ~e->seq), e);
  }
};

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

#define COUNTS ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_AddEntry) COUNTS;
BENCHMARK(BM_PeerAdd) COUNTS;
BENCHMARK(BM_FindByUrl) COUNTS;
BENCHMARK(BM_FindByLocalFile) COUNTS;
BENCHMARK(BM_UpdateEntry) COUNTS;
BENCHMARK(BM_PeerUpdate) COUNTS;
BENCHMARK(BM_SaveIndex) COUNTS;
BENCHMARK(BM_LoadIndex) COUNTS;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!gDir.empty()) std::system(("rm -rf " + gDir).c_str());
  return 0;
}
