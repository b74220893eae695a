// The index files one fixed run of cache operations writes, compared byte for
// byte with files kept under data/ that an earlier build of the cache wrote
// for the same run: a rewrite of the entry list and its indexes must keep the
// order of the list (newest first), which entry a lookup finds (the one
// nearest the head), which entry an eviction takes, and the file format.
//
// The run loads an index with malformed lines, then mixes adds, updates,
// lookups by URL (long URLs compared on their first 1024 characters) and by
// local path (case folded), relabelling, retention changes, evictions above
// the size limit and time passing, saving three times. What the lookups
// return goes into a transcript that is compared too.
//
// To write the files afresh (only after a deliberate change of behaviour):
//   VX_WRITE_GOLDEN=1 build/sanitize/tests/netcask/cache/test_cache --gtest_filter='Golden.*'
// The web files directory's path stands as "@DIR@/" in the files.
#include "cache_fixture.h"

#include <cinttypes>

namespace {

using Golden = CacheTest;

// A small deterministic generator, so the run is the same on every machine.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(s >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

constexpr int64_t kStart = 2000000000;  // the run's clock starts here

std::string LongTail(int i, size_t length) {
  std::string s = "http://long.example/" + std::string(1004, 'L');  // 1024 characters
  s += "/tail" + std::to_string(i);
  if (s.size() < length) s += std::string(length - s.size(), 't');
  return s;
}

// The URLs the run uses: plain, mixed case, sharing their first 1024
// characters, and of 1023, 1024 and 1025 characters.
std::vector<std::string> UrlPool() {
  std::vector<std::string> urls;
  for (int i = 0; i < 300; i++)
    urls.push_back("http://h" + std::to_string(i % 7) + ".example/d/" + std::to_string(i) + ".bin");
  for (int i = 0; i < 40; i++) urls.push_back("http://Mixed.Example/Doc" + std::to_string(i) + "/Page.HTML");
  for (int i = 0; i < 6; i++) urls.push_back(LongTail(i, 1100 + (size_t)i * 30));
  std::string edge = "http://edge.example/";
  urls.push_back(edge + std::string(1023 - edge.size(), 'e'));
  urls.push_back(edge + std::string(1024 - edge.size(), 'e'));
  urls.push_back(edge + std::string(1025 - edge.size(), 'e'));
  return urls;
}

// Flips the case of some letters from position from on.
std::string Flip(std::string s, Rng& rng, size_t from = 0) {
  for (size_t k = from; k < s.size(); k++) {
    char& c = s[k];
    if (std::isalpha((unsigned char)c) && rng.Below(3) == 0)
      c = (char)(std::isupper((unsigned char)c) ? std::tolower(c) : std::toupper(c));
  }
  return s;
}

class FixedRun {
 public:
  explicit FixedRun(const std::string& dir) : dir_(dir), urls_(UrlPool()) {
    for (int i = 0; i < 260; i++)
      paths_.push_back(dir_ + (i % 5 == 0 ? "Doc" : "doc") + std::to_string(i) + ".bin");
    paths_.push_back(dir_ + "with space.bin");       // kept in the list, left out of the index
    paths_.push_back(dir_ + std::string(300, 'p'));  // longer than a caller's buffer
  }

  // The index as written, with the directory's path replaced.
  std::string Index() const {
    std::ifstream in(dir_ + "webfiles.idx");
    std::stringstream ss;
    ss << in.rdbuf();
    return Portable(ss.str());
  }
  std::string Portable(std::string s) const {
    for (size_t at; (at = s.find(dir_)) != std::string::npos;) s.replace(at, dir_.size(), "@DIR@/");
    return s;
  }

  // An index an earlier run left: valid lines, a repeated URL, a zero time,
  // lines with too few or bad fields, an unclean URL's neighbours.
  std::string StartingIndex() {
    std::string s;
    char line[2048];
    for (int i = 0; i < 120; i++) {
      const std::string& url = urls_[rng_.Below((uint32_t)urls_.size())];
      const std::string& path = paths_[rng_.Below(260)];
      uint32_t touched = rng_.Below(10) == 0 ? 0 : (uint32_t)(kStart - rng_.Below(8 * 86400));
      std::snprintf(line, sizeof line, "%s\t%s\t%u\t%x\t%x\t%x\n", url.c_str(), path.c_str(), rng_.Below(3),
                    rng_.Below(4), rng_.Below(300000), touched);
      s += line;
      if (i % 17 == 3) s += "only-two\tfields\n";
      if (i % 23 == 5) s += "http://bad.example/x\t" + dir_ + "bad\tnotanumber\t1\t1\t1\n";
      if (i % 29 == 7) s += "http://neg.example/x\t" + dir_ + "neg\t0\t1\tfffffff0\t10\n";
    }
    return s;
  }

