// Huge-page mappings for large clump arrays (see bulk_array.h).
#include "platform/render3d/bulk_array.h"

#include "platform/render3d/render3d.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>

namespace r3d {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
bool hugePages = true;

// The mapping's length for an array of bytes: whole small pages, or whole
// huge pages when that wastes at most an eighth of the array, so the tail
// too takes one fault instead of up to 512.
size_t MapLength(size_t bytes) {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t huge = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (huge >= bytes && huge - bytes <= bytes / 8) return huge;
  return (bytes + page - 1) / page * page;
}

}  // namespace

void SetHugePageArrays(bool on) { hugePages = on; }

bool BulkMapEnabled() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

void* BulkMap(size_t bytes) {
  assert(bytes >= kBulkMapBytes);
  size_t length = MapLength(bytes);
  if (length < bytes || length + kHugePage < length) return nullptr;
  // Map 2 MB more than needed, then give back the parts before the first
  // 2 MB boundary and after the array's length, so huge pages can back it.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = uintptr_t(raw);
  uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  uintptr_t end = aligned + length, rawEnd = start + length + kHugePage;
  if (rawEnd > end) munmap(reinterpret_cast<void*>(end), rawEnd - end);
  // Advice only: without transparent huge pages the mapping still works.
  if (hugePages) madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void BulkUnmap(void* p, size_t bytes) {
  if (p) munmap(p, MapLength(bytes));
}

}  // namespace r3d
