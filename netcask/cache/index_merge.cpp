// Several processes may share one web files directory. Each reads the index
// at its start and writes it at its end; written blindly, the last writer
// would erase what the others recorded meanwhile. So the save, under the
// directory's lock, first compares the index on disk with what this run read
// (its fingerprints, index_base.h): what differs is what other runs did, and
// it is applied to this run's list before the list is written. One process
// alone never sees a difference, so its index comes out exactly as it always
// did.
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
    if (!IndexLineCounts(l)) return;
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

// Their line is the one this run read (print: the base's, by URL).
bool Same(const IndexPrint& print, const LineView& theirs) {
  return print.path == IndexPathHash(theirs.path) &&
         print.numbers == IndexNumbersHash((uint32_t)theirs.retention, (uint32_t)theirs.stamp,
                                           (uint32_t)theirs.size, theirs.touched);
}

// The entry is still as this run read it. A line without a time was
// stamped with the clock at the load, so then the time is not compared.
bool Untouched(EntryRef e, const IndexPrint& print) {
  const CacheRecord& r = CacheRec(e);
  bool timeless = (print.numbers & 1) != 0;
  return print.path == IndexPathHash(CachePathOf(e)) &&
         print.numbers == IndexNumbersHash((uint32_t)r.retention, (uint32_t)r.userStamp, (uint32_t)r.size,
                                           timeless ? 0 : r.touchedAt);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

void MergeOtherRuns(const IndexBase& read, const std::string& current) {
  IndexBaseByUrl base = IndexBaseTable(read);
  IndexView now = ViewOf(current);
  uint32_t clock = (uint32_t)sys::ClockNowSeconds();
  std::vector<bool> stillThere(base.slots.size(), false);  // by base slot: the URL is in their index

  // Their additions and updates, in file order so that additions stand in
  // the list as a load would put them.
  for (const std::string& url : now.order) {
    const LineView& theirs = now.byUrl.at(url);
    size_t was = IndexBaseFind(base, IndexUrlHash(url));
    if (was != SIZE_MAX) {
      stillThere[was] = true;
      if (Same(base.slots[was], theirs)) continue;  // not theirs
    }
    uint32_t touched = theirs.touched == 0 ? clock : theirs.touched;
    EntryRef mine = CacheFindWholeUrl(url);
    if (mine != kNoEntry) {
      // Both runs wrote this URL: the later time wins.
      if (touched > CacheRec(mine).touchedAt)
        CacheSetFields(mine, theirs.path, theirs.retention, theirs.stamp, theirs.size, touched);
    } else if (was == SIZE_MAX || FileExists(theirs.path)) {
      // New to this run, or removed here but written there since: kept, the
      // latter only while its file is there (this run may have deleted it).
      CacheInsertHead(url, theirs.path, theirs.retention, theirs.stamp, theirs.size, touched);
    }
  }
  // Their removals, of entries this run left as it read them: for each URL
  // read at the load and gone from their index, the entry nearest the head
  // with that URL. Gathered first, so that unlinking one does not make
  // another of the same URL the nearest.
  std::vector<EntryRef> removed;
  for (EntryRef e = gCache.head; e != kNoEntry; e = CacheRec(e).next) {
    size_t was = IndexBaseFind(base, IndexUrlHash(CacheUrlOf(e)));
    if (was == SIZE_MAX || stillThere[was]) continue;
    if (CacheFindWholeUrl(CacheUrlOf(e)) != e) continue;
    if (Untouched(e, base.slots[was])) removed.push_back(e);
  }
  for (EntryRef e : removed) CacheUnlink(e);
}
