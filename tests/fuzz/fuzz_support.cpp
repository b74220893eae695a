// The shared helpers of the fuzz targets (see fuzz_support.h).
#include "tests/fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace fuzz {

namespace {

// Gives a fuzz target files and text to work on, stopping the process through FUZZ_CHECK when a
// file operation fails. The scratch path is empty until the first request, which makes the
// directory and registers its removal.
std::string gScratch;

void RemoveScratch() {
  std::error_code ec;
  if (!gScratch.empty()) std::filesystem::remove_all(gScratch, ec);
}

}  // namespace

const std::string& ScratchDir() {
  if (!gScratch.empty()) return gScratch;
  struct stat st;
  std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
                         ? "/dev/shm"
                         : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string pattern = base + "/vxfuzz-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable string.
  char* made = mkdtemp(pattern.data());
  FUZZ_CHECK(made != nullptr);
  gScratch = made;
  std::atexit(RemoveScratch);
  return gScratch;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  // An empty input skips fwrite, so its data pointer is not used and an empty file results.
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);
}

std::string AsText(const uint8_t* data, size_t size) {
  const void* nul = std::memchr(data, 0, size);
  size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
  return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace fuzz
