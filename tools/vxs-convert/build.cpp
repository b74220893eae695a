// Scene building and file writing for vxs-convert, over the 3D library.
#include "tools/vxs-convert/build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/render3d/render3d.h"

namespace {

struct BuildState {
  const Model *model;
  const LevelAssignment *levels;
  WriteSummary *summary;
  Progress *progress;
  long polygonsTotal;
  long polygonsDone;
  int nextTag;
  std::vector<int> corners;  // scratch index list
  bool failed;
  const char *failure;
};

r3d::Clump *BuildClump(BuildState *s, int n, int parentTag) {
  const ModelNode &node = s->model->nodes[n];
  r3d::Clump *clump = r3d::ClumpCreate();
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
  r3d::Matrix *m = r3d::MatrixCreate();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r3d::MatrixSetElement(m, i, j, (float)node.transform[i][j]);
  r3d::ClumpSetTransform(clump, m);
  r3d::MatrixDestroy(m);

  for (size_t k = 0; k < node.meshes.size() && !s->failed; k++) {
    const ModelMesh &mesh = s->model->meshes[node.meshes[k]];
    int level = s->levels->levels[n][k];
    int polygonTag = LevelTag(level);
    int base = r3d::ClumpVertexCount(clump);
    size_t count = mesh.positions.size() / 3;
    for (size_t v = 0; v < count; v++) {
      const float *p = &mesh.positions[v * 3];
      if (r3d::ClumpAddVertex(clump, r3d::Vec3{p[0], p[1], p[2]}) < 0) {
        s->failed = true;
        s->failure = r3d::LastError() == r3d::ERROR_OUT_OF_MEMORY ? "not enough memory for the scene"
                                                                 : "the 3D library refused a vertex";
        break;
      }
    }
    s->summary->vertices += (long)count;
    size_t at = 0;
    for (size_t f = 0; f < mesh.faceSizes.size() && !s->failed; f++) {
      uint32_t size = mesh.faceSizes[f];
      s->corners.resize(size);
      for (uint32_t c = 0; c < size; c++) s->corners[c] = base + (int)mesh.indices[at + c];
      at += size;
      if (r3d::ClumpAddPolygon(clump, s->corners.data(), (int)size, mesh.colour[0], mesh.colour[1], mesh.colour[2],
                               polygonTag) < 0) {
        if (r3d::LastError() == r3d::ERROR_OUT_OF_MEMORY) {
          s->failed = true;
          s->failure = "not enough memory for the scene";
        }
        s->summary->polygonsSkipped++;
      } else {
        s->summary->polygons++;
        s->summary->levelPolygons[level]++;
      }
      if ((++s->polygonsDone & 0xFFFF) == 0) ProgressShow(s->progress, "building", (double)s->polygonsDone / s->polygonsTotal);
    }
  }
  s->summary->clumpNotes[note].polygons = s->summary->polygons - polygonsBefore;
  for (int c : node.children) {
    if (s->failed) break;
    r3d::Clump *child = BuildClump(s, c, tag);
    if (child) r3d::ClumpAddChild(clump, child);
  }
  return clump;
}

// A light's or camera's frame as a matrix: rows right, up, look-at, position.
r3d::Matrix *FrameMatrix(const FramedView &v) {
  const float *a = v.lookAt, *u = v.lookUp;
  float r[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
  const float *rows[4] = {r, u, a, v.position};
  r3d::Matrix *m = r3d::MatrixCreate();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++) r3d::MatrixSetElement(m, i, j, rows[i][j]);
  return m;
}

r3d::Camera *MakeCamera(const FramedView &v) {
  r3d::Camera *camera = r3d::CameraCreate(400, 420);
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

bool WriteSavedView(r3d::Stream *stream, const SavedViewOut &sv) {
  const FramedView &v = sv.view;
  float reals[15] = {v.lookAt[0],     v.lookAt[1],     v.lookAt[2],     v.lookUp[0],    v.lookUp[1],
                     v.lookUp[2],     v.viewWindow[0], v.viewWindow[1], v.viewOffset[0], v.viewOffset[1],
                     v.nearClip,      v.farClip,       v.position[0],   v.position[1],  v.position[2]};
  int32_t words[4] = {0, v.perspective ? 1 : 0, 0, 0};
  return r3d::StreamBeginChunk(stream, r3d::CHUNK_VIEW) && r3d::StreamWriteString(stream, sv.name.c_str()) &&
         r3d::StreamWriteString(stream, sv.description.c_str()) && r3d::StreamWriteReals(stream, reals, 15) &&
         r3d::StreamWriteInts(stream, words, 4) && r3d::StreamEndChunk(stream);
}

std::string LibraryError(const char *what) {
  return std::string(what) + " (3D library error " + std::to_string(r3d::LastError()) + ")";
}

}  // namespace

void MakePalette(unsigned char e[1024]) {
  std::memset(e, 0, 1024);
  // a grey ramp everywhere, then the 6 x 6 x 6 colour cube in the settable
  // entries 10 to 225 and finer greys up to 245
  for (int i = 0; i < 256; i++) e[i * 4] = e[i * 4 + 1] = e[i * 4 + 2] = (unsigned char)i;
  for (int i = 0; i < 216; i++) {
    unsigned char *p = &e[(10 + i) * 4];
    p[0] = (unsigned char)(51 * (i / 36));
    p[1] = (unsigned char)(51 * ((i / 6) % 6));
    p[2] = (unsigned char)(51 * (i % 6));
  }
  for (int i = 0; i < 20; i++) {
    unsigned char g = (unsigned char)(12 + i * 12);
    e[(226 + i) * 4] = e[(226 + i) * 4 + 1] = e[(226 + i) * 4 + 2] = g;
  }
}

std::vector<SavedViewOut> FrameRequestedViews(const ConvertOptions &options, const std::vector<float> &worldPoints,
                                              std::vector<std::string> *warnings) {
  std::vector<ViewRequest> wanted;
  if (options.standardViews)
    for (int i = 0; i < StandardViewCount(); i++) wanted.push_back(StandardView(i));
  wanted.insert(wanted.end(), options.views.begin(), options.views.end());
  if (wanted.size() > 15) {
    warnings->push_back(std::to_string(wanted.size()) + " views asked for; the viewer keeps 15, so only the first 15 are saved");
    wanted.resize(15);
  }
  std::vector<SavedViewOut> out;
  for (const ViewRequest &w : wanted) {
    SavedViewOut sv;
    sv.name = w.name;
    sv.description = w.description;
    FrameView(w, worldPoints, &sv.view);
    out.push_back(sv);
  }
  return out;
}

r3d::Scene *BuildScene(const Model &model, const LevelAssignment &levels, const FramedView &camera,
                       WriteSummary *summary, Progress *progress, std::string *error) {
  r3d::Scene *scene = r3d::SceneCreate();
  if (!scene) {
    *error = LibraryError("cannot create a scene");
    return nullptr;
  }
  BuildState s{&model, &levels, summary, progress, (long)ModelPolygonCount(model), 0, 1, {}, false, ""};
  if (s.polygonsTotal == 0) s.polygonsTotal = 1;
  for (int r : model.roots) {
    r3d::Clump *clump = BuildClump(&s, r, 0);
    if (clump) r3d::SceneAddClump(scene, clump);
    if (s.failed) break;
  }
  ProgressEnd(progress);
  if (s.failed) {
    r3d::SceneDestroy(scene);
    *error = LibraryError(s.failure);
    return nullptr;
  }
  if (summary->polygonsSkipped)
    summary->warnings.push_back(std::to_string(summary->polygonsSkipped) +
                                " polygons were left out (degenerate or more vertices than a polygon may have)");
  // The headlight (type 1) shines along the camera's look-at; the viewer
  // takes it over and keeps it with the camera.
  r3d::Light *head = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::Light *ambient = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  if (!head || !ambient) {
    if (head) r3d::LightDestroy(head);
    if (ambient) r3d::LightDestroy(ambient);
    r3d::SceneDestroy(scene);
    *error = LibraryError("cannot create the lights");
    return nullptr;
  }
  r3d::LightSetName(head, "headlight");
  r3d::LightSetColour(head, 0.75f, 0.75f, 0.75f);
  r3d::Matrix *frame = FrameMatrix(camera);
  r3d::LightSetTransform(head, frame);
  r3d::MatrixDestroy(frame);
  r3d::SceneAddLight(scene, head);
  r3d::LightSetName(ambient, "ambient");
  r3d::LightSetColour(ambient, 0.3f, 0.3f, 0.3f);
  r3d::SceneAddLight(scene, ambient);
  return scene;
}

bool WriteSceneFile(const std::string &path, const ConvertOptions &options, const Model &model,
                    const LevelAssignment &levels, const FramedView &cameraView, const std::vector<SavedViewOut> &views,
                    WriteSummary *summary, Progress *progress, std::string *error) {
  if (!r3d::LibraryOpen("MSWindows")) {
    *error = LibraryError("cannot open the 3D library");
    return false;
  }
  bool ok = false;
  r3d::Scene *scene = nullptr;
  r3d::Camera *camera = nullptr;
  // The temporary file is made new with a name no one else can have
  // chosen, and given the permissions a new file would have.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    r3d::LibraryClose();
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  if (!r3d::SceneResourcesOpen()) {
    *error = LibraryError("cannot open the scene resources");
    std::remove(temp.c_str());
    r3d::LibraryClose();
    return false;
  }
  scene = BuildScene(model, levels, cameraView, summary, progress, error);
  if (scene) {
    camera = MakeCamera(cameraView);
    if (!camera) *error = LibraryError("cannot create the camera");
  }
  if (scene && camera) {
    r3d::Stream *stream = r3d::StreamOpenWrite(temp.c_str());
    if (!stream) {
      *error = "cannot create " + temp + ": " + std::strerror(errno);
    } else {
      unsigned char palette[1024];
      MakePalette(palette);
      std::string depth = std::to_string(options.pixelDepth);
      const char *texts[] = {options.title.c_str(), "2", options.comment.c_str(), depth.c_str(),
                             options.deviceDependent ? "DEVICEDEPENDENT" : "ANYDEPTH", options.reference.c_str(),
                             "ENDREFSECTION"};
      bool w = true;
      for (const char *t : texts) w = w && r3d::StreamWriteString(stream, t);
      w = w && r3d::StreamWriteCamera(stream, camera) && r3d::StreamWritePalette(stream, palette);
      ProgressShow(progress, "writing", 0);
      w = w && r3d::StreamWriteScene(stream, scene);
      for (const SavedViewOut &v : views) w = w && WriteSavedView(stream, v);
      ProgressEnd(progress);
      bool closed = r3d::StreamClose(stream);
      if (!w || !closed) {
        *error = LibraryError(("cannot write " + path).c_str());
      } else if (std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
      } else {
        ok = true;
        summary->views = (int)views.size();
        if (FILE *f = std::fopen(path.c_str(), "rb")) {
          std::fseek(f, 0, SEEK_END);
          summary->fileBytes = std::ftell(f);
          std::fclose(f);
        }
      }
    }
  }
  if (!ok) std::remove(temp.c_str());
  if (camera) r3d::CameraDestroy(camera);
  if (scene) r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
  return ok;
}
