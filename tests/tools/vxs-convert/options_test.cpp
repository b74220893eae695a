// The converter's command line, level assignment and view framing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/import/framing.h"
#include "platform/import/levels.h"
#include "tools/vxs-convert/options.h"

namespace {

// Builds an argument list like the one main receives, with the program name in front. The strings
// are taken by value because the parser wants writable char pointers, and they live until the
// parser returns.
bool Parse(std::vector<std::string> args, ConvertOptions* o, std::string* error) {
  std::vector<char*> argv;
  static std::string prog = "vxs-convert";
  argv.push_back(prog.data());
  for (std::string& a : args) argv.push_back(a.data());
  return ParseOptions((int)argv.size(), argv.data(), o, error);
}

TEST(Options, DefaultsForAPlainConversion) {
  ConvertOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"models/part.obj", "out.vxs"}, &o, &error)) << error;
  EXPECT_EQ(o.input, "models/part.obj");
  EXPECT_EQ(o.output, "out.vxs");
  // Both texts fall back to the input's file name without its directory: "models/part.obj" gives
  // "part.obj".
  EXPECT_EQ(o.reference, "part.obj");
  EXPECT_EQ(o.comment, "part.obj");
  EXPECT_EQ(o.pixelDepth, 24);
  EXPECT_FALSE(o.deviceDependent);
  EXPECT_EQ(o.levelScheme, LEVELS_BY_MESH);
  EXPECT_FALSE(o.standardViews);
  EXPECT_EQ(o.camera.name, "Isometric");
  EXPECT_NEAR(o.camera.lookAt[2], -0.5773502692, 1e-10);  // isometric
}

// Sets every option here to something other than its default where it has one, so an option that
// was parsed but not stored would show. The two file names come last, after all the options.
TEST(Options, EveryOptionTakesItsValue) {
  ConvertOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--up",
                     "y",
                     "--levels",
                     "material",
                     "--level",
                     "body=3",
                     "--level",
                     "a=b=64",
                     "--views",
                     "standard",
                     "--view",
                     "Detail:1,0,0:0,0,1:parallel:close up: bolts",
                     "--camera",
                     "front",
                     "--title",
                     "T",
                     "--comment",
                     "C",
                     "--reference",
                     "R",
                     "--depth",
                     "8",
                     "--device-dependent",
                     "--no-progress",
                     "in.stl",
                     "out.vxs"},
                    &o, &error))
      << error;
  EXPECT_TRUE(o.yUp);
  EXPECT_EQ(o.levelScheme, LEVELS_BY_MATERIAL);
  ASSERT_EQ(o.levelRules.size(), 2u);
  EXPECT_EQ(o.levelRules[0].name, "body");
  EXPECT_EQ(o.levelRules[0].level, 3);
  EXPECT_EQ(o.levelRules[1].name, "a=b");  // the last '=' splits
  // 64 is the highest level accepted; BadArgumentsAreNamed checks that 65 is refused.
  EXPECT_EQ(o.levelRules[1].level, 64);
  EXPECT_TRUE(o.standardViews);
  ASSERT_EQ(o.views.size(), 1u);
  EXPECT_EQ(o.views[0].name, "Detail");
  EXPECT_FALSE(o.views[0].perspective);
  // The fields of a view are parted by colons, but the description is last and takes all the rest,
  // so its own colon survives.
  EXPECT_EQ(o.views[0].description, "close up: bolts");
  EXPECT_EQ(o.views[0].lookAt[0], 1);
  EXPECT_EQ(o.camera.lookAt[1], 1);  // front looks along +Y
  EXPECT_EQ(o.title, "T");
  EXPECT_EQ(o.comment, "C");
  EXPECT_EQ(o.reference, "R");
  EXPECT_EQ(o.pixelDepth, 8);
  EXPECT_TRUE(o.deviceDependent);
  EXPECT_EQ(o.progress, 0);
}

