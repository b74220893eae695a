// The library's operations: open and close, device information, matrices
// and the scratch stack, camera frame and view quantities, clumps, polygons,
// lights and the show region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

// The tolerance of 1e-5 is absolute and applies to each component by itself, which suits the small
// coordinates used here after normalising and trigonometry.
void ExpectVec(r3d::Vec3 v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5);
  EXPECT_NEAR(v.y, y, 1e-5);
  EXPECT_NEAR(v.z, z, 1e-5);
}

// The refusals are tried first, while the library is closed, so the successful open that follows
// also shows that a refused name does not block a later good one.
TEST(Library, OpensOnlyForMSWindows) {
  EXPECT_FALSE(r3d::LibraryOpen("X11"));
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_BAD_ARGUMENT);
  EXPECT_FALSE(r3d::LibraryOpen(nullptr));
  ASSERT_TRUE(r3d::LibraryOpen("MSWindows"));
  EXPECT_TRUE(r3d::LibraryIsOpen());
  r3d::LibraryClose();
  EXPECT_FALSE(r3d::LibraryIsOpen());
}

// Opening goes library first, then scene resources, and closing runs the other way. A scene asked
// for between the two opens comes back null with ERROR_NOT_OPEN.
TEST(Library, SceneNeedsTheResourceContext) {
  ASSERT_TRUE(r3d::LibraryOpen("MSWindows"));
  EXPECT_EQ(r3d::SceneCreate(), nullptr);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_NOT_OPEN);
  ASSERT_TRUE(r3d::SceneResourcesOpen());
  r3d::Scene* s = r3d::SceneCreate();
  EXPECT_NE(s, nullptr);
  r3d::SceneDestroy(s);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
  EXPECT_FALSE(r3d::SceneResourcesOpen());  // library closed
}

TEST(Library, DeviceInformationFollowsTheDisplayDepth) {
  LibraryScope lib;
  struct Case {
    int depth;
    long usesPalette;
  } cases[] = {{8, 1}, {16, 0}, {24, 0}};
  for (const Case& k : cases) {
    r3d::SetDisplayDepth(k.depth);
    EXPECT_EQ(r3d::DeviceInfo(r3d::DEVICE_PIXEL_DEPTH), k.depth);
    EXPECT_EQ(r3d::DeviceInfo(r3d::DEVICE_USES_PALETTE), k.usesPalette);
  }
  // The depth is set through a call that takes no camera or scene, so it is shared state. It is
  // put at 24 here whatever the last case of the table was.
  r3d::SetDisplayDepth(24);
  EXPECT_EQ(r3d::DeviceInfo(r3d::DEVICE_FIRST_PALETTE_ENTRY), 10);
  EXPECT_EQ(r3d::DeviceInfo(r3d::DEVICE_LAST_PALETTE_ENTRY), 245);
  // An unknown query returns 0, which is also a valid answer to DEVICE_USES_PALETTE, so LastError
  // is what tells the two apart.
  EXPECT_EQ(r3d::DeviceInfo(99), 0);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_BAD_ARGUMENT);
}

TEST(Library, PaletteEntriesAreSetWithinTheTable) {
  LibraryScope lib;
  // DeviceInfo hands the table's address back as an integer. The pointer is taken before the
  // entries are set and read afterwards, so it must refer to the live table and not to a snapshot.
  const uint8_t* table = reinterpret_cast<const uint8_t*>(r3d::DeviceInfo(r3d::DEVICE_PALETTE));
  ASSERT_NE(table, nullptr);
  const uint8_t entries[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  ASSERT_TRUE(r3d::SetPaletteEntries(20, 2, entries));
  // An entry is four bytes, so entry 20 starts at byte 80 and two entries fill 8 bytes.
  EXPECT_EQ(memcmp(table + 80, entries, 8), 0);
  // Entry 255 by itself is in range, but a count of 2 would reach entry 256. The whole run has to
  // fit, not just its first index.
  EXPECT_FALSE(r3d::SetPaletteEntries(255, 2, entries));
  EXPECT_FALSE(r3d::SetPaletteEntries(-1, 1, entries));
}

TEST(Matrix, MultiplyAppliesTheLeftMatrixFirst) {
  // The code sets just the elements that differ from the identity, so it relies on a new matrix
  // being the identity.
  r3d::Matrix* rot = r3d::MatrixCreate();  // 90 degrees about Z: x -> y
  r3d::MatrixSetElement(rot, 0, 0, 0);
  r3d::MatrixSetElement(rot, 0, 1, 1);
  r3d::MatrixSetElement(rot, 1, 0, -1);
  r3d::MatrixSetElement(rot, 1, 1, 0);
  r3d::Matrix* move = r3d::MatrixCreate();
  r3d::MatrixSetElement(move, 3, 0, 5);  // translation in row 3
  r3d::Matrix* out = r3d::MatrixCreate();
  // Points are row vectors multiplied from the left. Row 0 of rot sends (1, 0, 0) to (0, 1, 0),
  // and move then adds 5 to x, giving (5, 1, 0).
  r3d::MatrixMultiply(out, rot, move);  // rotate, then move
  ExpectVec(r3d::MatrixTransformPoint(out, {1, 0, 0}), 5, 1, 0);
  // In this order the point first becomes (6, 0, 0) and the rotation then turns it to (0, 6, 0).
  // The result matrix is reused, so the product must replace its old contents.
  r3d::MatrixMultiply(out, move, rot);  // move, then rotate
  ExpectVec(r3d::MatrixTransformPoint(out, {1, 0, 0}), 0, 6, 0);
  r3d::MatrixIdentity(out);
  EXPECT_EQ(r3d::MatrixGetElement(out, 3, 3), 1.0f);
  EXPECT_EQ(r3d::MatrixGetElement(out, 3, 0), 0.0f);
  // Row 4 is out of range and reads as 0, just like the genuine zero at (3, 0) above. The error
  // code is the sign that the index was refused.
  EXPECT_EQ(r3d::MatrixGetElement(out, 4, 0), 0.0f);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_BAD_ARGUMENT);
  for (r3d::Matrix* m : {rot, move, out}) r3d::MatrixDestroy(m);
}

