// libFuzzer target: any bytes through the stream reader as the viewer reads
// a scene file, each scene then drawn. Sanitizers catch what a hostile file
// could do.
#include "tests/platform/render3d/fuzz/read_all.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool open = r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen();
  (void)open;
  r3d::SetRenderThreads(1);  // one thread: each input runs the same way
  ReadAllChunks(data, size, true);
  return 0;
}
