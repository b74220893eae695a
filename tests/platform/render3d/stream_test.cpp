// The chunked stream: headers, nesting and skip, reals and integers, round
// trips of camera, palette and scene through the writer, and damaged files
// (truncated anywhere, lengths past the end, huge counts, bad indices, deep
// nesting, bad values) refused with an error code and no crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

// Copies the bytes out of the writer, so the result stays usable after StreamClose. Call it before
// the close, while the stream's own pointer is still good.
std::vector<uint8_t> Bytes(r3d::Stream* w) {
  size_t n = 0;
  const uint8_t* p = r3d::StreamWrittenBytes(w, &n);
  return std::vector<uint8_t>(p, p + n);
}

// Overwrites four bytes in place, lowest byte first, to match the stream's integers: 0x7FC00000 is
// stored as 00 00 C0 7F. The size of the buffer does not change, and `at + 4` must not pass its
// end.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A scene with a two-level hierarchy, a concave polygon, tags, a transform,
// and two lights.
r3d::Scene* SampleScene() {
  r3d::Scene* s = r3d::SceneCreate();
  r3d::Clump* root = r3d::ClumpCreate();
  r3d::ClumpSetTag(root, 11);
  // An L shape whose inner corner is at (0, 0). Its six corners split into 6 - 2 = 4 triangles,
  // which the round trip test counts.
  const float l[6][2] = {{-1, -1}, {1, -1}, {1, 0}, {0, 0}, {0, 1}, {-1, 1}};
  r3d::Clump* part = FlatPolygon(l, 6, 0, 0.2f, 0.4f, 0.6f, 5 << 10);
  r3d::ClumpSetTag(part, 22);
  r3d::Matrix* m = r3d::MatrixCreate();
  // Element (3, 0) is the x translation. The L spans x -1..1, so the part ends up at 1.5..3.5.
  r3d::MatrixSetElement(m, 3, 0, 2.5f);
  r3d::ClumpSetTransform(part, m);
  r3d::MatrixDestroy(m);
  r3d::ClumpAddChild(root, part);
  int a = r3d::ClumpAddVertex(root, {0, 0, 0}), b = r3d::ClumpAddVertex(root, {1, 0, 0});
  int c = r3d::ClumpAddVertex(root, {0, 0, 1});
  const int tri[3] = {a, b, c};
  // The tag differs from the part's 5 << 10, so a reader can tell whose polygon it sees and in
  // what order the two clumps come.
  r3d::ClumpAddPolygon(root, tri, 3, 1, 0, 0, 40 << 10);
  r3d::SceneAddClump(s, root);
  r3d::Light* head = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::LightSetName(head, "head");
  // The order of the two lights is part of the layout: the damage test computes offsets for a
  // light with a four-letter name followed by one with no name.
  r3d::SceneAddLight(s, head);
  r3d::Light* amb = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(amb, 0.3f, 0.3f, 0.3f);
  r3d::LightSetState(amb, r3d::LIGHT_OFF);
  r3d::SceneAddLight(s, amb);
  return s;
}