// The stack starts with one matrix that cannot be popped: two pushes allow two pops, and the third
// pop fails with ERROR_STACK.
TEST(Matrix, ScratchStackPushesCopiesAndRefusesUnderflow) {
  ASSERT_TRUE(r3d::MatrixStackPush());
  r3d::Matrix* top = r3d::MatrixStackTop();
  r3d::MatrixSetElement(top, 3, 2, 7);
  ASSERT_TRUE(r3d::MatrixStackPush());
  // The 7 was written before the second push and is read from the new top, so a push duplicates
  // the current top instead of starting from the identity.
  EXPECT_EQ(r3d::MatrixGetElement(r3d::MatrixStackTop(), 3, 2), 7.0f);
  EXPECT_TRUE(r3d::MatrixStackPop());
  EXPECT_TRUE(r3d::MatrixStackPop());
  EXPECT_FALSE(r3d::MatrixStackPop());
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_STACK);
  // Pushing goes on until it is refused. The 31 pushes on top of the matrix that is there from the
  // start make a depth of 32.
  int pushed = 0;
  while (r3d::MatrixStackPush()) ++pushed;
  EXPECT_EQ(pushed, 31);
  // The stack belongs to the library and not to this test, so it is emptied again to leave room
  // for whatever uses it next.
  while (r3d::MatrixStackPop()) {
  }
}

TEST(Vector, AddSubtractDotScale) {
  r3d::Vec3 a{1, 2, 3}, b{4, 5, 6};
  ExpectVec(r3d::VecAdd(a, b), 5, 7, 9);
  ExpectVec(r3d::VecSubtract(a, b), -3, -3, -3);
  EXPECT_FLOAT_EQ(r3d::VecDot(a, b), 32);
  ExpectVec(r3d::VecScale(a, 2), 2, 4, 6);
}

TEST(Camera, CreateGivesTheImageAndViewportSize) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(400, 420);
  ASSERT_NE(c, nullptr);
  int x, y, w, h;
  r3d::CameraGetViewport(c, &x, &y, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 420);
  EXPECT_EQ(r3d::ImageWidth(r3d::CameraGetImage(c)), 400);
  EXPECT_EQ(r3d::CameraGetProjection(c), r3d::PROJECTION_PERSPECTIVE);
  EXPECT_EQ(r3d::CameraCreate(0, 10), nullptr);
  r3d::CameraDestroy(c);
}

TEST(Camera, ViewportRefusesEmptySizesAndGrowsTheImage) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(400, 420);
  struct Case {
    int w, h;
  } cases[] = {{0, 10}, {10, 0}, {-5, 10}, {10, -1}};
  // The refused calls also pass y = 26. The viewport read afterwards still has y = 0 and the old
  // size, so a refused call must leave every value as it was, not just the width and height.
  for (const Case& k : cases) EXPECT_FALSE(r3d::CameraSetViewport(c, 0, 26, k.w, k.h));
  int x, y, w, h;
  r3d::CameraGetViewport(c, &x, &y, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 420);
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(r3d::CameraSetViewport(c, 0, 26, 1000, 700));
  r3d::CameraGetViewport(c, &x, &y, &w, &h);
  EXPECT_EQ(y, 26);
  EXPECT_EQ(w, 1000);
  // The image has to cover the viewport but may be larger, hence the lower bounds here where the
  // viewport itself is compared exactly.
  EXPECT_GE(r3d::ImageWidth(r3d::CameraGetImage(c)), 1000);
  EXPECT_GE(r3d::ImageHeight(r3d::CameraGetImage(c)), 700);
  r3d::CameraDestroy(c);
}

