// vxs-convert --info on a sound file and on real damaged ones: each damaged
// file is a converted scene with one fault put in (cut short, a wrong
// version, a chunk length past the end, a damaged body, a missing chunk,
// broken saved views), and the report must name the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/render3d/render3d.h"
#include "test_util.h"
#include "tools/vxs-convert/info.h"

namespace {

// A sound scene: the pyramid with its standard views, converted by the program.
std::string SoundFile(const ScratchDir& dir) {
  std::string out = dir.File("sound.vxs");
  RunResult r = RunConvert({"--views", "standard", FixturePath("pyramid.dae"), out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadWholeFile(out);
}

// Data starts at offset + 8 and the next chunk at offset + 8 + length. The damage cases below
// compute their cut and patch positions from these two sums.
struct Span {
  uint32_t type;
  size_t offset;  // of the chunk header
  uint32_t length;
};

// Top-level chunks of a file image: 4 type characters, then a 32-bit
// little-endian length, then the data.
std::vector<Span> Spans(const std::string& b) {
  std::vector<Span> out;
  size_t at = 0;
  // A chunk needs its full 8-byte header to be listed, so an empty image gives no spans and a tail
  // of 1 to 7 bytes is left out. The length itself is not compared with the image size: one that
  // runs past the end is still listed, and then ends the loop.
  while (at + 8 <= b.size()) {
    const unsigned char* p = (const unsigned char*)b.data() + at;
    uint32_t type = r3d::ChunkType(p[0], p[1], p[2], p[3]);
    // The bytes 05 01 00 00 give 5 + 256 = 261. The top byte is widened to unsigned before its
    // shift, because a value of 128 or more shifted by 24 would run into the sign bit of an int.
    uint32_t length = p[4] | p[5] << 8 | p[6] << 16 | (uint32_t)p[7] << 24;
    out.push_back({type, at, length});
    // Widening before the addition keeps a length near the 32-bit limit from wrapping to a small
    // step where size_t is 64 bits, which would send the walk backwards.
    at += 8 + (size_t)length;
  }
  return out;
}

// The result refers into the caller's vector, so it is good only while that vector lives
// unchanged. With several chunks of one type the earliest is given.
const Span& First(const std::vector<Span>& spans, uint32_t type) {
  for (const Span& s : spans)
    if (s.type == type) return s;
  // A missing type marks the test failed but does not stop it, so the caller still needs something
  // to refer to. The object is static because a local one would be gone on return.
  static Span none{0, 0, 0};
  ADD_FAILURE() << "no such chunk";
  return none;
}

// Chunks written with the library's own writer, to append to a file image.
std::string Written(const std::function<void(r3d::Stream*)>& write) {
  r3d::Stream* s = r3d::StreamOpenMemoryWrite();
  write(s);
  size_t size = 0;
  const uint8_t* bytes = r3d::StreamWrittenBytes(s, &size);
  // The bytes are copied with their explicit size, since chunk data contains zeros, and before the
  // stream is closed, so the string does not depend on the stream's buffer.
  std::string out((const char*)bytes, size);
  r3d::StreamClose(s);
  return out;
}

// Builds one complete saved view in the order a reader takes it: two strings, 15 reals, 4
// integers. The reals put the camera at (0, -10, 0) looking along +Y with Z up, a 1 x 1 view
// window, and clip planes at 1 and 100; the second integer, 1, selects perspective.
std::string ViewChunk(const char* name) {
  return Written([&](r3d::Stream* s) {
    float reals[15] = {0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 100, 0, -10, 0};
    int32_t words[4] = {0, 1, 0, 0};
    r3d::StreamBeginChunk(s, r3d::CHUNK_VIEW);
    r3d::StreamWriteString(s, name);
    r3d::StreamWriteString(s, "");
    r3d::StreamWriteReals(s, reals, 15);
    r3d::StreamWriteInts(s, words, 4);
    r3d::StreamEndChunk(s);
  });
}

// Keeps the return code, the filled-in result and the printed text of one run together, so a test
// can check that all three tell the same story.
struct Report {
  int code;
  InfoResult result;
  std::string text;
};

// Runs the report inside the test process on the given bytes. Each call overwrites the same
// case.vxs, so only the latest image is on disk.
Report Info(const ScratchDir& dir, const std::string& bytes) {
  std::string path = dir.File("case.vxs");
  WriteWholeFile(path, bytes);
  Report r;
  FILE* out = tmpfile();
  r.code = RunInfo(path, out, &r.result);
  // The stream was just written to. C requires a reposition or flush before reading from it, and
  // reading has to start at the first byte anyway.
  std::rewind(out);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) r.text.append(buf, n);
  std::fclose(out);
  return r;
}

// Every test gets its own scratch directory and a freshly converted file, so a test may splice or
// patch copies without touching another's data. The library stays open for the whole test body
// because Written and the camera test call it directly.
class InfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r3d::LibraryOpen("MSWindows");
    sound = SoundFile(dir);
    spans = Spans(sound);
    // The damage cases index the header chunks directly, up to spans[6], so too short a list has
    // to stop the test here rather than be read past its end.
    ASSERT_GE(spans.size(), 18u);
  }
  void TearDown() override { r3d::LibraryClose(); }
  ScratchDir dir;
  std::string sound;
  std::vector<Span> spans;
};