// Letter case is ignored, and a hyphen, a space and an underscore count as the same in a standard
// view's name. All three spellings must give one direction.
TEST(Options, ViewByStandardName) {
  ViewRequest v;
  std::string error;
  for (const char* spec : {"Iso:right-isometric", "Iso:Right Isometric", "Iso:RIGHT_ISOMETRIC"}) {
    ASSERT_TRUE(ParseViewSpec(spec, &v, &error)) << spec << ": " << error;
    // The look-at is a unit vector with equal parts, so each is 1/sqrt(3) = 0.57735 in size. The
    // up vector is perpendicular to it, and its z part is sqrt(2/3) = 0.81650.
    EXPECT_NEAR(v.lookAt[0], -0.5773502692, 1e-10) << spec;
    EXPECT_NEAR(v.lookUp[2], 0.8164965809, 1e-10) << spec;
    // The spec stops after the direction, so the projection falls back to perspective and the
    // description to nothing.
    EXPECT_TRUE(v.perspective);
    EXPECT_EQ(v.description, "");
  }
}

// A command line that must be refused, and a piece of the message that tells this refusal from the
// others.
struct BadArgs {
  std::vector<std::string> args;
  const char* messagePart;
};

TEST(Options, BadArgumentsAreNamed) {
  // Most rows end with two valid file names, so that the option under test is the only thing
  // wrong. The limits are tried one step outside: levels 0 and 65 around 1 to 64, and a title of
  // 256 characters against 255. "V:1,0:0,0,1" has only two numbers in its direction, so it is
  // taken for a view name and refused as an unknown one.
  const BadArgs cases[] = {
      {{"in.obj"}, "input and an output"},
      {{"a", "b", "c"}, "too many"},
      {{"--bogus", "a", "b"}, "unknown option --bogus"},
      {{"--level", "body", "a", "b"}, "NAME=N"},
      {{"--level", "body=0", "a", "b"}, "1 to 64"},
      {{"--level", "body=65", "a", "b"}, "1 to 64"},
      {{"--level", "=3", "a", "b"}, "NAME=N"},
      {{"--up", "x", "a", "b"}, "--up takes z or y"},
      {{"--levels", "colour", "a", "b"}, "--levels takes"},
      {{"--views", "all", "a", "b"}, "--views takes standard"},
      {{"--view", ":front", "a", "b"}, "needs a name"},
      {{"--view", "V:sideways", "a", "b"}, "neither a standard view"},
      {{"--view", "V:1,0,0:1,0,0", "a", "b"}, "not along the look-at"},
      {{"--view", "V:0,0,0:0,0,1", "a", "b"}, "non-zero"},
      {{"--view", "V:1,0:0,0,1", "a", "b"}, "neither a standard view"},
      {{"--view", "V:front:fisheye", "a", "b"}, "perspective or parallel"},
      {{"--camera", "sideways", "a", "b"}, "--camera sideways"},
      {{"--depth", "deep", "a", "b"}, "--depth"},
      {{"--depth"}, "needs a value"},
      {{"--info", "x.vxs", "extra"}, "--info takes one file"},
      {{"--title", std::string(256, 't'), "a", "b"}, "at most 255"},
  };
  for (const BadArgs& c : cases) {
    // Fresh options for each row keep values stored before one refusal from reaching the next.
    ConvertOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error)) << c.messagePart;
    EXPECT_NE(error.find(c.messagePart), std::string::npos) << "got: " << error;
  }
}

// The root node "part" holds plate and bolt, and its child "fixings" holds nut. Bolt and nut share
// a material but not a node, so numbering by mesh, by material and by node gives three different
// results.
Model TwoNodeModel() {
  Model m;
  m.meshes.resize(3);
  m.meshes[0].name = "plate";
  m.meshes[0].material = "steel";
  m.meshes[1].name = "bolt";
  m.meshes[1].material = "zinc";
  m.meshes[2].name = "nut";
  m.meshes[2].material = "zinc";
  m.nodes.resize(2);
  m.nodes[0].name = "part";
  m.nodes[0].meshes = {0, 1};
  m.nodes[0].children = {1};
  m.nodes[1].name = "fixings";
  m.nodes[1].meshes = {2};
  m.roots = {0};
  return m;
}

TEST(Levels, OnePerMeshMaterialOrNode) {
  struct Case {
    LevelScheme scheme;
    // The outer index is the node, the inner one the position in that node's mesh list, not the
    // mesh number: nut, mesh 2, is levels[1][0].
    std::vector<std::vector<int>> levels;
  } cases[] = {
      {LEVELS_BY_MESH, {{1, 2}, {3}}},
      {LEVELS_BY_MATERIAL, {{1, 2}, {2}}},
      {LEVELS_BY_NODE, {{1, 1}, {2}}},
  };
  Model m = TwoNodeModel();
  for (const Case& c : cases) {
    ConvertOptions o;
    o.levelScheme = c.scheme;
    LevelAssignment a;
    std::string error;
    ASSERT_TRUE(AssignLevels(m, o, &a, &error)) << error;
    EXPECT_EQ(a.levels, c.levels) << "scheme " << c.scheme;
    EXPECT_TRUE(a.warnings.empty());
  }
}

