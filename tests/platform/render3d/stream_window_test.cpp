// Files read through the stream's bounded window give what the same bytes
// read from memory give: every object, every error code, for whole files,
// truncated and damaged ones, at windows from 64 bytes (every item crosses a
// window edge) to the default; a file cut short after open reads as
// truncated; names that are not readable files are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

std::vector<uint8_t> Written(r3d::Stream* w) {
  size_t n = 0;
  const uint8_t* p = r3d::StreamWrittenBytes(w, &n);
  return std::vector<uint8_t>(p, p + n);
}

// A file with every kind of chunk and arrays larger than small windows: a
// camera with a 40 x 30 backdrop, a palette, a scene of two lights and a
// clump tree (a 60 x 40 grid of triangles and quads, a concave child, a
// grandchild), a saved view and an unknown chunk.
std::vector<uint8_t> RichFile() {
  r3d::Stream* w = r3d::StreamOpenMemoryWrite();
  r3d::StreamWriteString(w, "Korvex");
  r3d::StreamWriteString(w, "2");
  r3d::Camera* cam = FrontCamera(64, 48);
  r3d::Image* im = r3d::ImageCreate(40, 30);
  for (int i = 0; i < 40 * 30; ++i) r3d::ImagePixels(im)[i] = 0x010203u * uint32_t(i % 80);
  r3d::CameraSetBackdrop(cam, im);
  r3d::CameraSetBackdropRect(cam, 1, 2, 30, 20);
  r3d::StreamWriteCamera(w, cam);
  uint8_t pal[1024];
  for (int i = 0; i < 1024; ++i) pal[i] = uint8_t(i * 13);
  r3d::StreamWritePalette(w, pal);

  r3d::Scene* s = r3d::SceneCreate();
  r3d::Clump* grid = r3d::ClumpCreate();
  r3d::ClumpSetTag(grid, 7);
  const int cols = 60, rows = 40;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= cols; ++i)
      r3d::ClumpAddVertex(grid, {float(i), float(j), std::sin(float(i + j)) * 0.25f});
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      int a = j * (cols + 1) + i, b = a + 1, c = a + cols + 1, d = c + 1;
      if ((i + j) % 3 == 0) {
        const int quad[4] = {a, b, d, c};
        r3d::ClumpAddPolygon(grid, quad, 4, 0.1f, 0.5f, 0.9f, (i % 64 + 1) << 10);
      } else {
        const int t1[3] = {a, b, d}, t2[3] = {a, d, c};
        r3d::ClumpAddPolygon(grid, t1, 3, 1, 0, 0, j << 10);
        r3d::ClumpAddPolygon(grid, t2, 3, 0, 1, 0, -j);
      }
    }
  const float l[6][2] = {{-1, -1}, {1, -1}, {1, 0}, {0, 0}, {0, 1}, {-1, 1}};
  r3d::Clump* concave = FlatPolygon(l, 6, 0, 0.2f, 0.4f, 0.6f, 5 << 10);
  r3d::Clump* leaf = FlatPolygon(l, 6, 2, 0.6f, 0.4f, 0.2f, 9 << 10);
  r3d::ClumpAddChild(concave, leaf);
  r3d::ClumpAddChild(grid, concave);
  r3d::SceneAddClump(s, grid);
  r3d::Light* head = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::LightSetName(head, "a headlight with a longer name than most");
  r3d::SceneAddLight(s, head);
  r3d::SceneAddLight(s, r3d::LightCreate(r3d::LIGHT_AMBIENT));
  r3d::StreamWriteScene(w, s);

  r3d::StreamBeginChunk(w, r3d::CHUNK_VIEW);
  r3d::StreamWriteString(w, "TOP");
  r3d::StreamWriteString(w, "looking down");
  float reals[15];
  for (int i = 0; i < 15; ++i) reals[i] = float(i) * 0.5f;
  r3d::StreamWriteReals(w, reals, 15);
  const int32_t ints[4] = {0, 1, -2, 3};
  r3d::StreamWriteInts(w, ints, 4);
  r3d::StreamEndChunk(w);
  r3d::StreamBeginChunk(w, r3d::ChunkType('X', 'T', 'R', 'A'));
  std::vector<uint8_t> extra(300);
  for (size_t i = 0; i < extra.size(); ++i) extra[i] = uint8_t(i);
  r3d::StreamWriteBytes(w, extra.data(), extra.size());
  r3d::StreamEndChunk(w);

  std::vector<uint8_t> out = Written(w);
  EXPECT_TRUE(r3d::StreamClose(w));
  r3d::SceneDestroy(s);
  r3d::CameraDestroy(cam);
  r3d::ImageDestroy(im);
  return out;
}