// Values are compared exactly because the setters store what they are given. The refused near clip
// of 0 and projection 3 must leave the earlier 0.25 and parallel projection in place.
TEST(Camera, ViewQuantitiesRoundTrip) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(10, 10);
  float a, b, d;
  r3d::CameraSetViewWindow(c, 0.3f, 0.2f);
  r3d::CameraGetViewWindow(c, &a, &b);
  EXPECT_EQ(a, 0.3f);
  EXPECT_EQ(b, 0.2f);
  r3d::CameraSetViewOffset(c, -0.1f, 0.4f);
  r3d::CameraGetViewOffset(c, &a, &b);
  EXPECT_EQ(a, -0.1f);
  EXPECT_EQ(b, 0.4f);
  EXPECT_TRUE(r3d::CameraSetNearClip(c, 0.25f));
  EXPECT_FALSE(r3d::CameraSetNearClip(c, 0));
  EXPECT_EQ(r3d::CameraGetNearClip(c), 0.25f);
  EXPECT_TRUE(r3d::CameraSetFarClip(c, 50));
  EXPECT_EQ(r3d::CameraGetFarClip(c), 50.0f);
  EXPECT_TRUE(r3d::CameraSetProjection(c, r3d::PROJECTION_PARALLEL));
  EXPECT_FALSE(r3d::CameraSetProjection(c, 3));
  EXPECT_EQ(r3d::CameraGetProjection(c), r3d::PROJECTION_PARALLEL);
  // Colour components are limited to 1, so the blue of 2.0 reads back as 1.0 while the other two
  // come back unchanged.
  r3d::CameraSetBackground(c, 0.25f, 0.5f, 2.0f);
  r3d::CameraGetBackground(c, &a, &b, &d);
  EXPECT_EQ(a, 0.25f);
  EXPECT_EQ(b, 0.5f);
  EXPECT_EQ(d, 1.0f);
  r3d::CameraDestroy(c);
}

// Right is the cross product of look-at and up. For Front, (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
TEST(Camera, StandardViewFramesAreRightHanded) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(10, 10);
  struct Case {
    r3d::Vec3 at, up, right;
  } cases[] = {
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},    // Front
      {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},  // Back
      {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   // Top
      {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},   // Bottom
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // Right
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // Left
  };
  for (const Case& k : cases) {
    // Look-at is set before up because an up parallel to the current look-at is refused. Going
    // from Back to Top, up (0, 1, 0) would be parallel to the old look-at (0, -1, 0) if it were
    // set first.
    ASSERT_TRUE(r3d::CameraSetLookAt(c, k.at));
    ASSERT_TRUE(r3d::CameraSetLookUp(c, k.up));
    r3d::Vec3 at, up, right;
    r3d::CameraGetLookAt(c, &at);
    r3d::CameraGetLookUp(c, &up);
    r3d::CameraGetLookRight(c, &right);
    ExpectVec(at, k.at.x, k.at.y, k.at.z);
    ExpectVec(up, k.up.x, k.up.y, k.up.z);
    ExpectVec(right, k.right.x, k.right.y, k.right.z);
  }
  r3d::CameraDestroy(c);
}

TEST(Camera, SettingLookAtKeepsUpPerpendicular) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(10, 10);
  // From Front to straight down: up must turn, not stay (0, 0, 1).
  ASSERT_TRUE(r3d::CameraSetLookAt(c, {0, 0, -3}));
  r3d::Vec3 at, up;
  r3d::CameraGetLookAt(c, &at);
  r3d::CameraGetLookUp(c, &up);
  // The argument (0, 0, -3) comes back with length 1. The old up (0, 0, 1) lies along the new
  // look-at and has no perpendicular part to keep, so up takes the direction of the former
  // look-at, (0, 1, 0).
  ExpectVec(at, 0, 0, -1);
  EXPECT_NEAR(r3d::VecDot(at, up), 0, 1e-6);
  ExpectVec(up, 0, 1, 0);
  // An oblique up keeps only its part perpendicular to look-at.
  ASSERT_TRUE(r3d::CameraSetLookUp(c, {1, 1, 5}));
  // Taking the part along (0, 0, -1) out of (1, 1, 5) leaves (1, 1, 0), and dividing by its
  // length, the square root of 2, gives about 0.7071 in x and y.
  r3d::CameraGetLookUp(c, &up);
  ExpectVec(up, float(M_SQRT1_2), float(M_SQRT1_2), 0);
  EXPECT_FALSE(r3d::CameraSetLookUp(c, {0, 0, 2}));  // parallel to look-at
  // A zero vector has no direction to normalise, so it is refused.
  EXPECT_FALSE(r3d::CameraSetLookAt(c, {0, 0, 0}));
  r3d::CameraDestroy(c);
}

TEST(Camera, TransformRowsAreRightUpLookAtPosition) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(10, 10);
  r3d::CameraSetPosition(c, {1, 2, 3});
  r3d::Matrix* m = r3d::MatrixCreate();
  r3d::CameraGetTransform(c, m);
  // A new camera has the Front orientation: right (1, 0, 0), up (0, 0, 1), look-at (0, 1, 0). The
  // position fills row 3, and the last column stays 0, 0, 0, 1.
  const float expected[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 2, 3, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r3d::MatrixGetElement(m, i, j), expected[i][j]);
  // Set: Top view at (0, 0, 9).
  const float top[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 9, 1}};
  // All sixteen elements are written, so nothing of the Front transform or of the position (1, 2,
  // 3) remains in the reused matrix.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r3d::MatrixSetElement(m, i, j, top[i][j]);
  ASSERT_TRUE(r3d::CameraSetTransform(c, m));
  r3d::Vec3 v;
  r3d::CameraGetLookRight(c, &v);
  ExpectVec(v, 1, 0, 0);
  r3d::CameraGetPosition(c, &v);
  ExpectVec(v, 0, 0, 9);
  r3d::MatrixDestroy(m);
  r3d::CameraDestroy(c);
}

