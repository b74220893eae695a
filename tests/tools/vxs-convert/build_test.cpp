// The scene file the converter writes, read back through the 3D library:
// header texts, camera, palette, clump hierarchy with tags and transforms,
// polygons with colours and level tags, lights, saved views; and a failed
// write leaves the old file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/render3d/render3d.h"
#include "test_util.h"
#include "tools/vxs-convert/build.h"
#include "platform/import/import.h"

namespace {

// Each test converts a fixture with Convert, which keeps its intermediate results in a Converted,
// then opens the written file with OpenFile and lets ReadAll sort its chunks into fields the test
// can compare. Clumps, polygons and lights are reached by callbacks that append to a vector passed
// through the void pointer, so the order of the library's walk becomes the order of the results.
// The expected values are either literals that follow from the fixture, or the framing that
// Convert computed. The conversion has to finish before OpenFile is constructed, since the
// constructor opens the finished file at once.
struct Converted {
  Model model;
  LevelAssignment levels;
  WriteSummary summary;
  std::vector<float> points;
  FramedView camera;
  std::vector<SavedViewOut> views;
};

// Runs the converter's steps in the order their data requires: levels and world points come from
// the imported model, and the camera and saved views are framed around those points. It stops at
// the first step that returns false, so on failure c is only partly filled and error is the thing
// to look at.
bool Convert(const std::string& input, const ConvertOptions& options, const std::string& output, Converted* c,
             std::string* error) {
  ImportOptions io;
  // The file's own up axis counts unless the options name one; yUp has no effect while upGiven is
  // false.
  io.up = !options.upGiven ? UP_FROM_FILE : options.yUp ? UP_Y : UP_Z;
  if (!ImportModel(input, io, &c->model, error)) return false;
  if (!AssignLevels(c->model, options, &c->levels, error)) return false;
  c->points = ModelWorldPoints(c->model);
  FrameView(options.camera, c->points, &c->camera);
  // Framing warnings go into the same summary that the writer receives next, so a test finds them
  // in one place.
  c->views = FrameRequestedViews(options, c->points, &c->summary.warnings);
  Progress progress;
  return WriteSceneFile(output, options, c->model, c->levels, c->camera, c->views, &c->summary, &progress,
                        error);
}

// The fixed comment and reference texts reappear as entries three and six of the header texts, so
// changing them here breaks the expected list in the header test.
ConvertOptions BaseOptions() {
  ConvertOptions o;
  FindStandardView("isometric", &o.camera);
  o.comment = "comment";
  o.reference = "ref";
  return o;
}

// Opens the library, the scene resources and a stream, positioned after
// the header; closes them all at the end.
struct OpenFile {
  // A file that cannot be opened leaves stream null; ReadAll then reads nothing, and the
  // destructor skips the close.
  explicit OpenFile(const std::string& path) {
    r3d::LibraryOpen("MSWindows");
    r3d::SceneResourcesOpen();
    stream = r3d::StreamOpenRead(path.c_str());
  }
  // Scene and camera are destroyed while the library is still open; the resources and the library
  // close last, in the reverse of the opening order.
  ~OpenFile() {
    if (stream) r3d::StreamClose(stream);
    if (scene) r3d::SceneDestroy(scene);
    if (camera) r3d::CameraDestroy(camera);
    r3d::SceneResourcesClose();
    r3d::LibraryClose();
  }
  // Reads every chunk: header texts, camera, scene, views (raw).
  void ReadAll() {
    // A failed ASSERT in this method returns from ReadAll only, not from the calling test. The
    // test goes on with whatever was read so far, so it has to check a pointer such as scene
    // itself before relying on it.
    uint32_t type;
    while (stream && r3d::StreamReadChunkHeader(stream, &type)) {
      types.push_back(type);
      uint32_t length = r3d::StreamChunkLength(stream);
      if (type == r3d::CHUNK_STNG) {
        std::string t(length, '\0');
        ASSERT_TRUE(r3d::StreamReadBytes(stream, t.data(), length));
        ASSERT_EQ(t.back(), '\0');
        // Going through c_str() drops the terminating zero that the chunk stores, so the text
        // compares equal to a plain literal.
        texts.push_back(t.c_str());
      } else if (type == r3d::CHUNK_CAME) {
        camera = r3d::StreamReadCamera(stream, 8);
        ASSERT_NE(camera, nullptr);
      } else if (type == r3d::CHUNK_PALL) {
        ASSERT_TRUE(r3d::StreamReadPalette(stream, palette));
      } else if (type == r3d::CHUNK_SCEN) {
        scene = r3d::StreamReadScene(stream, 0);
        ASSERT_NE(scene, nullptr) << r3d::LastError();
        r3d::StreamSkipChunk(stream);
      } else if (type == r3d::CHUNK_VIEW) {
        View v;
        uint32_t sub;
        // A view nests two string chunks, name then description, each with a header of its own.
        // The reals and words follow them directly without a header, so these reads must stay in
        // exactly this order.
        for (std::string* t : {&v.name, &v.description}) {
          ASSERT_TRUE(r3d::StreamReadChunkHeader(stream, &sub));
          ASSERT_EQ(sub, r3d::CHUNK_STNG);
          std::string s(r3d::StreamChunkLength(stream), '\0');
          ASSERT_TRUE(r3d::StreamReadBytes(stream, s.data(), s.size()));
          *t = s.c_str();
        }
        ASSERT_TRUE(r3d::StreamReadReals(stream, v.reals, 15));
        ASSERT_TRUE(r3d::StreamReadInts(stream, v.words, 4));
        views.push_back(v);
      } else {
        r3d::StreamSkipChunk(stream);
      }
    }
  }
  struct View {
    std::string name, description;
    // Look-at in 0 to 2, look-up in 3 to 5, view window in 6 and 7, view offset in 8 and 9, near
    // and far clip in 10 and 11, position in 12 to 14.
    float reals[15];
    int32_t words[4];
  };
  r3d::Stream* stream = nullptr;
  r3d::Scene* scene = nullptr;
  r3d::Camera* camera = nullptr;
  std::vector<uint32_t> types;
  std::vector<std::string> texts;
  std::vector<View> views;
  uint8_t palette[1024] = {};
};

struct ClumpInfo {
  int tag;
  // 0 for a clump without a parent.
  int parentTag;
  int polygons;
  float tx, ty, tz;  // translation of its own transform
};

// Appends one ClumpInfo per visited clump; arg must point to a std::vector<ClumpInfo>. The
// translation is read from row 3 of the matrix, and the matrix is only a scratch copy, destroyed
// before returning.
r3d::Clump* Collect(r3d::Clump* c, void* arg) {
  auto* out = (std::vector<ClumpInfo>*)arg;
  r3d::Matrix* m = r3d::MatrixCreate();
  r3d::ClumpGetTransform(c, m);
  r3d::Clump* parent = r3d::ClumpGetParent(c);
  out->push_back({r3d::ClumpGetTag(c), parent ? r3d::ClumpGetTag(parent) : 0, r3d::ClumpPolygonCount(c),
                  r3d::MatrixGetElement(m, 3, 0), r3d::MatrixGetElement(m, 3, 1),
                  r3d::MatrixGetElement(m, 3, 2)});
  r3d::MatrixDestroy(m);
  return c;
}

// Parallel vectors: index i in both belongs to the same polygon.
struct PolygonSeen {
  std::vector<int> tags;
  std::vector<float> red;
};

r3d::Polygon* SeePolygon(r3d::Polygon* p, void* arg) {
  auto* seen = (PolygonSeen*)arg;
  seen->tags.push_back(r3d::PolygonGetTag(p));
  float r, g, b;
  r3d::PolygonGetColour(p, &r, &g, &b);
  seen->red.push_back(r);
  return p;
}

// Hands the same arg on to SeePolygon, so the polygons of all clumps land in one PolygonSeen,
// grouped clump by clump.
r3d::Clump* SeeClumpPolygons(r3d::Clump* c, void* arg) {
  r3d::ClumpForAllPolygons(c, SeePolygon, arg);
  return c;
}

r3d::Light* SeeLight(r3d::Light* l, void* arg) {
  ((std::vector<int>*)arg)->push_back(r3d::LightGetType(l));
  return l;
}

TEST(SceneFile, HeaderCameraPaletteSceneAndLightsInTheViewersOrder) {
  ScratchDir dir;
  ConvertOptions o = BaseOptions();
  o.title = "my part";
  o.pixelDepth = 16;
  Converted c;
  std::string error;
  // With mask 027 an ordinary new file gets 0666 & ~027 = 0640, which differs from the 0600 of a
  // private temporary file. The mask belongs to the whole process, so it is put back after the
  // conversion.
  mode_t mask = umask(027);
  ASSERT_TRUE(Convert(FixturePath("pyramid.dae"), o, dir.File("p.vxs"), &c, &error)) << error;
  umask(mask);
  // a new file's permissions, not those of the private temporary file
  struct stat st;
  ASSERT_EQ(stat(dir.File("p.vxs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  OpenFile f(dir.File("p.vxs"));
  ASSERT_NE(f.stream, nullptr);
  f.ReadAll();
  EXPECT_EQ(f.texts,
            (std::vector<std::string>{"my part", "2", "comment", "16", "ANYDEPTH", "ref", "ENDREFSECTION"}));
  // Seven header strings, then camera, palette and scene. No view chunk follows, because these
  // options request no views.
  std::vector<uint32_t> want(7, r3d::CHUNK_STNG);
  want.insert(want.end(), {r3d::CHUNK_CAME, r3d::CHUNK_PALL, r3d::CHUNK_SCEN});
  EXPECT_EQ(f.types, want);
  ASSERT_NE(f.scene, nullptr);

  // hierarchy: parent tagged 1 at the top, child tagged 2 moved (5, 0, 1)
  std::vector<ClumpInfo> clumps;
  r3d::SceneForAllClumps(f.scene, Collect, (void*)&clumps);
  ASSERT_EQ(clumps.size(), 2u);
  EXPECT_EQ(clumps[0].tag, 1);
  EXPECT_EQ(clumps[0].parentTag, 0);
  EXPECT_EQ(clumps[1].tag, 2);
  EXPECT_EQ(clumps[1].parentTag, 1);
  EXPECT_EQ(clumps[0].polygons, 5);
  EXPECT_EQ(clumps[1].polygons, 5);
  EXPECT_FLOAT_EQ(clumps[1].tx, 5);
  EXPECT_FLOAT_EQ(clumps[1].tz, 1);

  // world box of the whole hierarchy: the child pyramid ends at x 7, z 4
  r3d::Clump* top = nullptr;
  // The callback stores a clump only while top is still null, so top ends up as the first one
  // visited, the parent.
  r3d::SceneForAllClumps(
      f.scene,
      [](r3d::Clump* cl, void* arg) -> r3d::Clump* {
        if (!*(r3d::Clump**)arg) *(r3d::Clump**)arg = cl;
        return cl;
      },
      (void*)&top);
  r3d::Vec3 lo, hi;
  r3d::ClumpBoundingBox(top, &lo, &hi);
  EXPECT_FLOAT_EQ(lo.x, 0);
  EXPECT_FLOAT_EQ(hi.x, 7);
  EXPECT_FLOAT_EQ(hi.z, 4);

  // one mesh, one level: every polygon on level 1, red
  PolygonSeen seen;
  r3d::SceneForAllClumps(f.scene, SeeClumpPolygons, (void*)&seen);
  ASSERT_EQ(seen.tags.size(), 10u);
  for (size_t i = 0; i < seen.tags.size(); i++) {
    // Level 1 sits above the low ten bits: 1 << 10 = 1024, with those low bits zero.
    EXPECT_EQ(seen.tags[i], 1 << 10);
    EXPECT_NEAR(seen.red[i], 0.9f, 0.01f);
  }

  std::vector<int> lightTypes;
  r3d::SceneForAllLights(f.scene, SeeLight, &lightTypes);
  EXPECT_EQ(lightTypes, (std::vector<int>{r3d::LIGHT_DIRECTIONAL, r3d::LIGHT_AMBIENT}));

  // the camera is the isometric framing
  ASSERT_NE(f.camera, nullptr);
  r3d::Vec3 at, pos;
  r3d::CameraGetLookAt(f.camera, &at);
  r3d::CameraGetPosition(f.camera, &pos);
  // The look-at is a unit direction, not a target point: 1/√3 = 0.57735 along x, and the same
  // amount downwards in z.
  EXPECT_NEAR(at.x, 0.57735f, 1e-4);
  EXPECT_NEAR(at.z, -0.57735f, 1e-4);
  EXPECT_NEAR(pos.x, c.camera.position[0], 1e-4);
  EXPECT_NEAR(r3d::CameraGetNearClip(f.camera), c.camera.nearClip, 1e-4);
  EXPECT_EQ(r3d::CameraGetProjection(f.camera), r3d::PROJECTION_PERSPECTIVE);

  unsigned char palette[1024];
  MakePalette(palette);
  EXPECT_EQ(0, memcmp(palette, f.palette, 1024));
  EXPECT_EQ(c.summary.clumps, 2);
  EXPECT_EQ(c.summary.polygons, 10);
  // levelPolygons is indexed by the level number itself, so level 1 is at index 1.
  EXPECT_EQ(c.summary.levelPolygons[1], 10);
}

TEST(SceneFile, LevelsGoIntoBitsTenAndUpOfEachPolygonTag) {
  ScratchDir dir;
  ConvertOptions o = BaseOptions();
  o.levelScheme = LEVELS_BY_NODE;
  // The rule wins over the by-node numbering for the child, while the parent, which no rule
  // matches, keeps its node's level.
  o.levelRules = {{"child", 40}};
  o.deviceDependent = true;
  Converted c;
  std::string error;
  ASSERT_TRUE(Convert(FixturePath("pyramid.dae"), o, dir.File("p.vxs"), &c, &error)) << error;
  OpenFile f(dir.File("p.vxs"));
  f.ReadAll();
  EXPECT_EQ(f.texts[4], "DEVICEDEPENDENT");
  PolygonSeen seen;
  r3d::SceneForAllClumps(f.scene, SeeClumpPolygons, (void*)&seen);
  ASSERT_EQ(seen.tags.size(), 10u);
  // Relies on the walk visiting the parent's five polygons before the child's five. The child's
  // tag is 40 << 10 = 40960.
  for (int i = 0; i < 5; i++) EXPECT_EQ(seen.tags[i], 1 << 10);    // parent: node 1
  for (int i = 5; i < 10; i++) EXPECT_EQ(seen.tags[i], 40 << 10);  // child: the rule
}

TEST(SceneFile, SavedViewsStandardThenCustomWithTheirReals) {
  ScratchDir dir;
  ConvertOptions o = BaseOptions();
  o.standardViews = true;
  ViewRequest v;
  std::string error;
  // Colon-separated fields, the name first and the description last.
  ASSERT_TRUE(ParseViewSpec("Detail:0,1,-1:0,0,1:parallel:close up", &v, &error)) << error;
  o.views.push_back(v);
  Converted c;
  ASSERT_TRUE(Convert(FixturePath("pyramid.obj"), o, dir.File("p.vxs"), &c, &error)) << error;
  OpenFile f(dir.File("p.vxs"));
  f.ReadAll();
  // Eight standard views plus the one custom view, which comes last whatever its name.
  ASSERT_EQ(f.views.size(), 9u);
  const char* names[] = {"Top",  "Bottom",    "Front",           "Back",  "Right",
                         "Left", "Isometric", "Right Isometric", "Detail"};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(f.views[i].name, names[i]);
    const FramedView& want = c.views[i].view;
    const float expected[15] = {
        want.lookAt[0], want.lookAt[1],     want.lookAt[2],     want.lookUp[0],     want.lookUp[1],
        want.lookUp[2], want.viewWindow[0], want.viewWindow[1], want.viewOffset[0], want.viewOffset[1],
        want.nearClip,  want.farClip,       want.position[0],   want.position[1],   want.position[2]};
    for (int k = 0; k < 15; k++)
      EXPECT_FLOAT_EQ(f.views[i].reals[k], expected[k]) << names[i] << " real " << k;
    // Word 1 is 1 for the eight standard views and 0 for the custom one, which asked for parallel.
    EXPECT_EQ(f.views[i].words[1], i < 8 ? 1 : 0) << names[i];
  }
  EXPECT_EQ(f.views[8].description, "close up");
  EXPECT_EQ(f.views[0].description, "");
  // Top looks down with +Y up, from above the pyramid's centre
  EXPECT_FLOAT_EQ(f.views[0].reals[2], -1);
  EXPECT_FLOAT_EQ(f.views[0].reals[4], 1);
  EXPECT_NEAR(f.views[0].reals[12], 1, 1e-5);
  EXPECT_NEAR(f.views[0].reals[13], 1, 1e-5);
  EXPECT_GT(f.views[0].reals[14], 3);
}

TEST(SceneFile, NoMoreThanFifteenViewsAreSaved) {
  ScratchDir dir;
  ConvertOptions o = BaseOptions();
  o.standardViews = true;
  // Eight standard and ten custom views make 18 requests. The standard ones take the first eight
  // of the 15 places, leaving seven for "extra 0" to "extra 6".
  for (int i = 0; i < 10; i++) {
    ViewRequest v;
    std::string error;
    ASSERT_TRUE(ParseViewSpec("extra " + std::to_string(i) + ":front", &v, &error));
    o.views.push_back(v);
  }
  Converted c;
  std::string error;
  ASSERT_TRUE(Convert(FixturePath("pyramid.obj"), o, dir.File("p.vxs"), &c, &error)) << error;
  OpenFile f(dir.File("p.vxs"));
  f.ReadAll();
  EXPECT_EQ(f.views.size(), 15u);
  EXPECT_EQ(f.views.back().name, "extra 6");
  // Dropping the surplus is no error: Convert still succeeds, and a single warning gives the
  // requested count.
  ASSERT_EQ(c.summary.warnings.size(), 1u);
  EXPECT_NE(c.summary.warnings[0].find("18 views"), std::string::npos) << c.summary.warnings[0];
}

TEST(SceneFile, AFailedWriteLeavesTheOldFileAndNoLeftovers) {
  ScratchDir dir;
  // the output is a directory's name: the rename over it fails
  std::string target = dir.File("out.vxs");
  // The input is valid, so the conversion gets as far as replacing the target, and any temporary
  // file written beside it would show up in the listing below.
  ASSERT_EQ(0, mkdir(target.c_str(), 0700));
  Converted c;
  std::string error;
  EXPECT_FALSE(Convert(FixturePath("pyramid.obj"), BaseOptions(), target, &c, &error));
  EXPECT_NE(error.find("out.vxs"), std::string::npos) << error;
  // nothing but the directory itself is left
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename());
  EXPECT_EQ(left, (std::vector<std::string>{"out.vxs"}));

  // into a folder that does not exist: a clear message
  EXPECT_FALSE(Convert(FixturePath("pyramid.obj"), BaseOptions(), dir.File("missing/out.vxs"), &c, &error));
  EXPECT_NE(error.find("missing/out.vxs"), std::string::npos) << error;
}

}  // namespace
