// Several processes may share one web files directory. Each reads the index
// at its start and writes it at its end; written blindly, the last writer
// would erase what the others recorded meanwhile. So the save, under the
// directory's lock, first compares the index on disk with the bytes this run
// read: what differs is what other runs did, and it is applied to this run's
// list before the list is written. One process alone never sees a
// difference, so its index comes out exactly as it always did.
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"
#include "netcask/cache/index_lines.h"
#include "platform/system/clock.h"

namespace {

struct LineView {
  std::string path;
  int32_t retention = 0, stamp = 0, size = 0;
  uint32_t touched = 0;
};

// An index as the load would take it: one record per URL (a later line for
// a URL updates all but the path), lines the load refuses left out; the
// URLs in file order.
struct IndexView {
  std::unordered_map<std::string, LineView> byUrl;
  std::vector<std::string> order;
};

IndexView ViewOf(const std::string& data) {
  IndexView v;
  ForEachIndexLine(data, [&](const IndexLine& l) {
    if (!CacheFieldIsClean(l.url) || l.path.empty() || (int32_t)l.size < 0) return;
    auto [it, fresh] = v.byUrl.try_emplace(std::string(l.url));
    if (fresh) {
      it->second.path = l.path;
      v.order.push_back(it->first);
    }
    it->second.retention = (int32_t)l.retention;
    it->second.stamp = (int32_t)l.stamp;
    it->second.size = (int32_t)l.size;
    it->second.touched = l.touched;
  });
  return v;
}

bool Same(const LineView& a, const LineView& b) {
  return a.path == b.path && a.retention == b.retention && a.stamp == b.stamp && a.size == b.size &&
         a.touched == b.touched;
}

// The entry is still as this run read it.
bool Untouched(EntryRef e, const LineView& read) {
  const CacheRecord& r = CacheRec(e);
  return CachePathOf(e) == read.path && r.retention == read.retention && r.userStamp == read.stamp &&
         r.size == read.size && (read.touched == 0 || r.touchedAt == read.touched);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

void MergeOtherRuns(const std::string& base, const std::string& current) {
  IndexView before = ViewOf(base), now = ViewOf(current);
  uint32_t clock = (uint32_t)sys::ClockNowSeconds();

  // Their additions and updates, in file order so that additions stand in
  // the list as a load would put them.
  for (const std::string& url : now.order) {
    const LineView& theirs = now.byUrl.at(url);
    auto read = before.byUrl.find(url);
    if (read != before.byUrl.end() && Same(read->second, theirs)) continue;  // not theirs
    uint32_t touched = theirs.touched == 0 ? clock : theirs.touched;
    EntryRef mine = CacheFindWholeUrl(url);
    if (mine != kNoEntry) {
      // Both runs wrote this URL: the later time wins.
      if (touched > CacheRec(mine).touchedAt)
        CacheSetFields(mine, theirs.path, theirs.retention, theirs.stamp, theirs.size, touched);
    } else if (read == before.byUrl.end() || FileExists(theirs.path)) {
      // New to this run, or removed here but written there since: kept, the
      // latter only while its file is there (this run may have deleted it).
      CacheInsertHead(url, theirs.path, theirs.retention, theirs.stamp, theirs.size, touched);
    }
  }
  // Their removals, of entries this run left as it read them.
  for (const std::string& url : before.order) {
    if (now.byUrl.count(url)) continue;
    EntryRef mine = CacheFindWholeUrl(url);
    if (mine != kNoEntry && Untouched(mine, before.byUrl.at(url))) CacheUnlink(mine);
  }
}
