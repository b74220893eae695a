// Building the 3D library's scene from a Model: the node hierarchy as
// clumps tagged 1, 2, ... depth first, polygons with their colour and level
// (bits 10 and up of the tag), a headlight that follows the camera and an
// ambient light. vxs-convert writes the result to a file; the viewer shows
// it directly.
#include "platform/import/scene_build.h"

#include <algorithm>
#include <string>

#include "platform/render3d/render3d.h"

namespace {

std::string LibraryError(const char* what) {
  return std::string(what) + " (3D library error " + std::to_string(r3d::LastError()) + ")";
}

struct BuildState {
  const Model* model;
  const LevelAssignment* levels;
  WriteSummary* summary;
  void (*progress)(void*, double);
  void* progressContext;
  long polygonsTotal;
  long polygonsDone;
  int nextTag;
  bool failed;
  const char* failure;
};

r3d::Clump* BuildClump(BuildState* s, int n, int parentTag) {
  const ModelNode& node = s->model->nodes[n];
  r3d::Clump* clump = r3d::ClumpCreate();
  if (!clump) {
    s->failed = true;
    s->failure = "not enough memory for the scene";
    return nullptr;
  }
  int tag = s->nextTag++;
  r3d::ClumpSetTag(clump, tag);
  s->summary->clumps++;
  size_t note = s->summary->clumpNotes.size();
  s->summary->clumpNotes.push_back({tag, parentTag, node.name, 0});
  long polygonsBefore = s->summary->polygons;
  r3d::Matrix* m = r3d::MatrixCreate();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r3d::MatrixSetElement(m, i, j, (float)node.transform[i][j]);
  r3d::ClumpSetTransform(clump, m);
  r3d::MatrixDestroy(m);

  for (size_t k = 0; k < node.meshes.size() && !s->failed; k++) {
    const ModelMesh& mesh = s->model->meshes[node.meshes[k]];
    int level = s->levels->levels[n][k];
    int polygonTag = LevelTag(level);
    // The mesh's arrays go into the clump's as they are, a run of polygons
    // at a time: as many as are left to the next progress report, which
    // comes every 65536 polygons of the model.
    size_t count = mesh.positions.size() / 3;
    int base = r3d::ClumpAddVertices(clump, mesh.positions.data(), count);
    if (base < 0) {
      s->failed = true;
      s->failure = r3d::LastError() == r3d::ERROR_OUT_OF_MEMORY ? "not enough memory for the scene"
                                                                : "the 3D library refused a vertex";
    }
    s->summary->vertices += (long)count;
    size_t at = 0;
    const size_t faces = mesh.faceSizes.size();
    for (size_t f = 0; f < faces && !s->failed;) {
      size_t run = std::min(faces - f, size_t(0x10000 - (s->polygonsDone & 0xFFFF)));
      size_t skipped = 0;
      if (!r3d::ClumpAddPolygons(clump, mesh.faceSizes.data() + f, run, mesh.indices.data() + at,
                                 uint32_t(base), mesh.colour[0], mesh.colour[1], mesh.colour[2], polygonTag,
                                 &skipped)) {
        s->failed = true;
        s->failure = "not enough memory for the scene";
        break;
      }
      for (size_t i = f; i < f + run; i++) at += mesh.faceSizes[i];
      f += run;
      s->summary->polygonsSkipped += (long)skipped;
      s->summary->polygons += (long)(run - skipped);
      s->summary->levelPolygons[level] += int(run - skipped);
      s->polygonsDone += (long)run;
      if ((s->polygonsDone & 0xFFFF) == 0 && s->progress)
        s->progress(s->progressContext, (double)s->polygonsDone / s->polygonsTotal);
    }
    // CAD parts bring their B-rep edges, drawn instead of the mesh's feature edges.
    for (size_t e = 0; e + 1 < mesh.edges.size() && !s->failed; e += 2) {
      if (!r3d::ClumpAddEdge(clump, base + (int)mesh.edges[e], base + (int)mesh.edges[e + 1]) &&
          r3d::LastError() == r3d::ERROR_OUT_OF_MEMORY) {
        s->failed = true;
        s->failure = "not enough memory for the scene";
      }
    }
  }
  s->summary->clumpNotes[note].polygons = s->summary->polygons - polygonsBefore;
  for (int c : node.children) {
    if (s->failed) break;
    r3d::Clump* child = BuildClump(s, c, tag);
    if (child) r3d::ClumpAddChild(clump, child);
  }
  return clump;
}

}  // namespace

