// Huge-page mappings for large clump arrays (see bulk_array.h).
#include "platform/render3d/bulk_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>

namespace r3d {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t PageRound(size_t bytes) {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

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
  size_t length = PageRound(bytes);
  if (length < bytes || length + kHugePage < length) return nullptr;
  // Map 2 MB more than needed, then give back the parts before the first
  // 2 MB boundary and after the array, so huge pages can back all of it
  // but the tail. The tail stays in small pages: no memory past the array.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = uintptr_t(raw);
  uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  uintptr_t end = aligned + length, rawEnd = start + length + kHugePage;
  if (rawEnd > end) munmap(reinterpret_cast<void*>(end), rawEnd - end);
  // Advice only: without transparent huge pages the mapping still works.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void BulkUnmap(void* p, size_t bytes) {
  if (p) munmap(p, PageRound(bytes));
}

}  // namespace r3d
