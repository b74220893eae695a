// The 3D library's object records, shared by its source files: library
// state, matrices, images, cameras, clumps with compact polygon records,
// lights, scenes and streams. Nothing outside platform/render3d includes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/render3d/bulk_array.h"
#include "platform/render3d/render3d.h"

namespace r3d {

// The largest side of a camera image or viewport, in pixels. The rasterizer
// keeps pixel bounds in int16_t on the strength of it (render.cpp).
constexpr int kMaxImageSide = 16384;

struct Matrix {
  float m[4][4];
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

struct Camera {
  Image image;  // grows to hold the viewport
  int vpX = 0, vpY = 0, vpW = 0, vpH = 0;
  Vec3 right{1, 0, 0}, up{0, 0, 1}, at{0, 1, 0}, pos{0, 0, 0};
  float windowW = 0.5f, windowH = 0.5f;
  float offsetX = 0, offsetY = 0;
  float nearClip = 0.1f, farClip = 1000.0f;
  int projection = PROJECTION_PERSPECTIVE;
  float background[3] = {0, 0, 0};
  Image* backdrop = nullptr;
  int backdropSrcX = 0, backdropSrcY = 0;
  int backdropX = 0, backdropY = 0, backdropW = 0, backdropH = 0;
  bool updating = false;
  // Region changed since the last show, in viewport pixels.
  bool damaged = false;
  int damageX0 = 0, damageY0 = 0, damageX1 = 0, damageY1 = 0;
  std::vector<float> depth;  // the frame being drawn: one per image pixel (stride image.width)
  // The depth of the last whole frame (drawn from a clear and not
  // abandoned), at its own viewport size and stride: picking reads it, so a
  // frame that input stopped half way leaves what is on screen pickable.
  std::vector<float> wholeDepth;
  int wholeW = 0, wholeH = 0, wholeStride = 0;
  bool cleared = false;     // this update began with a clear
  bool abandoned = false;   // this update's SceneRender was stopped
  bool depthStale = false;  // depth holds an older frame (the whole one went to wholeDepth)
  // A clear of a large viewport during its update waits for the frame's
  // tiles, which clear themselves as they are drawn (one pass over the
  // memory, not two); anything else that looks at the pixels first makes it.
  bool clearPending = false;
  uint32_t clearColour = 0;  // the pending clear's pixel
  int shading = SHADING_FLAT;
  int samples = 1;  // CameraSetSamples: 1 or 16
};

// One polygon: its vertex indices are indices[first .. first + count) of its
// clump; polygons of more than three vertices keep their triangulation in
// the clump's triangles[triFirst .. triFirst + 3 * (count - 2)).
struct Polygon {
  uint32_t first;
  uint32_t count;
  uint32_t triFirst;
  uint32_t colour;  // 0x00RRGGBB
  int32_t tag;
  float opacity;
};

// A drawn edge of a clump: side corner .. corner + 1 (wrapping) of polygon
// polygon, so the edge's vertices and the polygon whose level shows or
// hides it come from one compact record.
struct EdgeRef {
  uint32_t polygon;
  uint32_t corner;
};

struct Light;
struct Scene;

struct Clump {
  Clump* parent = nullptr;
  Scene* scene = nullptr;
  int tag = 0;
  Matrix transform;  // relative to the parent
  // Large arrays: huge pages, no zero fill on resize (bulk_array.h).
  BulkArray<Vec3> vertices;
  BulkArray<Polygon> polygons;
  BulkArray<uint32_t> indices;
  BulkArray<uint32_t> triangles;  // vertex indices, three per triangle
  // Smooth shading's normal at each polygon corner, parallel to indices,
  // packed by PackNormal (normals.cpp); empty until first asked for, and
  // stale (sizes differ) once polygons are added.
  BulkArray<uint32_t> normals;
  std::vector<Clump*> children;
  // Edges (edges.cpp): vertex pairs given by the importer (B-rep edges),
  // and the edges drawn, computed when a scene first draws edges; they are
  // computed again when polygons or given edges were added since.
  BulkArray<uint32_t> givenEdges;
  BulkArray<EdgeRef> edges;
  bool edgesBuilt = false;
  size_t edgesForPolygons = 0, edgesForGiven = 0;
};

struct Light {
  Scene* scene = nullptr;
  int type = LIGHT_DIRECTIONAL;
  int state = LIGHT_ON;
  float colour[3] = {1, 1, 1};
  Matrix transform;
  char* name = nullptr;
};

struct Scene {
  std::vector<Clump*> clumps;  // top level
  std::vector<Light*> lights;
  bool drawEdges = false;  // SceneSetEdges
};

// Library state.
void SetError(int code);
void ClearError();
bool ResourcesOpen();
extern const Matrix kIdentity;

// Polygon building shared by the builder and the stream reader: triangulates
// polygon p (already appended, indices in place) into clump->triangles.
bool TriangulatePolygon(Clump* clump, Polygon* p);
uint32_t PackColour(float r, float g, float b);
void DestroyClumpTree(Clump* clump);

// Corner normals (normals.cpp): three signed 10-bit components of a unit
// vector in one word, x in the low bits; a zero word is no normal.
uint32_t PackNormal(Vec3 n);
inline Vec3 UnpackNormal(uint32_t p) {
  constexpr float k = 1.0f / 511.0f;
  return Vec3{float(int32_t(p << 22) >> 22) * k, float(int32_t(p << 12) >> 22) * k,
              float(int32_t(p << 2) >> 22) * k};
}
// Whether clump's corner normals are there for its polygons as they are.
inline bool ClumpNormalsCurrent(const Clump* c) { return c->normals.size() == c->indices.size(); }
// Computes the corner normals of every clump of s that lacks current ones.
// Failure: false with ERROR_OUT_OF_MEMORY (the clumps done keep theirs).
bool EnsureSceneNormals(Scene* s);

// Camera helpers for the renderer.
void CameraDamageAll(Camera* camera);
bool CameraEnsureImage(Camera* camera, int width, int height);
// The camera SceneRender draws into (set by begin update, cleared by end).
void SetUpdatingCamera(Camera* camera, bool on);
// Makes camera's pending clear (see Camera::clearPending) now, if it has one.
void CameraFinishClear(Camera* camera);

// Runs fn(0 .. count - 1) on up to threads threads of the render pool (the
// calling thread is one); jobs are skipped once the frame is abandoned.
void RunRenderJobs(int threads, int count, const std::function<void(int)>& fn);
// Draws the edges of the scene over the frame just rasterized into camera
// (edge_draw.cpp), computing the edges of clumps that have none yet.
// Failure: throws std::bad_alloc when memory runs out (SceneRender reports it).
void DrawSceneEdges(Scene* scene, Camera* camera, const Matrix& view);
// Computes the edges of a clump if they are missing or stale (edges.cpp).
// Failure: throws std::bad_alloc; the clump keeps no edges then.
void EnsureClumpEdges(Clump* clump);
// One pass of SceneRender into the updating camera at its current view;
// continuing: a later pass of the same frame, whose render check keeps the
// clock of the first pass. Failure as SceneRender's.
bool RenderPass(Scene* scene, bool continuing);
// SceneRender of a camera with 16 samples (supersample.cpp): the passes
// through RenderPass and their mean. Failure as SceneRender's.
bool RenderSupersampled(Scene* scene, Camera* camera);
// Frees the renderer's buffers kept from frame to frame (sized for the last
// scene drawn); the next frame makes them again. Not while a frame draws.
void ReleaseFrameBuffers();

// Small vector helpers.
inline Vec3 V3(float x, float y, float z) { return Vec3{x, y, z}; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace r3d