r3d::Matrix* FrameMatrix(const FramedView& v) {
  const float *a = v.lookAt, *u = v.lookUp;
  float r[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
  const float* rows[4] = {r, u, a, v.position};
  r3d::Matrix* m = r3d::MatrixCreate();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++) r3d::MatrixSetElement(m, i, j, rows[i][j]);
  return m;
}

r3d::Camera* MakeFramedCamera(const FramedView& v, int width, int height) {
  r3d::Camera* camera = r3d::CameraCreate(width, height);
  if (!camera) return nullptr;
  r3d::CameraSetProjection(camera, v.perspective ? r3d::PROJECTION_PERSPECTIVE : r3d::PROJECTION_PARALLEL);
  r3d::CameraSetLookAt(camera, r3d::Vec3{v.lookAt[0], v.lookAt[1], v.lookAt[2]});
  r3d::CameraSetLookUp(camera, r3d::Vec3{v.lookUp[0], v.lookUp[1], v.lookUp[2]});
  r3d::CameraSetPosition(camera, r3d::Vec3{v.position[0], v.position[1], v.position[2]});
  r3d::CameraSetViewWindow(camera, v.viewWindow[0], v.viewWindow[1]);
  r3d::CameraSetViewOffset(camera, v.viewOffset[0], v.viewOffset[1]);
  // far before near, so that a near beyond the old far is never refused
  r3d::CameraSetFarClip(camera, v.farClip);
  r3d::CameraSetNearClip(camera, v.nearClip);
  r3d::CameraSetBackground(camera, 0, 0, 0);
  return camera;
}

r3d::Scene* BuildScene(const Model& model, const LevelAssignment& levels, const FramedView& camera,
                       WriteSummary* summary, void (*progress)(void*, double), void* progressContext,
                       std::string* error) {
  r3d::Scene* scene = r3d::SceneCreate();
  if (!scene) {
    *error = LibraryError("cannot create a scene");
    return nullptr;
  }
  BuildState s{&model, &levels, summary, progress, progressContext, (long)ModelPolygonCount(model),
               0,      1,       false,   ""};
  if (s.polygonsTotal == 0) s.polygonsTotal = 1;
  for (int r : model.roots) {
    r3d::Clump* clump = BuildClump(&s, r, 0);
    if (clump) r3d::SceneAddClump(scene, clump);
    if (s.failed) break;
  }
  if (s.failed) {
    r3d::SceneDestroy(scene);
    *error = LibraryError(s.failure);
    return nullptr;
  }
  if (summary->polygonsSkipped)
    summary->warnings.push_back(
        std::to_string(summary->polygonsSkipped) +
        " polygons were left out (degenerate or more vertices than a polygon may have)");
  // The headlight (type 1) shines along the camera's look-at; the viewer
  // takes it over and keeps it with the camera.
  r3d::Light* head = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::Light* ambient = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  if (!head || !ambient) {
    if (head) r3d::LightDestroy(head);
    if (ambient) r3d::LightDestroy(ambient);
    r3d::SceneDestroy(scene);
    *error = LibraryError("cannot create the lights");
    return nullptr;
  }
  r3d::LightSetName(head, "headlight");
  r3d::LightSetColour(head, 0.75f, 0.75f, 0.75f);
  r3d::Matrix* frame = FrameMatrix(camera);
  r3d::LightSetTransform(head, frame);
  r3d::MatrixDestroy(frame);
  r3d::SceneAddLight(scene, head);
  r3d::LightSetName(ambient, "ambient");
  r3d::LightSetColour(ambient, 0.3f, 0.3f, 0.3f);
  r3d::SceneAddLight(scene, ambient);
  return scene;
}