// A whole file: two texts, a camera, a palette, a scene and a saved view.
std::vector<uint8_t> SampleFile() {
  // This scope lasts for this function only. The tests call SampleFile first and open their own
  // scope afterwards, so the two do not nest.
  LibraryScope lib;
  r3d::Stream* w = r3d::StreamOpenMemoryWrite();
  r3d::StreamWriteString(w, "Korvex");
  r3d::StreamWriteString(w, "2");
  r3d::Camera* cam = FrontCamera(64, 48);
  r3d::CameraSetProjection(cam, r3d::PROJECTION_PARALLEL);
  r3d::Image* im = r3d::ImageCreate(3, 2);
  // The multiplier leaves no carry between the colour bytes for i up to 5, so pixel 5 is exactly
  // 0x50A0F0, which the reader checks.
  for (int i = 0; i < 6; ++i) r3d::ImagePixels(im)[i] = 0x102030u * uint32_t(i);
  r3d::CameraSetBackdrop(cam, im);
  r3d::CameraSetBackdropRect(cam, 1, 2, 3, 2);
  r3d::StreamWriteCamera(w, cam);
  uint8_t pal[1024];
  // The product wraps modulo 256: entry 1023 is 7161, stored as 249. Neighbouring bytes differ, so
  // a shifted read would show.
  for (int i = 0; i < 1024; ++i) pal[i] = uint8_t(i * 7);
  r3d::StreamWritePalette(w, pal);
  r3d::Scene* s = SampleScene();
  r3d::StreamWriteScene(w, s);
  // The view chunk mixes two string sub-chunks with bare reals and integers. The bare values have
  // no header of their own, so a reader has to know their order and count.
  r3d::StreamBeginChunk(w, r3d::CHUNK_VIEW);
  r3d::StreamWriteString(w, "TOP");
  // An empty string still makes a chunk: its body is the single terminating zero, length 1.
  r3d::StreamWriteString(w, "");
  float reals[15];
  for (int i = 0; i < 15; ++i) reals[i] = float(i) * 0.5f;
  r3d::StreamWriteReals(w, reals, 15);
  const int32_t ints[4] = {0, 1, -2, 3};
  r3d::StreamWriteInts(w, ints, 4);
  r3d::StreamEndChunk(w);
  std::vector<uint8_t> out = Bytes(w);
  EXPECT_TRUE(r3d::StreamClose(w));
  r3d::SceneDestroy(s);
  r3d::CameraDestroy(cam);
  // The image is destroyed separately from the camera that shows it. The readers below treat a
  // loaded backdrop the same way.
  r3d::ImageDestroy(im);
  return out;
}

TEST(Stream, ChunkTypeHasTheFirstCharacterInTheTopByte) {
  EXPECT_EQ(r3d::CHUNK_STNG, 0x53544E47u);
  EXPECT_EQ(r3d::CHUNK_CAME, 0x43414D45u);
  EXPECT_EQ(r3d::CHUNK_PALL, 0x50414C4Cu);
  EXPECT_EQ(r3d::CHUNK_SCEN, 0x5343454Eu);
  // The bytes of this type are the characters "ZZZ[", which the hand-made headers in the nesting
  // test spell out.
  EXPECT_EQ(r3d::CHUNK_VIEW, 0x5A5A5A5Bu);
  // On disk the characters come in reading order, the length little-endian.
  r3d::Stream* w = r3d::StreamOpenMemoryWrite();
  r3d::StreamWriteString(w, "2");
  std::vector<uint8_t> b = Bytes(w);
  r3d::StreamClose(w);
  // The length counts the text and its terminating zero but not the eight header bytes, so "2" has
  // length 2 in a chunk of ten bytes.
  EXPECT_EQ(b, (std::vector<uint8_t>{'S', 'T', 'N', 'G', 2, 0, 0, 0, '2', 0}));
}

