// vxs_load_probe FILE.vxs: reads the file's SCEN chunk through the 3D
// library in a process of its own and prints what the memory test needs:
// "<load ms> <scene bytes> <triangles> <peak resident KB>". The peak is the
// process's VmHWM, so it counts only this program (a child's ru_maxrss
// would count the parent's memory too). Exit status 1 when no scene was read.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/render3d/render3d.h"

namespace {

// The process's peak resident set in KB, or -1.
long PeakResidentKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kb);
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vxs_load_probe FILE.vxs\n");
    return 2;
  }
  r3d::LibraryOpen("MSWindows");
  r3d::SceneResourcesOpen();
  auto start = std::chrono::steady_clock::now();
  r3d::Stream* stream = r3d::StreamOpenRead(argv[1]);
  r3d::Scene* scene = nullptr;
  uint32_t type = 0;
  while (stream && !scene && r3d::StreamReadChunkHeader(stream, &type)) {
    if (type == r3d::CHUNK_SCEN)
      scene = r3d::StreamReadScene(stream, 0);
    else
      r3d::StreamSkipChunk(stream);
  }
  if (stream) r3d::StreamClose(stream);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!scene) {
    std::fprintf(stderr, "vxs_load_probe: no scene read from %s (error %d)\n", argv[1], r3d::LastError());
    return 1;
  }
  std::printf("%.3f %zu %ld %ld\n", ms, r3d::SceneMemoryBytes(scene), r3d::SceneTriangleCount(scene),
              PeakResidentKb());
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
  return 0;
}