TEST(Camera, TurnsAndMovesAlongItsOwnAxes) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(10, 10);  // Front at the origin
  r3d::Vec3 v;
  r3d::CameraTurnAboutUp(c, 90);  // pan right: look along +X
  r3d::CameraGetLookAt(c, &v);
  ExpectVec(v, 1, 0, 0);
  r3d::CameraGetLookUp(c, &v);
  ExpectVec(v, 0, 0, 1);
  // The pan has moved the right axis to (0, -1, 0), and the tilt goes about that axis. Look-at
  // takes the old up, and up takes the reverse of the old look-at, (-1, 0, 0).
  r3d::CameraTurnAboutRight(c, 90);  // tilt up: look along +Z
  r3d::CameraGetLookAt(c, &v);
  ExpectVec(v, 0, 0, 1);
  r3d::CameraGetLookUp(c, &v);
  ExpectVec(v, -1, 0, 0);
  r3d::CameraMove(c, 1, 2, 3);  // right (0,-1,0), up (-1,0,0), at (0,0,1)
  r3d::CameraGetPosition(c, &v);
  // The move is measured along the camera's turned axes: 1 x (0, -1, 0) + 2 x (-1, 0, 0) + 3 x (0,
  // 0, 1) = (-2, -1, 3).
  ExpectVec(v, -2, -1, 3);
  r3d::CameraDestroy(c);
}

