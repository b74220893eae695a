// libFuzzer target: any bytes (to the first NUL) as a URL to make a local
// file name for, in a web files directory that already holds a few files so
// the numbering of taken names runs. A name made is a free, plain file name
// directly inside the directory, never longer than the cache records;
// percent-decoding never lengthens a text.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "netcask/cache/cache.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string gDir;
std::set<std::string> gSeeded;

std::set<std::string> Listing() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(gDir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDir = fuzz::ScratchDir() + "/webfiles/";
  FUZZ_CHECK(std::system(("mkdir -p '" + gDir + "'").c_str()) == 0);
  setenv("KX_WEBFILES_DIR", gDir.c_str(), 1);
  for (const char* name :
       {"index.html", "index.htm0", "index.htm1", "a.txt", "web", "file", "file0", "x.tar.gz"})
    fuzz::WriteBytes(gDir + name, reinterpret_cast<const uint8_t*>("x"), 1);
  gSeeded = Listing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url = fuzz::AsText(data, size);

  std::string decoded = url;
  PercentDecode(decoded.data());
  FUZZ_CHECK(std::strlen(decoded.c_str()) <= url.size());

  char out[CACHE_MAX_PATH + 1 + 64];
  std::memset(out, '\x7f', sizeof out);
  MakeLocalFileName(out, url.c_str());
  FUZZ_CHECK(std::memchr(out, '\0', CACHE_MAX_PATH + 1) != nullptr);
  std::string name = out;
  if (!name.empty()) {
    FUZZ_CHECK(name.size() <= CACHE_MAX_PATH);
    FUZZ_CHECK(name.compare(0, gDir.size(), gDir) == 0);
    std::string file = name.substr(gDir.size());
    FUZZ_CHECK(!file.empty() && file != "." && file != "..");
    FUZZ_CHECK(file.find('/') == std::string::npos);
    for (unsigned char c : file) FUZZ_CHECK(c > 0x20 && c != 0x7f);  // no blank or control character
    // Free, unless the library made it itself just now (a temporary name).
    struct stat st;
    bool exists = stat(name.c_str(), &st) == 0;
    FUZZ_CHECK(!exists || gSeeded.count(file) == 0);
  }
  // Whatever the call created goes, so every input sees the same directory.
  for (const std::string& f : Listing())
    if (!gSeeded.count(f)) std::filesystem::remove(gDir + f);
  return 0;
}
