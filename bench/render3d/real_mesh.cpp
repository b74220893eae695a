// Loading the benchmarks' real meshes (see real_mesh.h).
#include "bench/render3d/real_mesh.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bench/render3d/corner_normals.h"
#include "platform/import/import.h"
#include "platform/import/levels.h"
#include "platform/import/scene_build.h"
#include "platform/render3d/render3d.h"

namespace {

// One entry of the table below. When gzipped is set, Load unpacks the file into a temporary
// directory and imports that copy, not path itself.
struct Source {
  const char* name;
  const char* path;
  bool gzipped;
};

// Load, TheRealMesh and TheRealMeshSmooth share the index into this table, so the order of the
// rows decides which mesh a number means.
const Source kSources[kRealMeshCount] = {
    {"bunny", "/usr/share/glmark2/models/bunny.obj", false},
    {"motorBike", "/usr/share/doc/openfoam-examples/examples/resources/geometry/motorBike.obj.gz", true},
    {"head", "/usr/share/opencascade/data/stl/head.stl", false},
    {"engine", "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", false},
};

// The viewer's opening view of an imported file.
ViewRequest Isometric() {
  ViewRequest v;
  // at is (1, 1, -1) / sqrt 3 and up is (1, 1, 2) / sqrt 6. Both have unit length and their dot
  // product is 0, so a change to one needs a matching change to the other.
  const double at[3] = {0.5773502692, 0.5773502692, -0.5773502692};
  const double up[3] = {0.4082482904, 0.4082482904, 0.8164965809};
  memcpy(v.lookAt, at, sizeof at);
  memcpy(v.lookUp, up, sizeof up);
  return v;
}

// Appends the meshes of node n and its children with their world transform
// (row vectors: p * local * parent), polygons cut as fans; colours packed
// as the library packs them.
void AddNode(const Model& model, int n, const double parent[4][4], BenchMesh* out) {
  const ModelNode& node = model.nodes[size_t(n)];
  double world[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The node's own transform goes on the left, as row vectors need. The product is then the
      // parent matrix for the children.
      double s = 0;
      for (int k = 0; k < 4; ++k) s += node.transform[i][k] * parent[k][j];
      world[i][j] = s;
    }
  for (int m : node.meshes) {
    const ModelMesh& mesh = model.meshes[size_t(m)];
    // Taken before this mesh's vertices are appended, since its indices count from 0. With 100
    // vertices already in out, index 5 becomes 105.
    uint32_t base = uint32_t(out->xyz.size() / 3);
    for (size_t v = 0; v + 2 < mesh.positions.size(); v += 3) {
      const float* p = &mesh.positions[v];
      for (int j = 0; j < 3; ++j)
        out->xyz.push_back(float(p[0] * world[0][j] + p[1] * world[1][j] + p[2] * world[2][j] + world[3][j]));
    }
    // Clamped before scaling so that no channel spills into its neighbour when shifted; 0.5 gives
    // 127.5, which rounds to 128.
    auto byte = [](float c) { return uint32_t(std::lround(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255.0f)); };
    uint32_t colour = byte(mesh.colour[0]) << 16 | byte(mesh.colour[1]) << 8 | byte(mesh.colour[2]);
    size_t at = 0;
    for (uint32_t size : mesh.faceSizes) {
      // A face of 5 corners gives (0,1,2), (0,2,3) and (0,3,4). One with fewer than 3 gives
      // nothing, but at still moves past its corners.
      for (uint32_t k = 1; k + 1 < size; ++k) {
        out->indices.insert(out->indices.end(), {base + mesh.indices[at], base + mesh.indices[at + k],
                                                 base + mesh.indices[at + k + 1]});
        // One colour per triangle, not per face, because the peer looks colours up by triangle
        // number.
        out->colours.push_back(colour);
      }
      at += size;
    }
  }
  for (int c : node.children) AddNode(model, c, world, out);
}

// Adds a light to the mesh's sums, which Load sets to zero first. Only red is read, so the sums
// stand for the brightness of grey lights; other light types are passed over.
r3d::Light* TakeLight(r3d::Light* light, void* arg) {
  BenchMesh* mesh = static_cast<BenchMesh*>(arg);
  float red, green, blue;
  r3d::LightGetColour(light, &red, &green, &blue);
  if (r3d::LightGetType(light) == r3d::LIGHT_AMBIENT)
    mesh->ambient += red;
  else if (r3d::LightGetType(light) == r3d::LIGHT_DIRECTIONAL)
    mesh->headlight += red;
  return light;
}

// Works in stages and returns at the first failure, before any geometry has been added to r->mesh.
void Load(int which, RealMesh* r) {
  const Source& src = kSources[which];
  r->name = src.name;
  struct stat st;
  if (stat(src.path, &st) != 0) {
    r->error = std::string(src.path) + " is missing (scripts/install-deps.sh installs it)";
    return;
  }
  std::string path = src.path;
  std::string temporary;
  if (src.gzipped) {
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char dir[] = "/tmp/vx-real-mesh-XXXXXX";
    if (!mkdtemp(dir)) {
      r->error = "cannot make a temporary directory";
      return;
    }
    temporary = std::string(dir) + "/" + src.name + ".obj";
    std::string cmd = std::string("gzip -dc '") + src.path + "' > '" + temporary + "'";
    if (std::system(cmd.c_str()) != 0) {
      r->error = "cannot unpack " + path;
      return;
    }
    path = temporary;
  }
  Model model;
  LevelAssignment levels;
  bool ok = ImportModelInProcess(path, ImportOptions(), &model, &r->error) &&
            AssignLevels(model, LevelOptions(), &levels, &r->error);
  // Done whether or not the import succeeded, as the model is in memory by now. The file goes
  // first because rmdir removes only an empty directory.
  if (!temporary.empty()) {
    unlink(temporary.c_str());
    rmdir(temporary.substr(0, temporary.rfind('/')).c_str());
  }
  if (!ok) return;
  FramedView view;
  // Framed for the same size as the camera below, so both agree on the aspect ratio.
  FrameViewForViewport(Isometric(), ModelWorldPoints(model), kBenchWidth, kBenchHeight, &view);
  WriteSummary summary;
  r->scene = BuildScene(model, levels, view, &summary, nullptr, nullptr, &r->error);
  if (!r->scene) return;
  r->camera = MakeFramedCamera(view, kBenchWidth, kBenchHeight);
  const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int root : model.roots) AddNode(model, root, identity, &r->mesh);
  // The peer's camera is read back from the library's, as it was set.
  BenchView& v = r->mesh.view;
  r3d::Vec3 right, up, at, pos;
  r3d::CameraGetLookRight(r->camera, &right);
  r3d::CameraGetLookUp(r->camera, &up);
  r3d::CameraGetLookAt(r->camera, &at);
  r3d::CameraGetPosition(r->camera, &pos);
  const r3d::Vec3* from[4] = {&right, &up, &at, &pos};
  float* to[4] = {v.right, v.up, v.at, v.pos};
  for (int i = 0; i < 4; ++i) {
    to[i][0] = from[i]->x;
    to[i][1] = from[i]->y;
    to[i][2] = from[i]->z;
  }
  v.perspective = r3d::CameraGetProjection(r->camera) == r3d::PROJECTION_PERSPECTIVE;
  r3d::CameraGetViewWindow(r->camera, &v.windowW, &v.windowH);
  r3d::CameraGetViewOffset(r->camera, &v.offsetX, &v.offsetY);
  v.nearClip = r3d::CameraGetNearClip(r->camera);
  v.farClip = r3d::CameraGetFarClip(r->camera);
  // The scene's lights: an ambient one and the headlight, which shines
  // along the camera's look-at (BuildScene gives it the camera's frame).
  r->mesh.ambient = r->mesh.headlight = 0;
  r3d::SceneForAllLights(r->scene, &TakeLight, &r->mesh);
}

}  // namespace

// Loads a mesh on first use and keeps it for the life of the process. The flag is set before
// loading, so a failed load is not tried again and its error stays in the result. which must be
// from 0 to kRealMeshCount - 1.
RealMesh& TheRealMesh(int which) {
  static RealMesh meshes[kRealMeshCount];
  static bool loaded[kRealMeshCount] = {};
  if (!loaded[which]) {
    loaded[which] = true;
    Load(which, &meshes[which]);
  }
  return meshes[which];
}

// Works on a copy so that the mesh from TheRealMesh gains no normals: the llvmpipe peer picks its
// smooth shaders whenever normals are present.
const BenchMesh& TheRealMeshSmooth(int which) {
  static BenchMesh meshes[kRealMeshCount];
  if (meshes[which].normals.empty()) {
    meshes[which] = TheRealMesh(which).mesh;
    meshes[which].normals = CornerNormals(meshes[which]);
  }
  return meshes[which];
}