void Append(std::string* t, const void* p, size_t n) { t->append(static_cast<const char*>(p), n); }

void AppendWritten(std::string* t, r3d::Stream* w) {
  size_t n = 0;
  const uint8_t* p = r3d::StreamWrittenBytes(w, &n);
  Append(t, p, n);
  r3d::StreamClose(w);
}

// Everything a reader learns from the stream, as one text: each chunk's
// type and length, each object re-encoded by the writer (or the error code
// of its read), saved views item by item, other chunks' bytes read in one
// call, and the error that ends the stream.
std::string Transcript(r3d::Stream* s) {
  std::string t;
  uint32_t type = 0;
  while (r3d::StreamReadChunkHeader(s, &type)) {
    uint32_t length = r3d::StreamChunkLength(s);
    t += "chunk " + std::to_string(type) + " " + std::to_string(length) + ":";
    bool ok = true;
    if (type == r3d::CHUNK_CAME) {
      r3d::Camera* c = r3d::StreamReadCamera(s, 8);
      ok = c != nullptr;
      if (c) {
        r3d::Stream* w = r3d::StreamOpenMemoryWrite();
        r3d::StreamWriteCamera(w, c);
        AppendWritten(&t, w);
        r3d::ImageDestroy(r3d::CameraGetBackdrop(c));
        r3d::CameraDestroy(c);
      }
    } else if (type == r3d::CHUNK_PALL) {
      uint8_t pal[1024];
      ok = r3d::StreamReadPalette(s, pal);
      if (ok) Append(&t, pal, sizeof pal);
    } else if (type == r3d::CHUNK_SCEN) {
      r3d::Scene* sc = r3d::StreamReadScene(s, 0);
      ok = sc != nullptr;
      if (sc) {
        r3d::Stream* w = r3d::StreamOpenMemoryWrite();
        r3d::StreamWriteScene(w, sc);
        AppendWritten(&t, w);
        t += " triangles " + std::to_string(r3d::SceneTriangleCount(sc));
        r3d::SceneDestroy(sc);
      }
    } else if (type == r3d::CHUNK_VIEW) {
      char text[300];
      for (int i = 0; i < 2 && ok; ++i) {
        ok = r3d::StreamReadChunkHeader(s, &type) && r3d::StreamChunkLength(s) <= sizeof text &&
             r3d::StreamReadBytes(s, text, r3d::StreamChunkLength(s));
        if (ok) Append(&t, text, r3d::StreamChunkLength(s));
      }
      float reals[15];
      int32_t ints[4];
      ok = ok && r3d::StreamReadReals(s, reals, 15) && r3d::StreamReadInts(s, ints, 4);
      if (ok) {
        Append(&t, reals, sizeof reals);
        Append(&t, ints, sizeof ints);
      }
    } else if (type == r3d::CHUNK_STNG || length <= 4096) {
      std::vector<uint8_t> bytes(length);
      ok = r3d::StreamReadBytes(s, bytes.data(), length);
      if (ok) Append(&t, bytes.data(), length);
    } else {
      ok = r3d::StreamSkipChunk(s);
    }
    if (!ok) t += " failed " + std::to_string(r3d::LastError());
    t += " remaining " + std::to_string(r3d::StreamRemaining(s)) + "\n";
    if (!ok) break;
  }
  t += "end " + std::to_string(r3d::LastError()) + " " + std::to_string(r3d::StreamRemaining(s));
  return t;
}

std::string MemoryTranscript(const std::vector<uint8_t>& bytes) {
  r3d::Stream* s = r3d::StreamOpenMemory(bytes.data(), bytes.size());
  std::string t = Transcript(s);
  r3d::StreamClose(s);
  return t;
}

// A temporary file that is removed with the object.
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/vxs-window-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
  void Write(const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
  }
};

std::string FileTranscript(const TempFile& file, size_t window) {
  r3d::StreamSetReadWindow(window);
  r3d::Stream* s = r3d::StreamOpenRead(file.path.c_str());
  r3d::StreamSetReadWindow(0);
  if (!s) return "not opened " + std::to_string(r3d::LastError());
  std::string t = Transcript(s);
  r3d::StreamClose(s);
  return t;
}

// Windows from the smallest to the default (0).
const size_t kWindows[] = {64, 100, 1000, 4096, 0};