TEST(Camera, ShowRegionIsTheDamageSinceTheLastShow) {
  LibraryScope lib;
  r3d::Camera* c = r3d::CameraCreate(40, 30);
  int x, y, w, h;
  // A camera that has not been drawn has nothing to show. Damage builds up until CameraShowDone
  // clears it, and CameraMarkViewport brings it back without drawing anything.
  EXPECT_FALSE(r3d::CameraShowRegion(c, &x, &y, &w, &h));
  RenderFrame(c, nullptr);
  ASSERT_TRUE(r3d::CameraShowRegion(c, &x, &y, &w, &h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  r3d::CameraShowDone(c);
  EXPECT_FALSE(r3d::CameraShowRegion(c, &x, &y, &w, &h));
  r3d::CameraMarkViewport(c);
  EXPECT_TRUE(r3d::CameraShowRegion(c, &x, &y, &w, &h));
  r3d::CameraDestroy(c);
}

// The clump returned has no owner yet. The caller attaches it to a parent or a scene, and
// destroying the scene then covers it.
r3d::Clump* Tagged(int tag) {
  r3d::Clump* c = r3d::ClumpCreate();
  r3d::ClumpSetTag(c, tag);
  return c;
}

// The tree is 1 with children 2 and 4, 3 below 2, and 5 beside 1 at the top level. A walk finishes
// the branch under 2 before it reaches 4, which gives 1, 2, 3, 4, 5.
TEST(Clump, SceneVisitsEveryClumpDepthFirstAndStops) {
  LibraryScope lib;
  r3d::Scene* s = r3d::SceneCreate();
  r3d::Clump* a = Tagged(1);
  r3d::Clump* b = Tagged(2);
  r3d::ClumpAddChild(a, b);
  r3d::ClumpAddChild(b, Tagged(3));
  r3d::ClumpAddChild(a, Tagged(4));
  r3d::SceneAddClump(s, a);
  r3d::SceneAddClump(s, Tagged(5));
  std::vector<int> seen;
  r3d::SceneForAllClumps(
      s,
      [](r3d::Clump* c, void* p) -> r3d::Clump* {
        static_cast<std::vector<int>*>(p)->push_back(r3d::ClumpGetTag(c));
        return c;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  // The callbacks are plain function pointers, so their lambdas cannot capture. The counter is
  // static for that reason and must be reset before each walk.
  static int count;
  count = 0;
  // The clump whose callback returns null is still counted, hence 3. It sits two levels down, so
  // the stop has to end the outer levels as well, or 4 and 5 would be visited.
  r3d::SceneForAllClumps(
      s,
      [](r3d::Clump* c, long stopAt) -> r3d::Clump* {
        ++count;
        return r3d::ClumpGetTag(c) == stopAt ? nullptr : c;
      },
      3L);
  EXPECT_EQ(count, 3);
  count = 0;
  r3d::SceneForAllClumps(s, [](r3d::Clump* c) -> r3d::Clump* {
    ++count;
    return c;
  });
  EXPECT_EQ(count, 5);
  seen.clear();
  // Starting at clump 2 covers it and its descendants but not its sibling 4.
  r3d::ClumpForAllInHierarchy(
      b,
      [](r3d::Clump* c, void* p) -> r3d::Clump* {
        static_cast<std::vector<int>*>(p)->push_back(r3d::ClumpGetTag(c));
        return c;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<int>{2, 3}));
  EXPECT_EQ(r3d::SceneClumpCount(s), 5);
  // Clump 1 is already the parent of 2. Accepting it as a child of 2 would make the recursive
  // walks endless.
  EXPECT_FALSE(r3d::ClumpAddChild(b, a));  // no cycles
  r3d::SceneDestroy(s);
}

TEST(Clump, BoundingBoxIsInWorldSpaceThroughParents) {
  LibraryScope lib;
  r3d::Clump* parent = r3d::ClumpCreate();
  r3d::Clump* child = r3d::ClumpCreate();
  r3d::ClumpAddChild(parent, child);
  int i0 = r3d::ClumpAddVertex(child, {0, 0, 0}), i1 = r3d::ClumpAddVertex(child, {1, 0, 0});
  int i2 = r3d::ClumpAddVertex(child, {0, 2, 0});
  // If this vertex counted, the upper corner would be pulled out to 100 on each axis.
  r3d::ClumpAddVertex(child, {100, 100, 100});  // used by no polygon
  const int tri[3] = {i0, i1, i2};
  ASSERT_EQ(r3d::ClumpAddPolygon(child, tri, 3, 1, 1, 1, 0), 0);
  r3d::Matrix* m = r3d::MatrixCreate();
  r3d::MatrixSetElement(m, 3, 2, 5);
  // The matrix is destroyed straight after this call, yet the shift of 5 still shows in the boxes
  // below, so the clump keeps the values and not the pointer.
  r3d::ClumpSetTransform(parent, m);
  r3d::MatrixDestroy(m);
  r3d::Vec3 lo, hi;
  r3d::ClumpBoundingBox(child, &lo, &hi);
  ExpectVec(lo, 0, 0, 5);
  ExpectVec(hi, 1, 2, 5);
  // The parent has no polygons of its own, so this box comes entirely from the child.
  r3d::ClumpBoundingBox(parent, &lo, &hi);
  ExpectVec(hi, 1, 2, 5);
  r3d::Clump* empty = r3d::ClumpCreate();
  r3d::ClumpBoundingBox(empty, &lo, &hi);
  // With nothing to fold, the box stays inverted, lower bound above upper. Merging it into another
  // box by min and max changes nothing, but a caller must not take a size from it.
  EXPECT_EQ(lo.x, FLT_MAX);
  EXPECT_EQ(hi.x, -FLT_MAX);
  r3d::ClumpDestroy(empty);
  r3d::ClumpDestroy(parent);
}

// The box by its definition: every vertex some polygon uses, placed by the
// world transform, folded with min and max in vertex order.
void DefinedBox(r3d::Clump* clump, const float world[4][4], const std::vector<int>& used, r3d::Vec3* lo,
                r3d::Vec3* hi) {
  r3d::Matrix* m = r3d::MatrixCreate();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) r3d::MatrixSetElement(m, r, c, world[r][c]);
  *lo = {FLT_MAX, FLT_MAX, FLT_MAX};
  *hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (int i = 0; i < r3d::ClumpVertexCount(clump); ++i) {
    if (!used[size_t(i)]) continue;
    r3d::Vec3 v;
    r3d::ClumpGetVertex(clump, i, &v);
    r3d::Vec3 w = r3d::MatrixTransformPoint(m, v);
    // For equal values std::min and std::max return their first argument, so between -0 and +0 the
    // one met first stays. That makes the vertex order part of the expected result.
    lo->x = std::min(lo->x, w.x), lo->y = std::min(lo->y, w.y), lo->z = std::min(lo->z, w.z);
    hi->x = std::max(hi->x, w.x), hi->y = std::max(hi->y, w.y), hi->z = std::max(hi->z, w.z);
  }
  r3d::MatrixDestroy(m);
}

// Bit for bit (so -0 and +0 differ) the box of the definition above, for
// meshes whose extremes lie on used and on unused vertices, with ties and
// signed zeros, under the identity and under a rotation with a shift.
TEST(Clump, BoundingBoxIsExactlyTheFoldOverUsedVertices) {
  LibraryScope lib;
  const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  // Row 2 also negates z, so the vertex with the highest local z gives the lowest world z.
  const float turned[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, -1, 0}, {3, -2, 0.25f, 1}};
  struct Case {
    const char* name;
    // A negative value leaves out just the last vertex, so the used ones end before the array
    // does.
    int unusedEvery;     // every n-th vertex used by no polygon (0: none)
    float unusedOffset;  // how far those lie off the used ones
    bool zeros;          // coordinates of -0 and +0
  };
  const Case cases[] = {{"all used", 0, 0, false},
                        {"unused inside", 7, 0.0f, false},
                        {"unused far out", 5, 50.0f, false},
                        {"unused last vertex out", -1, 50.0f, false},
                        {"signed zeros and ties", 0, 0.0f, true},
                        {"signed zeros and ties, some unused", 3, 0.0f, true}};
  for (const Case& k : cases) {
    for (const auto* world : {identity, turned}) {
      SCOPED_TRACE(k.name);
      r3d::Clump* clump = r3d::ClumpCreate();
      // The seed restarts for each case and transform, so a failure repeats exactly. The unsigned
      // arithmetic wraps by definition, and the shift drops the low bits, which are the least
      // random in such a generator.
      unsigned seed = 12345;
      auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
      const int n = 3000;
      std::vector<int> used(n, 1);
      std::vector<int> usedIds;
      for (int i = 0; i < n; ++i) {
        float p[3];
        for (float& q : p)
          q = k.zeros ? float(int(next() % 3) - 1) : float(next() % 100000) / 1000.0f - 50.0f;
        // Every z is a zero of alternating sign, so under the identity both z bounds are decided
        // between -0 and +0.
        if (k.zeros) p[2] = i % 2 ? 0.0f : -0.0f;  // a bound of zero, either sign
        const bool unused =
            (k.unusedEvery > 0 && i % k.unusedEvery == 0) || (k.unusedEvery < 0 && i == n - 1);
        if (unused) {
          used[size_t(i)] = 0;
          // Used coordinates lie from -50 to just under 50. An offset of 50 can carry an unused
          // vertex out to about 100, where counting it by mistake would change the box; an offset
          // of 0 leaves it among the others.
          for (float& q : p) q += (next() % 2 ? k.unusedOffset : -k.unusedOffset);
        } else {
          usedIds.push_back(i);
        }
        ASSERT_EQ(r3d::ClumpAddVertex(clump, {p[0], p[1], p[2]}), i);
      }
      for (size_t t = 0; t + 2 < usedIds.size(); t += 3) {
        const int tri[3] = {usedIds[t], usedIds[t + 1], usedIds[t + 2]};
        ASSERT_GE(r3d::ClumpAddPolygon(clump, tri, 3, 1, 1, 1, 0), 0);
      }
      // Triangles take the ids in threes, so up to two are left without a polygon and must count
      // as unused too. With 2999 ids, 999 triangles take 2997 and the last two are cleared here.
      for (size_t t = usedIds.size() / 3 * 3; t < usedIds.size(); ++t) used[size_t(usedIds[t])] = 0;
      r3d::Matrix* m = r3d::MatrixCreate();
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) r3d::MatrixSetElement(m, r, col, world[r][col]);
      r3d::ClumpSetTransform(clump, m);
      r3d::MatrixDestroy(m);
      r3d::Vec3 lo, hi, wantLo, wantHi;
      r3d::ClumpBoundingBox(clump, &lo, &hi);
      DefinedBox(clump, world, used, &wantLo, &wantHi);
      EXPECT_EQ(std::memcmp(&lo, &wantLo, sizeof lo), 0) << lo.x << " " << lo.y << " " << lo.z;
      EXPECT_EQ(std::memcmp(&hi, &wantHi, sizeof hi), 0) << hi.x << " " << hi.y << " " << hi.z;
      r3d::ClumpDestroy(clump);
    }
  }
}

TEST(Clump, TagRunsGiveEachRunOfEqualTagsOnceInOrder) {
  LibraryScope lib;
  r3d::Clump* clump = r3d::ClumpCreate();
  for (int i = 0; i < 3; ++i) r3d::ClumpAddVertex(clump, {float(i), float(i * i), 0});
  const int tri[3] = {0, 1, 2};
  // Tag 5 returns after other tags and must be reported as a second run, not merged with the
  // first. The values -1 and 0 are ordinary tags here and do not mean that a tag is absent.
  const int tags[] = {5, 5, 5, -1, 7 << 10, 7 << 10, 5, 0};
  for (int tag : tags) ASSERT_GE(r3d::ClumpAddPolygon(clump, tri, 3, 1, 1, 1, tag), 0);
  std::vector<std::pair<int, int>> runs;
  auto collect = [](int tag, int count, void* data) {
    static_cast<std::vector<std::pair<int, int>>*>(data)->push_back({tag, count});
    return true;
  };
  r3d::ClumpForAllTagRuns(clump, collect, &runs);
  const std::vector<std::pair<int, int>> want = {{5, 3}, {-1, 1}, {7 << 10, 2}, {5, 1}, {0, 1}};
  EXPECT_EQ(runs, want);
  runs.clear();
  // The run is delivered before its return value is looked at, so the run of -1 is recorded and
  // the walk ends with two entries.
  r3d::ClumpForAllTagRuns(
      clump,
      [](int tag, int count, void* data) {
        static_cast<std::vector<std::pair<int, int>>*>(data)->push_back({tag, count});
        return tag != -1;  // stops after the second run
      },
      &runs);
  EXPECT_EQ(runs.size(), 2u);
  runs.clear();
  r3d::Clump* empty = r3d::ClumpCreate();
  r3d::ClumpForAllTagRuns(empty, collect, &runs);
  r3d::ClumpForAllTagRuns(nullptr, collect, &runs);
  EXPECT_TRUE(runs.empty());
  r3d::ClumpDestroy(empty);
  r3d::ClumpDestroy(clump);
}

// The bulk adds give, byte for byte in the written scene, what one call per
// vertex and per polygon gives: triangles, convex and concave quads, larger
// polygons, and the refusals (too few vertices, an index past the end) left
// out and counted, with the indices offset by a base.
TEST(Clump, BulkAddsMatchOneCallPerElement) {
  LibraryScope lib;
  const float xyz[] = {0, 0, 0, 2, 0, 0, 2,    2, 0, 0,    2,    0,  // square
                       1, 1, 0, 3, 0, 1, 4,    1, 1, 3,    3,    1,  // dart with 4
                       5, 0, 2, 6, 1, 2, 5.5f, 2, 2, 4.5f, 1.5f, 2};
  const uint32_t sizes[] = {3, 4, 4, 5, 2, 3, 6, 3};
  // Read by the sizes above, the fifth polygon is {1, 2}, too short, and the sixth is {0, 1, 12},
  // one past the twelve vertices 0 to 11. Both still use up their indices, or every later polygon
  // would be read from the wrong place.
  const uint32_t indices[] = {0, 1, 2, 0, 1, 2,  3, 5, 6, 7, 4, 8, 9, 10, 11,
                              4, 1, 2, 0, 1, 12, 0, 1, 2, 3, 4, 5, 9, 10, 11};
  // Three filler vertices come first, so index 0 of the list means vertex 3 of the clump. If the
  // base were ignored, polygons would pick up the fillers and the written bytes would differ.
  const uint32_t kBase = 3;
  auto dummies = [](r3d::Clump* c) {
    for (int i = 0; i < int(kBase); ++i) r3d::ClumpAddVertex(c, {-1, float(i), 7});
  };
  r3d::Clump* one = r3d::ClumpCreate();
  dummies(one);
  for (size_t v = 0; v < sizeof xyz / sizeof xyz[0] / 3; ++v)
    ASSERT_GE(r3d::ClumpAddVertex(one, {xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]}), 0);
  size_t refused = 0, at = 0;
  for (uint32_t n : sizes) {
    std::vector<int> corners;
    for (uint32_t i = 0; i < n; ++i) corners.push_back(int(indices[at + i] + kBase));
    at += n;
    if (r3d::ClumpAddPolygon(one, corners.data(), int(n), 0.25f, 0.5f, 1, 9 << 10) < 0) ++refused;
  }
  r3d::Clump* bulk = r3d::ClumpCreate();
  dummies(bulk);
  const size_t count = sizeof xyz / sizeof xyz[0] / 3;
  // The return value is the index of the first vertex added, which is 3 after the fillers.
  ASSERT_EQ(r3d::ClumpAddVertices(bulk, xyz, count), int(kBase));
  size_t skipped = 0;
  ASSERT_TRUE(r3d::ClumpAddPolygons(bulk, sizes, sizeof sizes / sizeof sizes[0], indices, kBase, 0.25f, 0.5f,
                                    1, 9 << 10, &skipped));
  EXPECT_EQ(refused, 2u);
  EXPECT_EQ(skipped, refused);
  EXPECT_EQ(r3d::ClumpPolygonCount(bulk), r3d::ClumpPolygonCount(one));
  EXPECT_EQ(r3d::ClumpVertexCount(bulk), r3d::ClumpVertexCount(one));
  // The clump is handed to a scene that is destroyed at the end, so it cannot be used after this
  // call. The bytes are copied out before the stream that holds them is closed.
  auto written = [](r3d::Clump* c, long* triangles) {
    r3d::Scene* scene = r3d::SceneCreate();
    r3d::SceneAddClump(scene, c);
    *triangles = r3d::SceneTriangleCount(scene);
    r3d::Stream* out = r3d::StreamOpenMemoryWrite();
    EXPECT_TRUE(r3d::StreamWriteScene(out, scene));
    size_t size = 0;
    const uint8_t* bytes = r3d::StreamWrittenBytes(out, &size);
    std::vector<uint8_t> copy(bytes, bytes + size);
    r3d::StreamClose(out);
    r3d::SceneDestroy(scene);
    return copy;
  };
  long trianglesOne = 0, trianglesBulk = 0;
  std::vector<uint8_t> bytesOne = written(one, &trianglesOne);
  EXPECT_EQ(written(bulk, &trianglesBulk), bytesOne);
  EXPECT_EQ(trianglesBulk, trianglesOne);
  // A polygon of n vertices counts as n - 2 triangles: the triangle 1, the two quads 2 each, the
  // pentagon 3, the hexagon 4 and the last triangle 1, 13 in all.
  EXPECT_EQ(trianglesOne, 1 + 2 + 2 + 3 + 4 + 1);

  // A coordinate that is not finite refuses the whole batch.
  r3d::Clump* c = r3d::ClumpCreate();
  // The first vertex is valid and the second has the NaN. The count of 0 afterwards shows that the
  // valid one was not kept either.
  const float bad[] = {0, 0, 0, 1, NAN, 0};
  EXPECT_EQ(r3d::ClumpAddVertices(c, bad, 2), -1);
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_BAD_ARGUMENT);
  EXPECT_EQ(r3d::ClumpVertexCount(c), 0);
  // An empty batch is not an error: it returns the index the next vertex would get, here 0, and
  // not -1.
  EXPECT_EQ(r3d::ClumpAddVertices(c, xyz, 0), 0);
  r3d::ClumpDestroy(c);
}