TEST(Levels, RulesByMeshMaterialAndNodeNameTheLastWins) {
  Model m = TwoNodeModel();
  ConvertOptions o;
  // A rule's name is matched against meshes, materials and nodes alike. "zinc" puts bolt and nut
  // on 9, then "fixings" moves nut to 12 because it comes later, and "plate" puts the plate on 40.
  o.levelRules = {{"zinc", 9}, {"fixings", 12}, {"plate", 40}};
  LevelAssignment a;
  std::string error;
  ASSERT_TRUE(AssignLevels(m, o, &a, &error)) << error;
  EXPECT_EQ(a.levels, (std::vector<std::vector<int>>{{40, 9}, {12}}));
  // The tag holds the level from bit 10 up: 40 x 1024 = 40960.
  EXPECT_EQ(LevelTag(40), 40 << 10);
}

TEST(Levels, ARuleThatNamesNothingIsAnError) {
  Model m = TwoNodeModel();
  ConvertOptions o;
  // The first rule does match, yet the whole assignment fails, so a misspelt name cannot pass
  // unnoticed beside good ones.
  o.levelRules = {{"plate", 2}, {"washer", 3}};
  LevelAssignment a;
  std::string error;
  EXPECT_FALSE(AssignLevels(m, o, &a, &error));
  EXPECT_NE(error.find("\"washer\""), std::string::npos) << error;
}

TEST(Levels, MoreThan64MeshesShareTheLastLevel) {
  Model m;
  m.meshes.resize(70);
  m.nodes.resize(1);
  for (int i = 0; i < 70; i++) m.nodes[0].meshes.push_back(i);
  m.roots = {0};
  LevelAssignment a;
  std::string error;
  ASSERT_TRUE(AssignLevels(m, ConvertOptions(), &a, &error));
  // Index 63 is the 64th mesh and gets 64 by right. Index 69 would be level 70 and is held at 64.
  // One warning covers all the meshes that share the level.
  EXPECT_EQ(a.levels[0][63], 64);
  EXPECT_EQ(a.levels[0][69], 64);
  EXPECT_EQ(a.warnings.size(), 1u);
}