// Reads the chunks strictly in the order SampleFile wrote them. Each step relies on the one before
// having left the stream at the next header, so a reader that consumes too much or too little
// fails at the following chunk.
TEST(Stream, WholeFileRoundTripsThroughTheWriter) {
  std::vector<uint8_t> file = SampleFile();
  LibraryScope lib;
  r3d::Stream* s = r3d::StreamOpenMemory(file.data(), file.size());
  uint32_t type;
  char text[16];
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_EQ(type, r3d::CHUNK_STNG);
  // Six letters and the terminating zero. Reading all seven bytes is what makes `text` a C string
  // for the comparison below.
  EXPECT_EQ(r3d::StreamChunkLength(s), 7u);
  ASSERT_TRUE(r3d::StreamReadBytes(s, text, 7));
  EXPECT_STREQ(text, "Korvex");
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_TRUE(r3d::StreamSkipChunk(s));  // skip the version text

  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_EQ(type, r3d::CHUNK_CAME);
  r3d::Camera* cam = r3d::StreamReadCamera(s, 8);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(r3d::CameraGetProjection(cam), r3d::PROJECTION_PARALLEL);
  r3d::Vec3 v;
  r3d::CameraGetPosition(cam, &v);
  EXPECT_EQ(v.y, -10.0f);
  r3d::CameraGetLookRight(cam, &v);
  EXPECT_NEAR(v.x, 1, 1e-6);
  EXPECT_EQ(r3d::CameraGetFarClip(cam), 100.0f);
  int x, y, w, h;
  r3d::CameraGetViewport(cam, &x, &y, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  r3d::Image* bd = r3d::CameraGetBackdrop(cam);
  ASSERT_NE(bd, nullptr);
  EXPECT_EQ(r3d::ImageWidth(bd), 3);
  EXPECT_EQ(r3d::ImagePixels(bd)[5], 0x102030u * 5);
  r3d::CameraGetBackdropRect(cam, &x, &y, &w, &h);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_TRUE(r3d::StreamSkipChunk(s));  // changes nothing after a whole body

  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_EQ(type, r3d::CHUNK_PALL);
  uint8_t pal[1024];
  ASSERT_TRUE(r3d::StreamReadPalette(s, pal));
  EXPECT_EQ(pal[1023], uint8_t(1023 * 7));

  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_EQ(type, r3d::CHUNK_SCEN);
  r3d::Scene* scene = r3d::StreamReadScene(s, 0);
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(r3d::StreamSkipChunk(s));
  EXPECT_EQ(r3d::SceneClumpCount(scene), 2);
  EXPECT_EQ(r3d::SceneTriangleCount(scene), 5);  // 1 + the L's 4
  // Collects what the walk finds. The callbacks capture nothing and reach this object through the
  // void pointer. The box is written only when the clump tagged 22 is met, so the check on the
  // tags also covers lo and hi.
  struct Seen {
    std::vector<int> tags, polygonTags;
    r3d::Vec3 lo, hi;
  } seen;
  r3d::SceneForAllClumps(
      scene,
      [](r3d::Clump* c, void* p) -> r3d::Clump* {
        Seen* k = static_cast<Seen*>(p);
        k->tags.push_back(r3d::ClumpGetTag(c));
        r3d::ClumpForAllPolygons(
            c,
            [](r3d::Polygon* q, void* p2) -> r3d::Polygon* {
              static_cast<Seen*>(p2)->polygonTags.push_back(r3d::PolygonGetTag(q));
              return q;
            },
            p);
        if (r3d::ClumpGetTag(c) == 22) r3d::ClumpBoundingBox(c, &k->lo, &k->hi);
        return c;
      },
      &seen);
  // The parent comes before its child, and the polygon tags follow the same order: 40960 from the
  // root, then 5120 from the part.
  EXPECT_EQ(seen.tags, (std::vector<int>{11, 22}));
  EXPECT_EQ(seen.polygonTags, (std::vector<int>{40 << 10, 5 << 10}));
  EXPECT_FLOAT_EQ(seen.lo.x, 1.5f);  // moved by the transform's 2.5
  EXPECT_FLOAT_EQ(seen.hi.x, 3.5f);
  struct Lights {
    int n = 0;
    std::string firstName;
    int secondState = 0;
  } lights;
  r3d::SceneForAllLights(
      scene,
      [](r3d::Light* l, void* p) -> r3d::Light* {
        Lights* k = static_cast<Lights*>(p);
        // The counter separates the first light from the later one. A light without a name gives
        // null, which is turned into an empty string because std::string must not be built from
        // null.
        if (k->n++ == 0)
          k->firstName = r3d::LightGetName(l) ? r3d::LightGetName(l) : "";
        else
          k->secondState = r3d::LightGetState(l);
        return l;
      },
      &lights);
  EXPECT_EQ(lights.n, 2);
  EXPECT_EQ(lights.firstName, "head");
  EXPECT_EQ(lights.secondState, r3d::LIGHT_OFF);

  // The saved view: sub-chunks, then reals and integers in the outer chunk.
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_EQ(type, r3d::CHUNK_VIEW);
  // This header is read while the view chunk is still open, so it opens a chunk nested in it.
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_EQ(type, r3d::CHUNK_STNG);
  ASSERT_TRUE(r3d::StreamReadBytes(s, text, r3d::StreamChunkLength(s)));
  EXPECT_STREQ(text, "TOP");
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_EQ(r3d::StreamChunkLength(s), 1u);
  ASSERT_TRUE(r3d::StreamReadBytes(s, text, 1));
  float reals[15];
  int32_t ints[4];
  // No call closes the finished sub-chunk: once its bytes are used up, reads go on in the view
  // chunk around it.
  ASSERT_TRUE(r3d::StreamReadReals(s, reals, 15));
  EXPECT_EQ(reals[14], 7.0f);
  // Five integers need 20 bytes and the chunk has 16 left. The refusal has to come before anything
  // is stored or consumed: `ints` has room for four, and the next read expects to get all four
  // from the same position.
  EXPECT_FALSE(r3d::StreamReadInts(s, ints, 5));  // one past the chunk
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_READ);
  ASSERT_TRUE(r3d::StreamReadInts(s, ints, 4));
  EXPECT_EQ(ints[2], -2);
  EXPECT_FALSE(r3d::StreamReadChunkHeader(s, &type));  // end of the file
  r3d::StreamClose(s);
  r3d::SceneDestroy(scene);
  // The backdrop has to be fetched and destroyed while the camera that gives access to it still
  // exists.
  r3d::ImageDestroy(r3d::CameraGetBackdrop(cam));
  r3d::CameraDestroy(cam);
}

