// Shared by the fuzz targets: a check that aborts with what broke (libFuzzer
// then keeps the input, and the corpus replay fails on it), a private
// scratch directory per process, and writing an input to a file for the
// parsers that read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace fuzz {

// A directory of this process's own, made on first use (under /dev/shm
// when there is one, so writing each input costs no disk) and removed at
// exit. Aborts when none can be made.
const std::string& ScratchDir();

// Replaces path with exactly these bytes; aborts when it cannot.
void WriteBytes(const std::string& path, const uint8_t* data, size_t size);

// The input as a text: the bytes up to the first NUL.
std::string AsText(const uint8_t* data, size_t size);

}  // namespace fuzz