TEST_F(InfoTest, ASoundFileIsListedInFull) {
  Report r = Info(dir, sound);
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_TRUE(r.result.usable);
  EXPECT_FALSE(r.result.damaged);
  EXPECT_EQ(r.result.chunks, 18);  // 7 header texts, camera, palette, scene, 8 views
  EXPECT_EQ(r.result.clumps, 2);
  EXPECT_EQ(r.result.polygons, 10);
  EXPECT_EQ(r.result.lights, 2);
  EXPECT_EQ(r.result.views, 8);
  EXPECT_EQ(r.result.levelsUsed, 1ull);  // level 1 only
  // Each piece is searched for on its own, so the order of the report's lines is not checked, and
  // a failure prints the piece together with the whole report.
  for (const char* part : {"version      \"2\"", "pixel depth  \"24\"", "CAME", "PALL", "SCEN",
                           "2 clumps (1 at the top level)", "10 polygons", "clump tags, depth first: 1 2",
                           "levels: 1 (10 polygons)", "light type 1 (directional), the viewer's headlight",
                           "light type 2 (ambient)", "saved view 7: \"Right Isometric\"", "result: sound"})
    EXPECT_NE(r.text.find(part), std::string::npos) << "missing " << part << " in\n" << r.text;
}

TEST_F(InfoTest, OtherChunksAreSkippedAndViewsPastFifteenNoted) {
  std::string extra = Written([](r3d::Stream* s) {
    r3d::StreamBeginChunk(s, r3d::ChunkType('N', 'O', 'T', 'E'));
    r3d::StreamWriteBytes(s, "hello", 5);
    r3d::StreamEndChunk(s);
  });
  const Span& scen = First(spans, r3d::CHUNK_SCEN);
  // Both halves are cut from the untouched image, so the scene's offset holds for each. The
  // foreign chunk lands directly before the scene, which must still be found after it.
  std::string bytes = sound.substr(0, scen.offset) + extra + sound.substr(scen.offset);
  // The 8 standard views take numbers 0 to 7, so these become 8 to 15. The viewer's 15 are numbers
  // 0 to 14, which leaves just "Extra 7", number 15, past the limit. That is only noted: the code
  // stays 0.
  for (int i = 0; i < 8; i++) bytes += ViewChunk(("Extra " + std::to_string(i)).c_str());
  Report r = Info(dir, bytes);
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(r.result.views, 16);
  EXPECT_NE(r.text.find("NOTE"), std::string::npos);
  EXPECT_NE(r.text.find("skipped"), std::string::npos);
  EXPECT_NE(r.text.find("saved view 15: \"Extra 7\", past the viewer's 15: not shown"), std::string::npos)
      << r.text;
}

// One fault and what the report must say of it. make receives the sound image and its spans as
// constants and returns a damaged copy, so the cases are independent of each other and of their
// order.
struct Damage {
  const char* name;
  std::function<std::string(const std::string&, const std::vector<Span>&)> make;
  const char* problemPart;
  // Separate from the return code, which is 1 for every case. It stays true where the fault lies
  // only in a saved view or in bytes after the last chunk.
  bool usable;  // the viewer would still load it
};