TEST(Stream, FileWriterAndReaderAgree) {
  std::vector<uint8_t> file = SampleFile();
  std::string path = testing::TempDir() + "/r3d_stream_test.vxs";
  {
    // The writer has its own scope, which ends before the file is opened for reading, so the
    // reader depends on nothing but the bytes on disk.
    LibraryScope lib;
    r3d::Stream* w = r3d::StreamOpenWrite(path.c_str());
    ASSERT_NE(w, nullptr);
    r3d::StreamWriteString(w, "Korvex");
    r3d::StreamWriteString(w, "2");
    // Closing comes before the file is opened again, so that bytes still held in the write buffer
    // reach the disk.
    r3d::StreamClose(w);
  }
  r3d::Stream* s = r3d::StreamOpenRead(path.c_str());
  ASSERT_NE(s, nullptr);
  uint32_t type;
  char text[8];
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_TRUE(r3d::StreamReadBytes(s, text, 7));
  EXPECT_STREQ(text, "Korvex");
  r3d::StreamClose(s);
  std::remove(path.c_str());
  EXPECT_EQ(r3d::StreamOpenRead((path + ".missing").c_str()), nullptr);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_FILE_OPEN);
}

TEST(Stream, ObjectReadOnAnotherChunkTypeIsRefused) {
  std::vector<uint8_t> file = SampleFile();
  LibraryScope lib;
  r3d::Stream* s = r3d::StreamOpenMemory(file.data(), file.size());
  uint32_t type;
  // The stream now stands in a text chunk. The object readers have to compare the current chunk's
  // type with their own before they take its bytes for an object.
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_EQ(r3d::StreamReadScene(s, 0), nullptr);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_WRONG_CHUNK);
  EXPECT_EQ(r3d::StreamReadCamera(s, 8), nullptr);
  r3d::StreamClose(s);
}

// Reads a file the way the viewer does: every chunk, objects by type, the
// saved view field by field. Gives the number of objects read; never more
// than the file holds.
int ReadAll(const std::vector<uint8_t>& file, int* lastError) {
  r3d::Stream* s = r3d::StreamOpenMemory(file.data(), file.size());
  int objects = 0;
  uint32_t type;
  *lastError = 0;
  while (r3d::StreamReadChunkHeader(s, &type)) {
    bool ok = true;
    if (type == r3d::CHUNK_CAME) {
      r3d::Camera* c = r3d::StreamReadCamera(s, 8);
      ok = c != nullptr;
      if (c) {
        // The backdrop goes first, since it can be reached only through the camera.
        r3d::ImageDestroy(r3d::CameraGetBackdrop(c));
        r3d::CameraDestroy(c);
      }
    } else if (type == r3d::CHUNK_SCEN) {
      r3d::Scene* sc = r3d::StreamReadScene(s, 0);
      ok = sc != nullptr;
      r3d::SceneDestroy(sc);
      // Moves to the end of the scene chunk whatever the read has left of it. After a failed read
      // the loop stops just below.
      r3d::StreamSkipChunk(s);
    } else if (type == r3d::CHUNK_PALL) {
      uint8_t pal[1024];
      ok = r3d::StreamReadPalette(s, pal);
    } else if (type == r3d::CHUNK_VIEW) {
      char text[300];
      float reals[15];
      int32_t ints[4];
      // The order of the conditions matters: each length is checked against the 300 bytes of
      // `text` before the read that fills it, and the first failure stops the rest. `type` is
      // reused for the sub-chunks, which is fine as the outer type has already been tested.
      ok = r3d::StreamReadChunkHeader(s, &type) && r3d::StreamChunkLength(s) <= 300 &&
           r3d::StreamReadBytes(s, text, r3d::StreamChunkLength(s)) && r3d::StreamReadChunkHeader(s, &type) &&
           r3d::StreamChunkLength(s) <= 300 && r3d::StreamReadBytes(s, text, r3d::StreamChunkLength(s)) &&
           r3d::StreamReadReals(s, reals, 15) && r3d::StreamReadInts(s, ints, 4);
    } else {
      // Text and unknown chunks are passed over but still counted, so the two texts make up two of
      // the six objects in SampleFile.
      r3d::StreamSkipChunk(s);
    }
    if (!ok) {
      *lastError = r3d::LastError();
      break;
    }
    ++objects;
  }
  // A header that could not be read before the end is damage too.
  if (*lastError == 0 && r3d::StreamRemaining(s) > 0) *lastError = r3d::LastError();
  r3d::StreamClose(s);
  return objects;
}

