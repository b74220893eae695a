// libFuzzer target: any bytes as the cache index file webfiles.idx. After
// the load the cache agrees with itself (the total is the sum of the sizes,
// no URL twice, every field within its limits, nothing over the limit
// unless sizes are negative); saving and loading again gives the same
// entries in the same order, less those the save drops by retention.
// Clock is virtual, so "now" stands still within an input.
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "netcask/cache/cache.h"
#include "platform/system/clock.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Row = std::tuple<std::string, std::string, int32_t, int32_t, uint32_t, int32_t>;

std::vector<Row> Entries() {
  std::vector<Row> rows;
  CacheForEach(
      [](const CacheEntryView& e, void* arg) {
        static_cast<std::vector<Row>*>(arg)->emplace_back(e.url, e.localPath, e.retention, e.userStamp,
                                                          e.touchedAt, e.size);
        return true;
      },
      &rows);
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = fuzz::ScratchDir() + "/webfiles/";
  FUZZ_CHECK(std::system(("mkdir -p '" + dir + "'").c_str()) == 0);
  setenv("KX_WEBFILES_DIR", dir.c_str(), 1);
  sys::ClockSetVirtual(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string index = fuzz::ScratchDir() + "/webfiles/webfiles.idx";
  fuzz::WriteBytes(index, data, size);
  CacheReset();
  LoadCacheIndex();

  std::vector<Row> loaded = Entries();
  FUZZ_CHECK(loaded.size() == CacheEntryCount());
  int64_t total = 0;
  bool negative = false;
  for (size_t i = 0; i < loaded.size(); ++i) {
    const auto& [url, path, retention, stamp, touched, bytes] = loaded[i];
    FUZZ_CHECK(!url.empty() && url.size() <= CACHE_MAX_URL);
    FUZZ_CHECK(!path.empty() && path.size() <= CACHE_MAX_PATH);
    FUZZ_CHECK(url.find_first_of(" \t\r\n\v\f") == std::string::npos);
    FUZZ_CHECK(path.find_first_of(" \t\r\n\v\f") == std::string::npos);
    FUZZ_CHECK(touched != 0);
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(std::get<0>(loaded[j]) != url);
    total += bytes;
    negative = negative || bytes < 0;
  }
  FUZZ_CHECK(total == CacheTotalBytes());
  if (!negative) FUZZ_CHECK(total <= CACHE_LIMIT_BYTES);

  // Each entry found by its URL and by its local file.
  for (const auto& [url, path, retention, stamp, touched, bytes] : loaded) {
    char found[CACHE_MAX_PATH + 1];
    int32_t r = -1, s = -1;
    CacheFindLocalInfoForUrl(found, &r, &s, nullptr, url.c_str());
    FUZZ_CHECK(found == path && r == retention && s == stamp);
  }

  // Save (keeping retention 0, and 1 while younger than five days), load again.
  std::vector<Row> kept;
  int64_t now = sys::ClockNowSeconds();
  for (const Row& row : loaded) {
    int32_t retention = std::get<2>(row);
    if (retention == 0 || (retention == 1 && now - int64_t(std::get<4>(row)) < KEEP_SECONDS)) kept.push_back(row);
  }
  SaveCacheIndex(0);
  CacheReset();
  LoadCacheIndex();
  // Loading puts each line at the head, so the list comes back reversed.
  std::reverse(kept.begin(), kept.end());
  if (!negative) FUZZ_CHECK(Entries() == kept);
  CacheReset();
  return 0;
}