TEST_F(InfoTest, DamagedFilesAreRefusedWithTheFaultNamed) {
  auto cutAt = [](size_t n) {
    // The size is captured by value because the returned function is called long after cutAt has
    // returned.
    return [n](const std::string& b, const std::vector<Span>&) { return b.substr(0, n); };
  };
  const Damage cases[] = {
      {"empty file", cutAt(0), "the file ends before the header's \"ENDREFSECTION\"", false},
      {"cut inside the third header text",
       [](const std::string& b, const std::vector<Span>& s) { return b.substr(0, s[2].offset + 9); },
       "do not form a whole chunk", false},
      {"cut before ENDREFSECTION",
       [](const std::string& b, const std::vector<Span>& s) { return b.substr(0, s[6].offset); },
       "ends before the header's \"ENDREFSECTION\"", false},
      {"version 3",
       [](const std::string& b, const std::vector<Span>& s) {
         std::string d = b;
         // Position 8 of the chunk is the first character of its text. Only that character
         // changes, so the length and the terminator stay right and the version is the sole fault.
         d[s[1].offset + 8] = '3';
         return d;
       },
       "version is \"3\"", false},
      {"first chunk not STNG",
       [](const std::string& b, const std::vector<Span>&) {
         std::string d = b;
         // Only the four type characters are replaced. The length after them still leads to the
         // next chunk, so the type check is what has to catch this.
         std::memcpy(&d[0], "XXXX", 4);
         return d;
       },
       "needs an STNG chunk", false},
      {"text without its terminator",
       [](const std::string& b, const std::vector<Span>& s) {
         std::string d = b;
         // The last data byte of a text chunk is its zero. For a chunk at offset 0 with length 4
         // that is index 0 + 8 + 4 - 1 = 11.
         d[s[0].offset + 8 + s[0].length - 1] = 'x';
         return d;
       },
       "no terminating zero", false},
      {"scene length past the end",
       [](const std::string& b, const std::vector<Span>& s) {
         std::string d = b;
         // Skips the four type characters to reach the length field. The bytes FF FF FF 7F, lowest
         // first, make 0x7FFFFFFF, about 2 GB, which is far beyond the end of the file.
         size_t at = First(s, r3d::CHUNK_SCEN).offset + 4;
         d[at] = d[at + 1] = d[at + 2] = (char)0xFF;
         d[at + 3] = 0x7F;
         return d;
       },
       "do not form a whole chunk", false},
      {"scene body overwritten",
       [](const std::string& b, const std::vector<Span>& s) {
         std::string d = b;
         const Span& sc = First(s, r3d::CHUNK_SCEN);
         // The 8 header bytes are spared, so the file still divides into whole chunks and the
         // fault shows only when the scene itself is read.
         for (size_t i = 0; i < sc.length; i++) d[sc.offset + 8 + i] = (char)0xFF;
         return d;
       },
       "the scene cannot be read", false},
      {"no scene chunk",
       [](const std::string& b, const std::vector<Span>& s) {
         const Span& sc = First(s, r3d::CHUNK_SCEN);
         // Header and data go together, 8 + length bytes. Leaving either behind would break the
         // chunk walk and report a different fault.
         return b.substr(0, sc.offset) + b.substr(sc.offset + 8 + sc.length);
       },
       "no SCEN chunk", false},
      {"no camera chunk",
       [](const std::string& b, const std::vector<Span>& s) {
         const Span& c = First(s, r3d::CHUNK_CAME);
         return b.substr(0, c.offset) + b.substr(c.offset + 8 + c.length);
       },
       "no CAME chunk", false},
      {"empty saved view",
       [](const std::string& b, const std::vector<Span>&) {
         return b + Written([](r3d::Stream* s) { r3d::StreamWriteChunkHeader(s, r3d::CHUNK_VIEW, 0); });
       },
       "a saved view with no data", true},
      {"saved view without its name",
       [](const std::string& b, const std::vector<Span>&) {
         return b + Written([](r3d::Stream* s) {
                  r3d::StreamBeginChunk(s, r3d::CHUNK_VIEW);
                  // This sub-chunk is well formed, 8 header bytes and 4 of data, but stands where
                  // the name should be. The outer view chunk is whole too, so only the sub-chunk's
                  // type is wrong.
                  r3d::StreamWriteChunkHeader(s, r3d::ChunkType('X', 'X', 'X', 'X'), 4);
                  r3d::StreamWriteBytes(s, "abcd", 4);
                  r3d::StreamEndChunk(s);
                });
       },
       "the view's name is not an STNG sub-chunk", true},
      {"saved view cut short",
       [](const std::string& b, const std::vector<Span>&) {
         return b + Written([](r3d::Stream* s) {
                  float reals[5] = {};
                  r3d::StreamBeginChunk(s, r3d::CHUNK_VIEW);
                  r3d::StreamWriteString(s, "Short");
                  r3d::StreamWriteString(s, "");
                  // Five reals are 20 bytes, while a full view needs 15 x 4 + 4 x 4 = 76 after its
                  // two strings. The chunk's own length is correct, so the shortage is inside the
                  // view and not in the file's structure.
                  r3d::StreamWriteReals(s, reals, 5);
                  r3d::StreamEndChunk(s);
                });
       },
       "15 reals and 4 integers do not fit", true},
      {"garbage after the last chunk",
       [](const std::string& b, const std::vector<Span>&) { return b + "ZZ"; }, "2 bytes at offset", true},
  };
  for (const Damage& c : cases) {
    Report r = Info(dir, c.make(sound, spans));
    EXPECT_EQ(r.code, 1) << c.name << "\n" << r.text;
    // The fault must be named in the result and, further down, in the printed text, so neither can
    // go quiet while the other still reports it.
    EXPECT_NE(r.result.problem.find(c.problemPart), std::string::npos)
        << c.name << ": got \"" << r.result.problem << "\"";
    EXPECT_EQ(r.result.usable, c.usable) << c.name;
    EXPECT_NE(r.text.find("result: "), std::string::npos) << c.name;
    EXPECT_NE(r.text.find(c.problemPart), std::string::npos) << c.name;
  }
}

