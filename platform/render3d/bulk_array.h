// Storage for a clump's large arrays (vertices, polygons, indices). Two
// costs dominate loading a big scene into fresh memory: the kernel's page
// fault for every 4 KB page first touched, and value-initialising elements
// that the reader overwrites at once. So arrays of 2 MB and more live in
// their own mappings aligned to 2 MB and marked for transparent huge pages
// (one fault per 2 MB), and resize() leaves new elements of these trivial
// types uninitialised. Smaller arrays, and every array under a sanitizer
// (which checks only the heap), come from the ordinary heap.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace r3d {

// Bytes from which an array gets its own huge-page mapping.
constexpr size_t kBulkMapBytes = size_t(2) << 20;

// A mapping of at least bytes (>= kBulkMapBytes), aligned to 2 MB; nullptr
// when the system gives none.
void* BulkMap(size_t bytes);
// Returns a mapping of BulkMap(bytes) with the same bytes.
void BulkUnmap(void* p, size_t bytes);
// False under AddressSanitizer: its heap checks every array then.
bool BulkMapEnabled();

template <class T>
struct BulkAllocator {
  static_assert(std::is_trivially_copyable_v<T>);
  using value_type = T;
  BulkAllocator() = default;
  template <class U>
  BulkAllocator(const BulkAllocator<U>&) {}

  // Failure: throws std::bad_alloc, as std::allocator does.
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    size_t bytes = n * sizeof(T);
    if (bytes >= kBulkMapBytes && BulkMapEnabled()) {
      void* p = BulkMap(bytes);
      if (!p) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, size_t n) {
    size_t bytes = n * sizeof(T);
    if (bytes >= kBulkMapBytes && BulkMapEnabled())
      BulkUnmap(p, bytes);
    else
      ::operator delete(p);
  }
  // Default construction leaves the element uninitialised.
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const BulkAllocator&, const BulkAllocator&) { return true; }
};

template <class T>
using BulkArray = std::vector<T, BulkAllocator<T>>;

}  // namespace r3d
