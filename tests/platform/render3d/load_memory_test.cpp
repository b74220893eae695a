// Memory while loading: a fresh process reading a 1M-triangle scene file
// peaks at no more than the scene it builds plus the reader's 16 MB window
// over what the same process needs for a one-triangle file. The file (about
// 30 MB) is not held beside the scene. Peaks come from vxs_load_probe, a
// child process of its own, so nothing of this test's memory counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PutU32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>* b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(b, u);
}

// A file of one SCEN chunk in the documented encoding: no lights, one clump
// holding a grid of columns x rows quads, two triangles each.
bool WriteGridFile(const std::string& path, uint32_t columns, uint32_t rows) {
  std::vector<uint8_t> body;
  PutU32(&body, 1);  // version
  PutU32(&body, 0);  // lights
  PutU32(&body, 1);  // clumps
  PutU32(&body, 0);  // tag
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (float f : identity) PutF32(&body, f);
  uint32_t nv = (columns + 1) * (rows + 1), np = 2 * columns * rows;
  PutU32(&body, nv);
  for (uint32_t j = 0; j <= rows; ++j)
    for (uint32_t i = 0; i <= columns; ++i) {
      PutF32(&body, float(i));
      PutF32(&body, float(j));
      PutF32(&body, std::sin(float(i) * 0.1f));
    }
  PutU32(&body, np);
  PutU32(&body, 3 * np);
  for (uint32_t k = 0; k < np; ++k) {
    PutU32(&body, 3);
    body.insert(body.end(), {200, 100, 50, 255});
    PutU32(&body, (k % 64 + 1) << 10);
  }
  for (uint32_t j = 0; j < rows; ++j)
    for (uint32_t i = 0; i < columns; ++i) {
      uint32_t a = j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
      for (uint32_t v : {a, b, d, a, d, c}) PutU32(&body, v);
    }
  PutU32(&body, 0);  // children
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint8_t header[4] = {'S', 'C', 'E', 'N'};
  std::vector<uint8_t> length;
  PutU32(&length, uint32_t(body.size()));
  bool ok = std::fwrite(header, 1, 4, f) == 4 && std::fwrite(length.data(), 1, 4, f) == 4 &&
            std::fwrite(body.data(), 1, body.size(), f) == body.size();
  return std::fclose(f) == 0 && ok;
}

struct ProbeResult {
  bool ok = false;
  size_t sceneBytes = 0;
  long triangles = 0;
  long peakKb = 0;
};

ProbeResult Probe(const std::string& path) {
  ProbeResult r;
  std::string command = std::string(VXS_LOAD_PROBE) + " '" + path + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  double ms = 0;
  r.ok = std::fscanf(p, "%lf %zu %ld %ld", &ms, &r.sceneBytes, &r.triangles, &r.peakKb) == 4;
  r.ok = pclose(p) == 0 && r.ok;
  return r;
}

TEST(LoadMemory, PeakWhileLoadingIsTheSceneAndAWindow) {
  char dir[] = "/tmp/vxs-load-memory-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string big = std::string(dir) + "/grid.vxs", small = std::string(dir) + "/one.vxs";
  ASSERT_TRUE(WriteGridFile(big, 500, 1000));
  ASSERT_TRUE(WriteGridFile(small, 1, 1));
  ProbeResult base = Probe(small), load = Probe(big);
  std::remove(big.c_str());
  std::remove(small.c_str());
  rmdir(dir);
  ASSERT_TRUE(base.ok && load.ok);
  ASSERT_EQ(load.triangles, 1000000);
  const long mb = 1024;
  long sceneKb = long(load.sceneBytes / 1024);
  long overKb = load.peakKb - base.peakKb;
  // The measure sees the scene itself (so it can fail), and no more than the
  // scene plus the window: the 30 MB file is not held as well.
  EXPECT_GE(overKb, sceneKb * 9 / 10) << "peak " << load.peakKb << " KB, base " << base.peakKb << " KB";
  EXPECT_LE(overKb, sceneKb + 16 * mb)
      << "peak " << load.peakKb << " KB, base " << base.peakKb << " KB, scene " << sceneKb << " KB";
  // And the scene itself stays within 64 bytes a triangle.
  EXPECT_LE(double(load.sceneBytes) / double(load.triangles), 64.0);
}

}  // namespace