TEST(Polygon, RefusesBadIndicesAndKeepsTagsAndOpacity) {
  LibraryScope lib;
  r3d::Clump* c = r3d::ClumpCreate();
  // The two bits of i give the corners of a unit square in the XZ plane. The outline therefore
  // runs 0, 1, 3, 2; in plain number order it would cross itself.
  for (int i = 0; i < 4; ++i) r3d::ClumpAddVertex(c, {float(i & 1), 0, float(i >> 1)});
  const int bad[3] = {0, 1, 4}, neg[3] = {0, -1, 2}, two[2] = {0, 1}, quad[4] = {0, 1, 3, 2};
  EXPECT_EQ(r3d::ClumpAddPolygon(c, bad, 3, 1, 1, 1, 0), -1);
  EXPECT_EQ(r3d::ClumpAddPolygon(c, neg, 3, 1, 1, 1, 0), -1);
  EXPECT_EQ(r3d::ClumpAddPolygon(c, two, 2, 1, 1, 1, 0), -1);
  // The polygon gets index 0, so the three refused calls before it took up no slot.
  EXPECT_EQ(r3d::ClumpAddPolygon(c, quad, 4, 1, 0.5f, 0, 40 << 10), 0);
  EXPECT_EQ(r3d::ClumpPolygonCount(c), 1);
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, long) -> r3d::Polygon* {
        EXPECT_EQ(r3d::PolygonGetTag(p), 40 << 10);
        EXPECT_EQ(r3d::PolygonGetOpacity(p), 1.0f);
        r3d::PolygonSetOpacity(p, 0.5f);
        EXPECT_EQ(r3d::PolygonGetOpacity(p), 0.5f);
        r3d::PolygonSetTag(p, 7);
        return p;
      },
      0L);
  // A second walk reads back the tag set in the first, which shows that callbacks receive the
  // stored polygon and not a copy.
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, void*) -> r3d::Polygon* {
        EXPECT_EQ(r3d::PolygonGetTag(p), 7);
        return p;
      },
      nullptr);
  r3d::ClumpDestroy(c);
}

