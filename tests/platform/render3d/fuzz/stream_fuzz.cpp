// libFuzzer target: any bytes through the stream reader as the viewer reads
// a scene file. Sanitizers catch what a hostile file could do.
#include "tests/platform/render3d/fuzz/read_all.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool open = r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen();
  (void)open;
  ReadAllChunks(data, size);
  return 0;
}
