// What this run last read or wrote of the index file, kept so the save can
// tell what other runs changed since (index_merge.cpp) without holding a copy
// of the file: its length and 64-bit hash say whether it changed at all, and
// per line 64-bit hashes of the URL, the path and the numbers say which
// lines did. 24 bytes an entry, taken in file order as the lines are read or
// written, so the load and the save only append; a table by URL is made from
// them only for a merge. Two different files or fields agree by chance once
// in 2^64.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "netcask/cache/index_lines.h"

struct IndexPrint {
  uint64_t url = 0;      // IndexUrlHash; never 0
  uint64_t path = 0;     // IndexPathHash
  uint64_t numbers = 0;  // IndexNumbersHash
};

struct IndexBase {
  size_t fileSize = 0;
  uint64_t fileHash = 0;
  std::vector<IndexPrint> lines;  // the lines the merge takes, in file order
};

// 64-bit hashes of a URL (never 0), of a path, and of a line's numbers as
// read. The numbers' hash has its lowest bit set when the time is 0 (the
// load then stamps the entry with its own clock).
uint64_t IndexUrlHash(std::string_view url);
uint64_t IndexPathHash(std::string_view path);
uint64_t IndexNumbersHash(uint32_t retention, uint32_t stamp, uint32_t size, uint32_t touched);
// True for the lines the merge takes: those the load would also take.
bool IndexLineCounts(const IndexLine& l);

// Empties b and makes room for about lines lines.
void IndexBaseStart(IndexBase* b, size_t lines);
// Takes one line, in file order (one that does not count is passed over).
void IndexBaseAdd(IndexBase* b, const IndexLine& l);
// Ends the building with the whole file's bytes.
void IndexBaseFinish(IndexBase* b, std::string_view file);
// True when file is (by length and hash) the file b was built from.
bool IndexBaseIsOf(const IndexBase& b, std::string_view file);

// The base as the merge reads an index: one print per URL, with the path of
// its first line and the numbers of its last.
struct IndexBaseByUrl {
  std::vector<IndexPrint> slots;  // linear probing; url 0 marks a free slot
};
IndexBaseByUrl IndexBaseTable(const IndexBase& b);
// The slot of urlHash's print, or SIZE_MAX.
size_t IndexBaseFind(const IndexBaseByUrl& t, uint64_t urlHash);