  void Step(int i) {
    uint32_t kind = rng_.Below(100);
    const std::string& url = urls_[rng_.Below((uint32_t)urls_.size())];
    const std::string& path = paths_[rng_.Below((uint32_t)paths_.size())];
    char out[256], label[32];
    int32_t retention = -7, stamp = -7;
    if (kind < 48) {
      static const int32_t kRetentions[] = {0, 1, 1, 1, 2};
      int32_t r = kRetentions[rng_.Below(5)];
      int32_t st = rng_.Below(4) == 0 ? 0 : (rng_.Below(40) == 0 ? -1 : (int32_t)rng_.Below(9) + 1);
      int32_t size =
          rng_.Below(40) == 0 ? (int32_t)(3000000 + rng_.Below(9000000)) : (int32_t)rng_.Below(120000);
      if (rng_.Below(60) == 0) size = -5;  // refused
      int32_t when = rng_.Below(3) == 0 ? 0 : (int32_t)(sys::ClockNowSeconds() - rng_.Below(7 * 86400));
      std::string u = rng_.Below(80) == 0 ? url + " space" : url;  // refused
      int64_t before = CacheTotalBytes();
      size_t count = CacheEntryCount();
      CacheAddEntry(u.c_str(), path.c_str(), r, st, size, when);
      if (size > 0 && before + size > CACHE_LIMIT_BYTES && CacheEntryCount() <= count) evictions_++;
    } else if (kind < 63) {
      std::string u = rng_.Below(4) == 0 ? Flip(url, rng_) : url;
      if (u.size() > 1024 && rng_.Below(2) == 0) u = u.substr(0, 1024) + "-other-tail";
      std::strcpy(out, "-");
      std::strcpy(label, "-");
      CacheFindLocalInfoForUrl(out, &retention, &stamp, label, u.c_str());
      Note(i, "url", u, out, retention, stamp, label);
    } else if (kind < 73) {
      std::string p = rng_.Below(2) == 0 ? Flip(path, rng_, dir_.size()) : path;
      std::strcpy(out, "-");
      int32_t rc = CacheFindInfoForLocalFile(out, &retention, &stamp, p.c_str());
      Note(i, "path", p, out, retention, stamp, std::to_string(rc));
    } else if (kind < 81) {
      std::string u = rng_.Below(3) == 0 ? "http://renamed.example/" + std::to_string(i) : url;
      const char* up = rng_.Below(4) == 0 ? nullptr : u.c_str();
      int32_t r = (int32_t)rng_.Below(4) - 1;
      int32_t st = rng_.Below(2) == 0 ? 0 : (int32_t)rng_.Below(9) + 1;
      std::string p = rng_.Below(3) == 0 ? Flip(path, rng_, dir_.size()) : path;
      CacheSetInfoForLocalFile(up, r, st, p.c_str(), (int32_t)rng_.Below(2));
    } else if (kind < 86) {
      std::string l = "label" + std::to_string(i) + std::string(rng_.Below(40), 'x');
      CacheSetInfoForUrl(Flip(url, rng_).c_str(), rng_.Below(4) == 0 ? nullptr : l.c_str());
    } else if (kind < 90) {
      if (CacheFindLocalInfoForUrl(out, nullptr, nullptr, nullptr, url.c_str()) == 0 && out[0] != '\0') {
        std::strcpy(out, "-");
        CacheGetLocalFileName(out, url.c_str());
        Note(i, "name", url, out, 0, 0, "");
      }
    } else {
      sys::ClockAdvanceMs((uint64_t)rng_.Below(4 * 3600) * 1000);
    }
    if (i % 500 == 0) Summary(i);
  }

  void Summary(int i) {
    char line[128];
    std::snprintf(line, sizeof line, "%d count %zu total %" PRId64 " now %" PRId64 "\n", i, CacheEntryCount(),
                  CacheTotalBytes(), sys::ClockNowSeconds());
    transcript_ += line;
  }

  std::string transcript_;
  int evictions_ = 0;

 private:
  void Note(int i, const char* what, const std::string& key, const char* out, int32_t retention,
            int32_t stamp, const std::string& extra) {
    // Long keys by their length and tail, to keep the transcript short.
    std::string k = key.size() > 80 ? std::to_string(key.size()) + ":" + key.substr(key.size() - 24) : key;
    transcript_ += std::to_string(i) + " " + what + " " + Portable(k) + " -> " + Portable(out) + " " +
                   std::to_string(retention) + " " + std::to_string(stamp) + " " + extra + "\n";
  }

  std::string dir_;
  std::vector<std::string> urls_, paths_;
  Rng rng_;
};

std::string GoldenPath(const std::string& name) { return std::string(CACHE_GOLDEN_DIR) + "/" + name; }

void Check(const std::string& name, const std::string& actual) {
  if (std::getenv("VX_WRITE_GOLDEN")) {
    std::ofstream(GoldenPath(name), std::ios::binary) << actual;
    return;
  }
  std::ifstream in(GoldenPath(name), std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing " << GoldenPath(name);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string expected = ss.str();
  ASSERT_FALSE(expected.empty());
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) at++;
  size_t from = at < 200 ? 0 : at - 200;
  ADD_FAILURE() << name << " differs at byte " << at << " (sizes " << actual.size() << " vs "
                << expected.size() << ")\nexpected: ..." << expected.substr(from, 400) << "\nactual:   ..."
                << actual.substr(from, 400);
}

TEST_F(Golden, FixedRunWritesTheKeptIndexFiles) {
  sys::ClockAdvanceMs((uint64_t)(kStart - sys::ClockNowSeconds()) * 1000);
  ASSERT_EQ(sys::ClockNowSeconds(), kStart);
  FixedRun run(dir_);
  WriteIndex(run.StartingIndex());
  LoadCacheIndex();
  run.Summary(-1);
  int i = 0;
  for (; i < 3000; i++) run.Step(i);
  SaveCacheIndex(0);  // the list stays, with what the save left out
  std::string first = run.Index();
  size_t listed = CacheEntryCount();
  for (; i < 6000; i++) run.Step(i);
  SaveCacheIndex(1);
  std::string second = run.Index();
  LoadCacheIndex();
  run.Summary(i);
  for (; i < 9000; i++) run.Step(i);
  run.Summary(i);
  SaveCacheIndex(1);
  std::string third = run.Index();
  // The run must have exercised the size limit and the retention rules.
  EXPECT_GT(run.evictions_, 10);
  EXPECT_LT((size_t)std::count(first.begin(), first.end(), '\n') + 5, listed);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  Check("golden_save1.idx", first);
  Check("golden_save2.idx", second);
  Check("golden_save3.idx", third);
  Check("golden_lookups.txt", run.transcript_);
}

}  // namespace