TEST(StreamDamage, EveryTruncationIsRefusedCleanly) {
  std::vector<uint8_t> file = SampleFile();
  LibraryScope lib;
  int err;
  // Two texts, the camera, the palette, the scene and the view. This intact read sets the number
  // that the cut files must stay below.
  ASSERT_EQ(ReadAll(file, &err), 6);
  for (size_t n = 0; n < file.size(); ++n) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
    // The count is tested and not `err`: a cut that falls exactly between two chunks leaves a
    // shorter but well-formed file with no error to report.
    int objects = ReadAll(cut, &err);
    ASSERT_LT(objects, 6) << n;
  }
}

// Offsets inside SampleFile's scene body, found from its layout.
struct Layout {
  size_t scene;  // offset of the SCEN chunk header
};

// Steps from one top-level header to the next by 8 + length, so the letters SCEN inside some
// chunk's body are not mistaken for a header. Gives 0 when no scene is found; the caller tests for
// that, as texts come first in the sample. It expects undamaged lengths.
Layout Find(const std::vector<uint8_t>& f) {
  Layout l{0};
  size_t pos = 0;
  while (pos + 8 <= f.size()) {
    // Each byte is widened to uint32_t before the shift. As a plain int, a high byte of 0x80 or
    // more shifted by 24 would not fit.
    uint32_t len = uint32_t(f[pos + 4]) | uint32_t(f[pos + 5]) << 8 | uint32_t(f[pos + 6]) << 16 |
                   uint32_t(f[pos + 7]) << 24;
    if (memcmp(&f[pos], "SCEN", 4) == 0) l.scene = pos;
    pos += 8 + len;
  }
  return l;
}