// A camera with a backdrop image: the program lists the file and frees the
// image with the camera. Under the sanitizer build LeakSanitizer makes a
// leaked backdrop (width x height x 4 bytes) fail the run at exit.
TEST_F(InfoTest, ACameraWithABackdropIsListedAndFreed) {
  const Span& came = First(spans, r3d::CHUNK_CAME);
  // Opens a stream over the camera chunk alone, header included, directly on the bytes of the
  // sound image.
  r3d::Stream* in = r3d::StreamOpenMemory((const uint8_t*)sound.data() + came.offset, 8 + came.length);
  ASSERT_NE(in, nullptr);
  uint32_t type = 0;
  // The header has to be consumed first, since the camera reader starts at the chunk's contents.
  ASSERT_TRUE(r3d::StreamReadChunkHeader(in, &type));
  r3d::Camera* camera = r3d::StreamReadCamera(in, 8);
  r3d::StreamClose(in);
  ASSERT_NE(camera, nullptr);
  r3d::Image* backdrop = r3d::ImageCreate(320, 200);
  ASSERT_NE(backdrop, nullptr);
  r3d::CameraSetBackdrop(camera, backdrop);
  std::string chunk = Written([&](r3d::Stream* s) { ASSERT_TRUE(r3d::StreamWriteCamera(s, camera)); });
  r3d::CameraDestroy(camera);
  // The camera is written out before either object goes. The test releases the image itself, after
  // the camera that refers to it.
  r3d::ImageDestroy(backdrop);
  // The new chunk may differ in length from the old one, so the tail is taken from the end of the
  // old chunk, past its header and data.
  std::string bytes = sound.substr(0, came.offset) + chunk + sound.substr(came.offset + 8 + came.length);
  std::string path = dir.File("backdrop.vxs");
  WriteWholeFile(path, bytes);

  Report in_process = Info(dir, bytes);
  EXPECT_EQ(in_process.code, 0) << in_process.text;
  EXPECT_TRUE(in_process.result.usable);
  // Runs the same file again as a separate process: a leak report appears only when a process
  // exits, and here it can be read from the child's error output and exit code.
  RunResult r = RunConvert({"--info", path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("result: sound"), std::string::npos) << r.out;
}

TEST(Info, AMissingFileOrADirectoryIsReported) {
  ScratchDir dir;
  FILE* out = tmpfile();
  InfoResult result;
  EXPECT_EQ(RunInfo(dir.File("absent.vxs"), out, &result), 1);
  EXPECT_NE(result.problem.find("No such file"), std::string::npos) << result.problem;
  // The scratch directory itself serves as the path that exists but is no file. The result object
  // is reused from the call before, so its problem text has to be brought up to date by this one.
  EXPECT_EQ(RunInfo(dir.path, out, &result), 1);
  EXPECT_NE(result.problem.find("not a regular file"), std::string::npos) << result.problem;
  std::fclose(out);
}

}  // namespace
