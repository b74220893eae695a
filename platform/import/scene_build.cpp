// Building the 3D library's scene from a Model: the node hierarchy as
// clumps tagged 1, 2, ... depth first, polygons with their colour and level
// (bits 10 and up of the tag), a headlight that follows the camera and an
// ambient light. vxs-convert writes the result to a file; the viewer shows
// it directly.
#include "platform/import/scene_build.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/import/helper_threads.h"
#include "platform/render3d/render3d.h"

namespace {

std::string LibraryError(const char* what, int code = r3d::LastError()) {
  return std::string(what) + " (3D library error " + std::to_string(code) + ")";
}

// One clump's own meshes, put into it on whichever thread takes it; what
// became of them is added to the summary afterwards, in the tree's order.
struct ClumpFill {
  r3d::Clump* clump = nullptr;
  int node = 0;
  size_t note = 0;         // its entry in the summary's clump notes
  long vertices = 0;       // added
  long skipped = 0;        // polygons the library refused
  std::vector<long> kept;  // polygons added, per mesh of the node
  const char* failure = nullptr;
  int libraryError = 0;  // the library's error code at the failure
};

struct BuildState {
  const Model* model;
  const LevelAssignment* levels;
  WriteSummary* summary;
  void (*progress)(void*, double);
  void* progressContext;
  long polygonsTotal;
  long polygonsDone;  // by the fills so far, for the progress reports
  int nextTag;
  std::vector<ClumpFill> fills;  // depth first, as tagged
  std::atomic<size_t> nextFill{0};
  const char* failure;  // of the tree itself (a clump that could not be made)
  int libraryError;
};

// The node's clump, tagged depth first, with its transform and children,
// but not yet its meshes (a ClumpFill each). nullptr when the library
// could not make it.
r3d::Clump* BuildClump(BuildState* s, int n, int parentTag) {
  const ModelNode& node = s->model->nodes[n];
  r3d::Clump* clump = r3d::ClumpCreate();
  if (!clump) {
    s->failure = "not enough memory for the scene";
    s->libraryError = r3d::LastError();
    return nullptr;
  }
  int tag = s->nextTag++;
  r3d::ClumpSetTag(clump, tag);
  s->summary->clumps++;
  size_t note = s->summary->clumpNotes.size();
  s->summary->clumpNotes.push_back({tag, parentTag, node.name, 0});
  r3d::Matrix* m = r3d::MatrixCreate();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r3d::MatrixSetElement(m, i, j, (float)node.transform[i][j]);
  r3d::ClumpSetTransform(clump, m);
  r3d::MatrixDestroy(m);
  if (!node.meshes.empty()) {
    s->fills.emplace_back();
    ClumpFill& f = s->fills.back();
    f.clump = clump;
    f.node = n;
    f.note = note;
    f.kept.assign(node.meshes.size(), 0);
  }
  for (int c : node.children) {
    if (s->failure) break;
    r3d::Clump* child = BuildClump(s, c, tag);
    if (child) r3d::ClumpAddChild(clump, child);
  }
  return clump;
}

void Fail(ClumpFill* f, const char* failure) {
  f->failure = failure;
  f->libraryError = r3d::LastError();
}

// Puts the node's meshes into its clump: their arrays as they are, a run of
// polygons at a time. With progress reports (one thread), a run is as many
// polygons as are left to the next report, which comes every 65536 polygons
// of the model; without, a mesh's polygons go in at once.
void FillClump(BuildState* s, ClumpFill* f) {
  const ModelNode& node = s->model->nodes[f->node];
  for (size_t k = 0; k < node.meshes.size() && !f->failure; k++) {
    const ModelMesh& mesh = s->model->meshes[node.meshes[k]];
    int polygonTag = LevelTag(s->levels->levels[f->node][k]);
    size_t count = mesh.positions.size() / 3;
    int base = r3d::ClumpAddVertices(f->clump, mesh.positions.data(), count);
    if (base < 0)
      Fail(f, r3d::LastError() == r3d::ERROR_OUT_OF_MEMORY ? "not enough memory for the scene"
                                                           : "the 3D library refused a vertex");
    f->vertices += (long)count;
    size_t at = 0;
    const size_t faces = mesh.faceSizes.size();
    for (size_t i = 0; i < faces && !f->failure;) {
      size_t run = s->progress ? std::min(faces - i, size_t(0x10000 - (s->polygonsDone & 0xFFFF))) : faces;
      size_t skipped = 0;
      if (!r3d::ClumpAddPolygons(f->clump, mesh.faceSizes.data() + i, run, mesh.indices.data() + at,
                                 uint32_t(base), mesh.colour[0], mesh.colour[1], mesh.colour[2], polygonTag,
                                 &skipped)) {
        Fail(f, "not enough memory for the scene");
        break;
      }
      for (size_t j = i; j < i + run; j++) at += mesh.faceSizes[j];
      i += run;
      f->skipped += (long)skipped;
      f->kept[k] += (long)(run - skipped);
      if (s->progress) {
        s->polygonsDone += (long)run;
        if ((s->polygonsDone & 0xFFFF) == 0)
          s->progress(s->progressContext, (double)s->polygonsDone / s->polygonsTotal);
      }
    }
    // CAD parts bring their B-rep edges, drawn instead of the mesh's feature edges.
    for (size_t e = 0; e + 1 < mesh.edges.size() && !f->failure; e += 2) {
      if (!r3d::ClumpAddEdge(f->clump, base + (int)mesh.edges[e], base + (int)mesh.edges[e + 1]) &&
          r3d::LastError() == r3d::ERROR_OUT_OF_MEMORY)
        Fail(f, "not enough memory for the scene");
    }
  }
}

void FillClumps(BuildState* s) {
  for (size_t i; (i = s->nextFill.fetch_add(1)) < s->fills.size();) FillClump(s, &s->fills[i]);
}

// The fills, in order on this thread when progress is reported; else on
// up to eight threads for a large model (each clump is filled alone, so
// the scene is the same).
void FillAll(BuildState* s) {
  const size_t threads = s->progress ? 1 : ImportThreads(uint64_t(s->polygonsTotal), s->fills.size());
  RunWithHelpers(threads, [s] { FillClumps(s); });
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
  BuildState s;
  s.model = &model;
  s.levels = &levels;
  s.summary = summary;
  s.progress = progress;
  s.progressContext = progressContext;
  s.polygonsTotal = std::max<long>(1, (long)ModelPolygonCount(model));
  s.polygonsDone = 0;
  s.nextTag = 1;
  s.failure = nullptr;
  s.libraryError = 0;
  for (int r : model.roots) {
    r3d::Clump* clump = BuildClump(&s, r, 0);
    if (clump) r3d::SceneAddClump(scene, clump);
    if (s.failure) break;
  }
  if (!s.failure) FillAll(&s);
  // the clumps' counts, in the tree's order, up to the first that failed
  for (ClumpFill& f : s.fills) {
    if (s.failure) break;
    const std::vector<int>& meshLevels = levels.levels[f.node];
    summary->vertices += f.vertices;
    summary->polygonsSkipped += f.skipped;
    for (size_t k = 0; k < f.kept.size(); k++) {
      summary->polygons += f.kept[k];
      summary->levelPolygons[meshLevels[k]] += int(f.kept[k]);
      summary->clumpNotes[f.note].polygons += f.kept[k];
    }
    if (f.failure) {
      s.failure = f.failure;
      s.libraryError = f.libraryError;
    }
  }
  if (s.failure) {
    r3d::SceneDestroy(scene);
    *error = LibraryError(s.failure, s.libraryError);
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