TEST(StreamDamage, BadCountsIndicesAndValuesAreRefused) {
  const std::vector<uint8_t> good = SampleFile();
  const size_t scen = Find(good).scene;
  ASSERT_GT(scen, 0u);
  // Scene body: version, light count, 2 lights (72 + name bytes each: "head"
  // 4, none 0), clump count, then the root clump: tag, 12 reals, vertex count.
  const size_t body = scen + 8;
  const size_t lights = body + 4;
  // Skips the light count, the light named "head" with 76 bytes, and the nameless one with 72.
  // Renaming or reordering the sample's lights moves all the offsets below.
  const size_t clumps = lights + 4 + (72 + 4) + 72;
  const size_t root = clumps + 4;
  const size_t rootVertexCount = root + 4 + 48;
  const size_t rootVertices = rootVertexCount + 4;
  // Three vertices of three 4-byte reals take 36 bytes.
  const size_t rootPolygonCount = rootVertices + 36;
  const size_t rootIndexCount = rootPolygonCount + 4;
  const size_t rootRecords = rootIndexCount + 4;
  // The root has one polygon, with a record of 12 bytes that starts with its vertex count. Three
  // 4-byte indices follow, then the child count.
  const size_t rootIndices = rootRecords + 12;
  const size_t rootChildCount = rootIndices + 12;
  // One 32-bit word to overwrite at an absolute file offset, and the error it must give. The
  // values sit just outside what the sample allows where that is possible: the root has vertices
  // 0..2, so index 3 is the first bad one, and an index count of 2 disagrees with its single
  // triangle.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int error;
  } cases[] = {
      {"scene chunk length past the end", scen + 4, 0x7FFFFFF0u, r3d::ERROR_READ},
      {"version", body, 9, r3d::ERROR_BAD_FORMAT},
      {"huge light count", lights, 0xFFFFFFFFu, r3d::ERROR_BAD_FORMAT},
      {"huge clump count", clumps, 0x40000000u, r3d::ERROR_BAD_FORMAT},
      {"huge vertex count", rootVertexCount, 0xFFFFFFFFu, r3d::ERROR_READ},
      {"vertex is not a number", rootVertices, 0x7FC00000u, r3d::ERROR_BAD_FORMAT},
      {"huge polygon count", rootPolygonCount, 0x20000000u, r3d::ERROR_READ},
      {"index count does not add up", rootIndexCount, 2, r3d::ERROR_BAD_FORMAT},
      {"polygon of two vertices", rootRecords, 2, r3d::ERROR_BAD_FORMAT},
      {"vertex index out of range", rootIndices + 4, 3, r3d::ERROR_BAD_FORMAT},
      {"huge child count", rootChildCount, 0xFFFFFFFFu, r3d::ERROR_BAD_FORMAT},
      {"light type", lights + 4, 7, r3d::ERROR_BAD_FORMAT},
      {"light name too long", lights + 4 + 68, 5000, r3d::ERROR_BAD_FORMAT},
  };
  LibraryScope lib;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh copy for each case, so that exactly one field is damaged at a time.
    std::vector<uint8_t> f = good;
    PutU32(f, k.at, k.value);
    r3d::Stream* s = r3d::StreamOpenMemory(f.data(), f.size());
    uint32_t type = 0;
    while (r3d::StreamReadChunkHeader(s, &type) && type != r3d::CHUNK_SCEN) r3d::StreamSkipChunk(s);
    // With a length past the end the header itself is refused, so the scene reader may not be
    // reached. The error checked below then comes from the header read.
    if (type == r3d::CHUNK_SCEN) {
      EXPECT_EQ(r3d::StreamReadScene(s, 0), nullptr);
    }
    EXPECT_EQ(r3d::LastError(), k.error);
    r3d::StreamClose(s);
  }
}

TEST(StreamDamage, DeepClumpNestingIsRefusedAndModerateNestingRead) {
  LibraryScope lib;
  // 64 is the deepest chain accepted and 65 the first one refused. 5000 shows that the limit stops
  // the reader long before the depth of the data could exhaust the stack.
  for (int depth : {64, 65, 5000}) {
    SCOPED_TRACE(depth);
    r3d::Stream* w = r3d::StreamOpenMemoryWrite();
    // Hand-made: a scene of one chain of `depth` empty clumps.
    r3d::StreamBeginChunk(w, r3d::CHUNK_SCEN);
    // Version 1, no lights, one top-level clump.
    const int32_t head[3] = {1, 0, 1};
    r3d::StreamWriteInts(w, head, 3);
    // Four rows of three reals: the identity axes, then a zero translation.
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < depth; ++i) {
      const int32_t tag = i;
      r3d::StreamWriteInts(w, &tag, 1);
      r3d::StreamWriteReals(w, m, 12);
      // Counts of vertices, polygons, indices and children. Each clump but the last announces one
      // child, which is simply the next clump written; at depth 64 the clump with i = 63 ends the
      // chain.
      const int32_t counts[4] = {0, 0, 0, i + 1 < depth ? 1 : 0};
      r3d::StreamWriteInts(w, counts, 4);
    }
    r3d::StreamEndChunk(w);
    std::vector<uint8_t> f = Bytes(w);
    r3d::StreamClose(w);
    r3d::Stream* s = r3d::StreamOpenMemory(f.data(), f.size());
    uint32_t type;
    ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
    r3d::Scene* scene = r3d::StreamReadScene(s, 0);
    if (depth <= 64) {
      ASSERT_NE(scene, nullptr);
      EXPECT_EQ(r3d::SceneClumpCount(scene), depth);
    } else {
      EXPECT_EQ(scene, nullptr);
      EXPECT_EQ(r3d::LastError(), r3d::ERROR_TOO_DEEP);
    }
    // In the refused cases this is called with null.
    r3d::SceneDestroy(scene);
    r3d::StreamClose(s);
  }
}