TEST(Light, NameTypeStateAndDestroy) {
  LibraryScope lib;
  r3d::Scene* s = r3d::SceneCreate();
  r3d::Light* a = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::Light* b = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  EXPECT_EQ(r3d::LightCreate(9), nullptr);
  r3d::SceneAddLight(s, a);
  r3d::SceneAddLight(s, b);
  EXPECT_EQ(r3d::LightGetName(a), nullptr);
  char name[] = "FLASH";
  r3d::LightSetName(a, name);
  name[0] = 'X';  // the light keeps its own copy
  EXPECT_STREQ(r3d::LightGetName(a), "FLASH");
  EXPECT_EQ(r3d::LightGetType(b), r3d::LIGHT_AMBIENT);
  EXPECT_EQ(r3d::LightGetState(a), r3d::LIGHT_ON);
  r3d::LightSetState(a, r3d::LIGHT_OFF);
  EXPECT_EQ(r3d::LightGetState(a), r3d::LIGHT_OFF);
  // A state that is neither on nor off is ignored, so the light stays off as set before.
  r3d::LightSetState(a, 5);
  EXPECT_EQ(r3d::LightGetState(a), r3d::LIGHT_OFF);
  // Destroying a light also takes it out of its scene. The walk below then meets just the ambient
  // one, and destroying the scene does not touch this light again.
  r3d::LightDestroy(a);
  static int count;
  count = 0;
  r3d::SceneForAllLights(
      s,
      [](r3d::Light* l, void*) -> r3d::Light* {
        ++count;
        return l;
      },
      nullptr);
  EXPECT_EQ(count, 1);
  r3d::SceneDestroy(s);
}

}  // namespace

namespace {

TEST(Scene, RenderNeedsACameraBeingUpdated) {
  LibraryScope lib;
  r3d::Scene* s = r3d::SceneCreate();
  r3d::Camera* c = r3d::CameraCreate(8, 8);
  // SceneRender takes no camera argument. It draws into the camera whose update is open, so it
  // fails before CameraBeginUpdate and again after CameraEndUpdate.
  EXPECT_FALSE(r3d::SceneRender(s));
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_GENERAL);
  ASSERT_TRUE(r3d::CameraBeginUpdate(c));
  EXPECT_TRUE(r3d::SceneRender(s));
  r3d::CameraEndUpdate(c);
  EXPECT_FALSE(r3d::SceneRender(s));
  // A camera destroyed while being updated is forgotten, not drawn into.
  r3d::CameraBeginUpdate(c);
  r3d::CameraDestroy(c);
  EXPECT_FALSE(r3d::SceneRender(s));
  r3d::SceneDestroy(s);
}

}  // namespace