// Projects p through the framed camera; gives image-plane coordinates in
// view-window units (inside the window when within -1..1) and the depth.
void Project(const FramedView& f, const float p[3], double* x, double* y, double* depth) {
  double a[3] = {f.lookAt[0], f.lookAt[1], f.lookAt[2]}, u[3] = {f.lookUp[0], f.lookUp[1], f.lookUp[2]};
  // The right-hand axis is look-at cross up: looking along (0, 1, 0) with up (0, 0, 1) gives (1,
  // 0, 0). It has unit length only if the two are unit vectors at right angles, as FrameView must
  // deliver them.
  double r[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
  double d[3] = {p[0] - f.position[0], p[1] - f.position[1], p[2] - f.position[2]};
  double dr = d[0] * r[0] + d[1] * r[1] + d[2] * r[2], du = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
  *depth = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
  // In perspective the window is a half-size at distance 1, so the offset is divided by the depth
  // first: 2 to the right at depth 8 with a window of 0.5 gives 2 / 8 / 0.5 = 0.5. In parallel the
  // window is a half-size in model units and the depth plays no part.
  if (f.perspective) {
    *x = dr / *depth / f.viewWindow[0];
    *y = du / *depth / f.viewWindow[1];
  } else {
    *x = dr / f.viewWindow[0];
    *y = du / f.viewWindow[1];
  }
}

TEST(Framing, EveryStandardViewShowsTheWholeBoxCentredAndTight) {
  // a box 0..80 x 0..50 x 0..60, corners only
  std::vector<float> pts;
  // Each bit of i picks the near or far side along one axis, so 0 to 7 visits all eight corners; i
  // = 5, binary 101, is (80, 0, 60).
  for (int i = 0; i < 8; i++) {
    pts.push_back(i & 1 ? 80.f : 0.f);
    pts.push_back(i & 2 ? 50.f : 0.f);
    pts.push_back(i & 4 ? 60.f : 0.f);
  }
  for (bool perspective : {true, false}) {
    for (int v = 0; v < StandardViewCount(); v++) {
      ViewRequest view = StandardView(v);
      // Overrides the standard view's own projection, so every direction is framed both ways.
      view.perspective = perspective;
      FramedView f;
      FrameView(view, pts, &f);
      // The limits start inside out, so the first corner projected replaces them all.
      double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9}, maxEdge = 0;
      for (int i = 0; i < 8; i++) {
        double x, y, depth;
        Project(f, &pts[i * 3], &x, &y, &depth);
        EXPECT_GE(depth, f.nearClip) << view.name;
        EXPECT_LE(depth, f.farClip) << view.name;
        lo[0] = std::min(lo[0], x);
        hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y);
        hi[1] = std::max(hi[1], y);
      }
      EXPECT_GT(f.nearClip, 0) << view.name;
      for (int k = 0; k < 2; k++) {
        EXPECT_GE(lo[k], -1) << view.name;
        EXPECT_LE(hi[k], 1) << view.name;
        // The farthest the box reaches from the centre towards any of the four sides: extents
        // -0.95 to 0.7 count as 0.95.
        maxEdge = std::max({maxEdge, -lo[k], hi[k]});
      }
      // not lost in the middle: the box reaches at least 80 % of the window in one direction
      EXPECT_GT(maxEdge, 0.9) << view.name << (perspective ? " perspective" : " parallel");
      // In perspective the nearer corners spread further from the centre than the farther ones, so
      // equal margins are asked for only without it.
      if (!perspective) {
        // parallel: exactly centred
        EXPECT_NEAR(lo[0] + hi[0], 0, 1e-5) << view.name;
        EXPECT_NEAR(lo[1] + hi[1], 0, 1e-5) << view.name;
      }
      EXPECT_FLOAT_EQ(f.lookAt[0], (float)StandardView(v).lookAt[0]);
      EXPECT_EQ(f.perspective, perspective);
    }
  }
}

// The look-at (0, 2, 0) is shortened to (0, 1, 0). The up vector (0, 1, 1) loses its part along
// that direction, (0, 1, 0), and (0, 0, 1) is left.
TEST(Framing, UpIsMadePerpendicularToLookAt) {
  ViewRequest view;
  view.lookAt[0] = 0;
  view.lookAt[1] = 2;
  view.lookAt[2] = 0;
  view.lookUp[0] = 0;
  view.lookUp[1] = 1;
  view.lookUp[2] = 1;
  FramedView f;
  FrameView(view, {0, 0, 0, 1, 1, 1}, &f);
  EXPECT_NEAR(f.lookAt[1], 1, 1e-6);
  EXPECT_NEAR(f.lookUp[0] * f.lookAt[0] + f.lookUp[1] * f.lookAt[1] + f.lookUp[2] * f.lookAt[2], 0, 1e-6);
  EXPECT_NEAR(f.lookUp[2], 1, 1e-6);
}

TEST(Framing, WorldPointsFollowTheHierarchy) {
  Model m;
  m.meshes.resize(1);
  m.meshes[0].positions = {1, 0, 0};
  m.nodes.resize(2);
  m.nodes[0].children = {1};
  m.nodes[0].transform[3][0] = 10;  // parent moves +10 x
  // child turns 90 degrees about z: (1,0,0) -> (0,1,0) for row vectors
  m.nodes[1].transform[0][0] = 0;
  // Only the entries that differ from identity are set, so the test relies on a new node's
  // transform starting as identity. The translation sits in the last row, as row vectors need.
  m.nodes[1].transform[0][1] = 1;
  m.nodes[1].transform[1][0] = -1;
  m.nodes[1].transform[1][1] = 0;
  m.nodes[1].transform[3][2] = 5;
  m.nodes[1].meshes = {0};
  m.roots = {0};
  std::vector<float> w = ModelWorldPoints(m);
  ASSERT_EQ(w.size(), 3u);
  // The point is turned by the child to (0, 1, 0), raised by its translation to (0, 1, 5), then
  // moved by the parent to (10, 1, 5). Applying the parent first would give another point.
  EXPECT_FLOAT_EQ(w[0], 10);
  EXPECT_FLOAT_EQ(w[1], 1);
  EXPECT_FLOAT_EQ(w[2], 5);
}

}  // namespace
