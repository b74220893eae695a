// The import library's parallel steps (converting a file's meshes, filling
// the scene's clumps) start their helper threads here: how many a step of
// a given size takes, and the start and join. Each step's body takes its
// work from a shared counter, so a thread that cannot be started only
// leaves its share to the others, and the result does not depend on how
// many ran.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Threads for a step over polygons polygons in units pieces: one below
// 20,000 polygons (not worth a thread's start), else up to eight, never
// more than the cores or the pieces.
inline size_t ImportThreads(uint64_t polygons, size_t units) {
  if (polygons < 20000) return 1;
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min<size_t>({8, cores, units}));
}

// Runs body on the calling thread and on up to threads - 1 helpers, and
// returns when every one has ended. body must not throw.
template <class Body>
void RunWithHelpers(size_t threads, Body body) {
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; t++) {
    try {
      helpers.emplace_back(body);
    } catch (const std::system_error&) {
      break;  // no thread to spare: the others take its share
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  body();
  for (std::thread& t : helpers) t.join();
}
