// libFuzzer target: any bytes as the cache index file webfiles.idx. After
// the load the cache agrees with itself (the total is the sum of the sizes,
// no URL twice, no negative size, nothing over the limit, every entry found
// by its URL); saving and loading again gives the same entries in the same
// order, less those the save drops by retention or leaves out.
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

// No blank, control character or DEL: what the index can hold as one field.
bool Clean(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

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
  for (size_t i = 0; i < loaded.size(); ++i) {
    const auto& [url, path, retention, stamp, touched, bytes] = loaded[i];
    FUZZ_CHECK(Clean(url));  // a URL with blanks or control characters is refused
    FUZZ_CHECK(!path.empty() && path.find_first_of(" \t\r\n\v\f") == std::string::npos);
    FUZZ_CHECK(touched != 0);
    FUZZ_CHECK(bytes >= 0);  // no negative size enters the cache
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(std::get<0>(loaded[j]) != url);
    total += bytes;
  }
  FUZZ_CHECK(total == CacheTotalBytes());
  FUZZ_CHECK(total <= CACHE_LIMIT_BYTES);

  // Each URL finds the entry nearest the head that agrees with it on the
  // compared length, its path cut to a caller's 256 bytes.
  for (const auto& row : loaded) {
    const std::string& url = std::get<0>(row);
    const Row* first = nullptr;
    for (const Row& other : loaded)
      if (std::get<0>(other).compare(0, CACHE_URL_COMPARE, url, 0, CACHE_URL_COMPARE) == 0) {
        first = &other;
        break;
      }
    FUZZ_CHECK(first != nullptr);
    char found[CACHE_MAX_PATH + 1];
    int32_t r = -1, s = -1;
    CacheFindLocalInfoForUrl(found, &r, &s, nullptr, url.c_str());
    FUZZ_CHECK(found == std::get<1>(*first).substr(0, CACHE_MAX_PATH));
    FUZZ_CHECK(r == std::get<2>(*first) && s == std::get<3>(*first));
  }

  // Save (keeping retention 0, and 1 while younger than five days), load again.
  std::vector<Row> kept;
  int64_t now = sys::ClockNowSeconds();
  for (const Row& row : loaded) {
    int32_t retention = std::get<2>(row);
    bool keep = retention == 0 || (retention == 1 && now - int64_t(std::get<4>(row)) < KEEP_SECONDS);
    // A field that would not read back as itself is left out of the file.
    if (keep && Clean(std::get<0>(row)) && Clean(std::get<1>(row))) kept.push_back(row);
  }
  FUZZ_CHECK(CacheCheck());
  SaveCacheIndex(0);
  FUZZ_CHECK(CacheCheck());
  CacheReset();
  LoadCacheIndex();
  FUZZ_CHECK(CacheCheck());
  // Loading puts each line at the head, so the list comes back reversed.
  std::reverse(kept.begin(), kept.end());
  FUZZ_CHECK(Entries() == kept);
  CacheReset();
  return 0;
}