TEST(StreamDamage, DeepChunkNestingAndBadHeadersAreRefused) {
  LibraryScope lib;
  r3d::Stream* w = r3d::StreamOpenMemoryWrite();
  for (int i = 0; i < 32; ++i) r3d::StreamBeginChunk(w, r3d::CHUNK_VIEW);
  EXPECT_FALSE(r3d::StreamBeginChunk(w, r3d::CHUNK_VIEW));
  // Only 32 ends: the refused 33rd begin opened nothing that would need closing.
  for (int i = 0; i < 32; ++i) r3d::StreamEndChunk(w);
  std::vector<uint8_t> f = Bytes(w);
  r3d::StreamClose(w);
  // Read it with one more level of nesting than allowed by hand: 33 headers.
  std::vector<uint8_t> deep;
  for (int i = 0; i < 33; ++i) {
    // Each header's body is all the headers after it: 256 bytes for the outermost, 8 for the one
    // before last and 0 for the last. The lengths are thus consistent, and only the depth can be
    // the reason for a refusal.
    const uint32_t len = uint32_t(8 * (32 - i));
    // Two length bytes are enough, as the largest value, 256, is stored as 0, 1.
    const uint8_t h[8] = {'Z', 'Z', 'Z', '[', uint8_t(len), uint8_t(len >> 8), 0, 0};
    deep.insert(deep.end(), h, h + 8);
  }
  r3d::Stream* s = r3d::StreamOpenMemory(deep.data(), deep.size());
  uint32_t type;
  int read = 0;
  while (r3d::StreamReadChunkHeader(s, &type)) ++read;
  EXPECT_EQ(read, 32);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_TOO_DEEP);
  r3d::StreamClose(s);
  // A sub-chunk longer than its parent is refused.
  const uint8_t bad[] = {'Z', 'Z', 'Z', '[', 10, 0, 0, 0, 'S', 'T', 'N', 'G', 9, 0, 0, 0, 0, 0};
  // The parent has a body of 10 bytes. The inner header takes 8, which leaves 2, yet it claims 9.
  s = r3d::StreamOpenMemory(bad, sizeof bad);
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_FALSE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_READ);
  r3d::StreamClose(s);
  // 32 headers with no other content make 256 bytes, so the refused begin wrote nothing either.
  EXPECT_EQ(f.size(), 32u * 8u);
}

TEST(StreamDamage, RealFixtureFilesAreRefused) {
  // Damaged files kept in the source tree (also the fuzz seeds).
  const std::string dir = std::string(VX_SOURCE_DIR) + "/tests/platform/render3d/data/";
  struct Case {
    const char* file;
    int objects;  // objects read before the damage
  } cases[] = {{"truncated_scene.vxs", 2}, {"bad_index.vxs", 2}, {"huge_count.vxs", 2}};
  LibraryScope lib;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    FILE* f = fopen((dir + k.file).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes;
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    fclose(f);
    int err;
    EXPECT_EQ(ReadAll(bytes, &err), k.objects);
    // ReadAll reports 0 for a file that merely ends early between chunks, so a nonzero code shows
    // that damage was noticed.
    EXPECT_NE(err, 0);
  }
}

}  // namespace

namespace {

TEST(Stream, SampleFileCameraAndSceneRenderTheCube) {
  // good_sample.vxs: the camera at (0, -10, 1) looking along +Y; a unit cube
  // whose front face (y = 0) has colour (0.4, 0.5, 0.8), lit by an ambient
  // light of 0.3 and a directional light along +Z that misses that face.
  const std::string path = std::string(VX_SOURCE_DIR) + "/tests/platform/render3d/data/good_sample.vxs";
  LibraryScope lib;
  r3d::Stream* s = r3d::StreamOpenRead(path.c_str());
  ASSERT_NE(s, nullptr);
  // Both pointers start as null, so the assertions after the loop catch a missing chunk as well as
  // a failed read.
  r3d::Camera* cam = nullptr;
  r3d::Scene* scene = nullptr;
  uint32_t type;
  while (r3d::StreamReadChunkHeader(s, &type)) {
    if (type == r3d::CHUNK_CAME)
      cam = r3d::StreamReadCamera(s, 8);
    else if (type == r3d::CHUNK_SCEN)
      scene = r3d::StreamReadScene(s, 0);
    else
      r3d::StreamSkipChunk(s);
  }
  // The stream is closed before rendering, so the camera and the scene have to stand on their own
  // by then.
  r3d::StreamClose(s);
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(scene, nullptr);
  RenderFrame(cam, scene);
  // View window 0.5 x 0.5 at distance 10: x 0..1 is columns 200..239 and
  // z 1..0 rows 210..251 of the 400 x 420 image.
  EXPECT_EQ(PixelAt(cam, 210, 220), 0x1F263Du);
  EXPECT_EQ(PixelAt(cam, 190, 220), 0u);
  // The exact count, 1680, shows that the face has neither holes nor stray pixels; the single
  // probes around it fix where it lies.
  EXPECT_EQ(CountPixels(cam, 0x1F263D), 40 * 42);
  EXPECT_EQ(PixelAt(cam, 239, 251), 0x1F263Du);
  EXPECT_NE(PixelAt(cam, 240, 251), 0x1F263Du);
  r3d::SceneDestroy(scene);
  r3d::CameraDestroy(cam);
}

}  // namespace