TEST(StreamWindow, WholeFilesReadFromDiskAsFromMemory) {
  LibraryScope lib;
  std::vector<std::vector<uint8_t>> files = {RichFile()};
  for (const char* name : {"good_sample.vxs", "bad_index.vxs", "deep_nesting.vxs", "huge_count.vxs",
                           "length_past_end.vxs", "short_polygon.vxs", "truncated_scene.vxs"}) {
    std::string path = std::string(VX_SOURCE_DIR) + "/tests/platform/render3d/data/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
    files.push_back(bytes);
  }
  TempFile file;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string expected = MemoryTranscript(files[i]);
    file.Write(files[i]);
    for (size_t window : kWindows)
      EXPECT_EQ(FileTranscript(file, window), expected) << "file " << i << " window " << window;
  }
  // The rich file is read whole: its scene, camera and view are all there.
  std::string rich = MemoryTranscript(files[0]);
  EXPECT_NE(rich.find("triangles 4808"), std::string::npos) << rich.substr(rich.size() - 200);
  EXPECT_NE(rich.find("end "), std::string::npos);
  EXPECT_EQ(rich.find("failed"), std::string::npos);
}

TEST(StreamWindow, TruncatedAndDamagedFilesFailAsInMemory) {
  LibraryScope lib;
  const std::vector<uint8_t> good = RichFile();
  TempFile file;
  // Cut at a spread of lengths, every one of them inside some item.
  for (size_t n = 0; n < good.size(); n += 1 + n / 7) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    std::string expected = MemoryTranscript(cut);
    file.Write(cut);
    for (size_t window : {size_t(64), size_t(1000)}) ASSERT_EQ(FileTranscript(file, window), expected) << n;
  }
  // Bytes changed at random places (counts, lengths, indices, reals).
  std::mt19937 rng(15);
  int failures = 0;
  for (int k = 0; k < 150; ++k) {
    std::vector<uint8_t> bad = good;
    for (int j = 0; j < 3; ++j) bad[rng() % bad.size()] = uint8_t(rng());
    std::string expected = MemoryTranscript(bad);
    if (expected.find("failed") != std::string::npos) ++failures;
    file.Write(bad);
    for (size_t window : {size_t(64), size_t(4096)}) ASSERT_EQ(FileTranscript(file, window), expected) << k;
  }
  EXPECT_GT(failures, 10);  // the damage is found often enough to test the error paths
}

TEST(StreamWindow, FileCutShortAfterOpenReadsAsTruncated) {
  LibraryScope lib;
  const std::vector<uint8_t> good = RichFile();
  TempFile file;
  file.Write(good);
  r3d::StreamSetReadWindow(64);
  r3d::Stream* s = r3d::StreamOpenRead(file.path.c_str());
  r3d::StreamSetReadWindow(0);
  ASSERT_NE(s, nullptr);
  uint32_t type = 0;
  while (r3d::StreamReadChunkHeader(s, &type) && type != r3d::CHUNK_SCEN) r3d::StreamSkipChunk(s);
  ASSERT_EQ(type, r3d::CHUNK_SCEN);
  // The file now ends inside the grid's vertices.
  const uint8_t tag[4] = {'S', 'C', 'E', 'N'};
  size_t scene = size_t(std::search(good.begin(), good.end(), tag, tag + 4) - good.begin());
  ASSERT_EQ(truncate(file.path.c_str(), off_t(scene + 2000)), 0);
  EXPECT_EQ(r3d::StreamReadScene(s, 0), nullptr);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_READ);
  // The stream is at the end of the scene chunk; what follows is gone too.
  EXPECT_FALSE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_READ);
  r3d::StreamClose(s);
}

TEST(StreamWindow, NamesThatAreNotReadableFilesAreRefused) {
  LibraryScope lib;
  struct Case {
    const char* what;
    std::string path;
  };
  char dir[] = "/tmp/vxs-window-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const Case cases[] = {{"missing", std::string(dir) + "/none.vxs"}, {"directory", dir}};
  for (const Case& c : cases) {
    EXPECT_EQ(r3d::StreamOpenRead(c.path.c_str()), nullptr) << c.what;
    EXPECT_EQ(r3d::LastError(), r3d::ERROR_FILE_OPEN) << c.what;
  }
  rmdir(dir);
  // An empty file opens and holds no chunk.
  TempFile empty;
  empty.Write({});
  r3d::Stream* s = r3d::StreamOpenRead(empty.path.c_str());
  ASSERT_NE(s, nullptr);
  uint32_t type = 0;
  EXPECT_FALSE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_READ);
  EXPECT_EQ(r3d::StreamRemaining(s), 0u);
  r3d::StreamClose(s);
}

}  // namespace