namespace {

TEST(Stream, SceneLargerThanTheWriteBufferRoundTripsThroughAFile) {
  // Over 4 MB, so the SCEN length is filled in after the start went to disk.
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Clump* c = r3d::ClumpCreate();
  // Gives 301 * 301 = 90601 vertices of 12 bytes and 180000 triangles of 24 bytes (record and
  // indices), about 5.4 MB together. A much smaller n would no longer pass the 4 MB this test is
  // about.
  const int n = 300;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) r3d::ClumpAddVertex(c, {float(i), float(j), float((i * j) % 7)});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // The vertex at column i of row j; a row holds n + 1 vertices. The two triangles share the
      // diagonal from a to a + n + 2: the first cell gives 0, 1, 302 and 0, 302, 301.
      int a = j * (n + 1) + i;
      const int t1[3] = {a, a + 1, a + n + 2}, t2[3] = {a, a + n + 2, a + n + 1};
      r3d::ClumpAddPolygon(c, t1, 3, 1, 0, 0, i);
      r3d::ClumpAddPolygon(c, t2, 3, 0, 1, 0, j);
    }
  r3d::SceneAddClump(scene, c);
  const std::string path = testing::TempDir() + "/r3d_big_scene.vxs";
  r3d::Stream* w = r3d::StreamOpenWrite(path.c_str());
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(r3d::StreamWriteString(w, "before"));
  ASSERT_TRUE(r3d::StreamWriteScene(w, scene));
  // A text after the scene shows that filling in the earlier length did not disturb the place
  // where writing goes on.
  ASSERT_TRUE(r3d::StreamWriteString(w, "after"));
  ASSERT_TRUE(r3d::StreamClose(w));
  r3d::SceneDestroy(scene);
  r3d::Stream* s = r3d::StreamOpenRead(path.c_str());
  ASSERT_NE(s, nullptr);
  uint32_t type;
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_TRUE(r3d::StreamSkipChunk(s));
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  ASSERT_EQ(type, r3d::CHUNK_SCEN);
  EXPECT_GT(r3d::StreamChunkLength(s), 4u << 20);
  r3d::Scene* back = r3d::StreamReadScene(s, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(r3d::SceneTriangleCount(back), 2L * n * n);
  // Filled by the callback. The scene has a single clump, so nothing overwrites its box.
  r3d::Vec3 box[2];
  r3d::SceneForAllClumps(
      back,
      [](r3d::Clump* k, void* p) -> r3d::Clump* {
        r3d::Vec3* b = static_cast<r3d::Vec3*>(p);
        r3d::ClumpBoundingBox(k, &b[0], &b[1]);
        return k;
      },
      box);
  EXPECT_EQ(box[1].x, float(n));
  // The heights are i * j modulo 7, so 6 is the largest.
  EXPECT_EQ(box[1].z, 6.0f);
  char text[8];
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  // Five letters and the terminating zero. No skip comes before this header, so the scene read
  // must have used its chunk to the last byte.
  ASSERT_TRUE(r3d::StreamReadBytes(s, text, 6));
  EXPECT_STREQ(text, "after");
  r3d::SceneDestroy(back);
  r3d::StreamClose(s);
  std::remove(path.c_str());
}

}  // namespace
