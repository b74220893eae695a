// Mesh import through assimp: the aiScene is walked once into our Model, so
// nothing after this file knows about assimp. assimp's matrices act on
// column vectors; ours act on row vectors, so each is transposed on the way.
// Runs inside the import worker.
#include "platform/import/readers.h"

#include "platform/import/helper_threads.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

class ReadProgress : public Assimp::ProgressHandler {
 public:
  explicit ReadProgress(const ImportOptions* o) : options(o) {}
  bool Update(float fraction) override {
    if (fraction >= 0 && options->progress) options->progress(options->progressContext, fraction);
    return true;  // never cancel
  }
  const ImportOptions* options;
};

// The average colour of a PNG image in memory, or false when it is not a
// PNG libpng can read.
bool AveragePngColour(const unsigned char* data, size_t size, float out[3]) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (pixels.empty() || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  double sum[3] = {0, 0, 0};
  size_t n = pixels.size() / 3;
  for (size_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) sum[k] += pixels[i * 3 + k];
  for (int k = 0; k < 3; k++) out[k] = float(sum[k] / n / 255.0);
  return n > 0;
}

// A textured material: the texture's average colour (embedded, or a PNG
// file beside the model) stands in for it, since textures are not drawn.
// Gives true when the material has a texture, with *averaged set when its
// colour could be taken.
bool TextureColour(const aiMaterial* mat, const aiScene* scene, const std::string& directory, float out[3],
                   bool* averaged) {
  *averaged = false;
  aiString file;
  if (mat->GetTexture(aiTextureType_DIFFUSE, 0, &file) != AI_SUCCESS &&
      mat->GetTexture(aiTextureType_BASE_COLOR, 0, &file) != AI_SUCCESS)
    return false;
  if (const aiTexture* t = scene->GetEmbeddedTexture(file.C_Str())) {
    if (t->mHeight == 0) {
      *averaged = AveragePngColour(reinterpret_cast<const unsigned char*>(t->pcData), t->mWidth, out);
    } else if (t->mWidth && t->mHeight) {
      double sum[3] = {0, 0, 0};
      size_t n = size_t(t->mWidth) * t->mHeight;
      for (size_t i = 0; i < n; i++)
        sum[0] += t->pcData[i].r, sum[1] += t->pcData[i].g, sum[2] += t->pcData[i].b;
      for (int k = 0; k < 3; k++) out[k] = float(sum[k] / n / 255.0);
      *averaged = true;
    }
    return true;
  }
  std::string path = file.C_Str();
  if (!path.empty() && path[0] != '/') path = directory + "/" + path;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *averaged = AveragePngColour(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  }
  return true;
}

// The up axis the file states: glTF is +Y up by definition; COLLADA says so
// in <up_axis>; other readers leave "UpAxis" in the scene's metadata (0 X,
// 1 Y, 2 Z). 0 when the file states nothing.
char StatedUpAxis(const std::string& path, const aiScene* scene) {
  std::string e = path.substr(path.rfind('.') + 1);
  for (char& c : e) c = char(std::tolower((unsigned char)c));
  if (e == "gltf" || e == "glb") return 'y';
  if (e == "dae") {
    std::ifstream in(path, std::ios::binary);
    std::string head(1 << 16, '\0');
    in.read(head.data(), head.size());
    head.resize(size_t(in.gcount()));
    size_t at = head.find("<up_axis>");
    if (at != std::string::npos) {
      size_t v = head.find_first_not_of(" \t\r\n", at + 9);
      if (v != std::string::npos && head.compare(v, 4, "Y_UP") == 0) return 'y';
      if (v != std::string::npos && head.compare(v, 4, "Z_UP") == 0) return 'z';
    }
    return 0;
  }
  int32_t axis = -1;
  if (scene->mMetaData && scene->mMetaData->Get("UpAxis", axis)) {
    if (axis == 1) return 'y';
    if (axis == 2) return 'z';
  }
  return 0;
}

void MaterialColour(const aiMaterial* mat, ModelMesh* mesh) {
  aiString name;
  if (mat->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) mesh->material = name.C_Str();
  // assimp's stand-in for files without materials (STL, PLY) is white; keep
  // our neutral grey, which shades better.
  if (mesh->material.empty() || mesh->material == AI_DEFAULT_MATERIAL_NAME) return;
  aiColor4D c;
  if (mat->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS || mat->Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS) {
    mesh->colour[0] = c.r;
    mesh->colour[1] = c.g;
    mesh->colour[2] = c.b;
  }
  float opacity = 1.0f;
  if (mat->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity >= 0 && opacity <= 1)
    mesh->opacity = opacity;
  for (float& v : mesh->colour) {
    if (!std::isfinite(v) || v < 0) v = 0;
    if (v > 1) v = 1;
  }
}

// Rotation taking +Y up onto +Z up, for row vectors: (x, y, z) -> (x, -z, y).
const double kYUpToZUp[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
const double kZUpToYUp[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};

void Multiply(const double a[4][4], const double b[4][4], double out[4][4]) {
  double r[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

bool IsIdentity(const aiMatrix4x4& m) { return m.IsIdentity(); }

bool SubtreeHasMeshes(const aiNode* node) {
  if (node->mNumMeshes > 0) return true;
  for (unsigned i = 0; i < node->mNumChildren; i++)
    if (SubtreeHasMeshes(node->mChildren[i])) return true;
  return false;
}

struct Walk {
  const aiScene* scene;
  Model* model;
  std::vector<int> meshMap;  // aiScene mesh index -> Model mesh index, or -1 when it has no polygons
  bool yUp;
};

// outer, when given, is the transform of an unwrapped empty root, applied
// after the node's own.
int AddNode(Walk* w, const aiNode* node, const aiMatrix4x4* outer = nullptr) {
  int index = (int)w->model->nodes.size();
  w->model->nodes.emplace_back();
  ModelNode& n = w->model->nodes.back();
  n.name = node->mName.C_Str();
  aiMatrix4x4 m = node->mTransformation;
  if (outer) m = *outer * m;  // column vectors: the outer transform acts last
  double t[4][4] = {
      {m.a1, m.b1, m.c1, m.d1}, {m.a2, m.b2, m.c2, m.d2}, {m.a3, m.b3, m.c3, m.d3}, {m.a4, m.b4, m.c4, m.d4}};
  if (w->yUp) {  // the same motion seen in the turned frame: R^-1 * T * R
    Multiply(kZUpToYUp, t, t);
    Multiply(t, kYUpToZUp, t);
  }
  std::memcpy(n.transform, t, sizeof t);
  for (unsigned i = 0; i < node->mNumMeshes; i++) {
    unsigned mi = node->mMeshes[i];
    if (mi < w->meshMap.size() && w->meshMap[mi] >= 0)
      w->model->nodes[index].meshes.push_back(w->meshMap[mi]);
  }
  for (unsigned i = 0; i < node->mNumChildren; i++) {
    if (!SubtreeHasMeshes(node->mChildren[i])) continue;
    int child = AddNode(w, node->mChildren[i]);
    w->model->nodes[index].children.push_back(child);
  }
  return index;
}

// Gives false for a mesh without polygons, which is left out. *textured
// is set to the name its textured material goes by in the warning, when
// it has one (also for a mesh that is left out).
bool ConvertMesh(const aiMesh* src, const aiScene* scene, bool yUp, const std::string& directory,
                 std::string* textured, ModelMesh* dst) {
  dst->name = src->mName.C_Str();
  if (src->mMaterialIndex < scene->mNumMaterials) {
    const aiMaterial* mat = scene->mMaterials[src->mMaterialIndex];
    MaterialColour(mat, dst);
    float average[3];
    bool averaged = false;
    if (TextureColour(mat, scene, directory, average, &averaged)) {
      if (averaged) std::memcpy(dst->colour, average, sizeof average);
      *textured = dst->material.empty() ? "(no name)" : dst->material;
    }
  }
  uint64_t polygons = 0, corners = 0;
  for (unsigned f = 0; f < src->mNumFaces; f++) {
    if (src->mFaces[f].mNumIndices >= 3) {
      polygons++;
      corners += src->mFaces[f].mNumIndices;
    }
  }
  if (polygons == 0) return false;
  // Corners at the same position become one vertex (assimp's own joining
  // compares every attribute and costs more than the whole read; only
  // positions matter to a flat-shaded scene). Open addressing on the
  // coordinates' bits; only vertices that polygons use are kept.
  std::vector<uint32_t> remap(src->mNumVertices, UINT32_MAX);
  size_t slots = 16;
  while (slots < (size_t)src->mNumVertices * 2) slots <<= 1;
  std::vector<uint32_t> table(slots, UINT32_MAX);
  dst->positions.reserve((size_t)src->mNumVertices * 3);
  auto joined = [&](unsigned v) -> uint32_t {
    if (remap[v] != UINT32_MAX) return remap[v];
    aiVector3D p = src->mVertices[v];
    float q[3] = {p.x, yUp ? -p.z : p.y, yUp ? p.y : p.z};
    uint32_t bits[3];
    std::memcpy(bits, q, sizeof bits);
    uint64_t h = (bits[0] * 0x9E3779B97F4A7C15ull) ^ (bits[1] * 0xC2B2AE3D27D4EB4Full) ^
                 (bits[2] * 0x165667B19E3779F9ull);
    size_t at = (h ^ (h >> 29)) & (slots - 1);
    for (;; at = (at + 1) & (slots - 1)) {
      uint32_t k = table[at];
      if (k == UINT32_MAX) {
        k = uint32_t(dst->positions.size() / 3);
        table[at] = k;
        dst->positions.insert(dst->positions.end(), q, q + 3);
        return remap[v] = k;
      }
      if (std::memcmp(&dst->positions[(size_t)k * 3], q, sizeof q) == 0) return remap[v] = k;
    }
  };
  dst->faceSizes.reserve(polygons);
  dst->indices.reserve(corners);
  for (unsigned f = 0; f < src->mNumFaces; f++) {
    const aiFace& face = src->mFaces[f];
    if (face.mNumIndices < 3) continue;
    dst->faceSizes.push_back(face.mNumIndices);
    for (unsigned c = 0; c < face.mNumIndices; c++) {
      unsigned v = face.mIndices[c];
      if (v >= src->mNumVertices) return false;  // validation refuses these; never read past the array
      dst->indices.push_back(joined(v));
    }
  }
  return true;
}

// The importer a reader in a process about to exit left to the exit, kept
// reachable so that a leak check does not count it (volatile: the store is
// never read, and must not be dropped).
Assimp::Importer* volatile gLeftForExit = nullptr;

// One mesh's conversion, done on whichever thread takes it.
struct MeshJob {
  ModelMesh mesh;
  std::string textured;  // its textured material's name, or empty
  bool kept = false;     // it has polygons
};

struct Conversion {
  const aiScene* scene;
  bool yUp;
  const std::string* directory;
  std::vector<MeshJob> jobs;    // one per aiScene mesh, in the scene's order
  std::vector<unsigned> order;  // the meshes, largest first, as threads take them
  std::atomic<size_t> next{0};  // the next entry of order to take
  std::mutex failedLock;
  std::exception_ptr failed;  // the first exception a thread met (out of memory)
};

void ConvertJobs(Conversion* c) {
  try {
    for (size_t k; (k = c->next.fetch_add(1)) < c->order.size();) {
      unsigned i = c->order[k];
      MeshJob& job = c->jobs[i];
      job.kept = ConvertMesh(c->scene->mMeshes[i], c->scene, c->yUp, *c->directory, &job.textured, &job.mesh);
    }
  } catch (...) {
    c->next = c->order.size();  // the others stop at their next mesh
    std::lock_guard<std::mutex> hold(c->failedLock);
    if (!c->failed) c->failed = std::current_exception();
  }
}

// Converts every mesh of the scene into c->jobs, on up to threads threads
// (the caller's among them): each mesh is converted alone, so the result
// is the same for any number of threads. Rethrows, on the calling thread,
// what a conversion threw (std::bad_alloc).
void ConvertAll(Conversion* c, int threads) {
  const aiScene* scene = c->scene;
  c->jobs.resize(scene->mNumMeshes);
  c->order.resize(scene->mNumMeshes);
  for (unsigned i = 0; i < scene->mNumMeshes; i++) c->order[i] = i;
  // Largest first, so that no thread is left with a big mesh at the end.
  std::stable_sort(c->order.begin(), c->order.end(), [scene](unsigned a, unsigned b) {
    return scene->mMeshes[a]->mNumFaces > scene->mMeshes[b]->mNumFaces;
  });
  size_t count = size_t(threads);
  if (threads <= 0) {
    uint64_t faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; i++) faces += scene->mMeshes[i]->mNumFaces;
    count = ImportThreads(faces, scene->mNumMeshes);
  }
  RunWithHelpers(std::min<size_t>(count, scene->mNumMeshes), [c] { ConvertJobs(c); });
  if (c->failed) std::rethrow_exception(c->failed);
}

}  // namespace

bool ReadWithAssimp(const std::string& path, const ImportOptions& options, Model* model, std::string* error,
                    const AssimpRun& run) {
  *model = Model();
  // Left alone at the end when the process is about to exit, which takes
  // assimp's hundreds of thousands of small blocks back at once, rather
  // than freed one by one (a few milliseconds for a large mesh).
  std::unique_ptr<Assimp::Importer> owner(new Assimp::Importer);
  struct Leave {
    std::unique_ptr<Assimp::Importer>* owner;
    bool leave;
    ~Leave() {
      if (leave) gLeftForExit = owner->release();
    }
  } leave{&owner, run.leaveToExit};
  Assimp::Importer& importer = *owner;
  // assimp leaves COLLADA coordinates as the file holds them; the stated
  // up axis (StatedUpAxis) is applied here, once, for every format alike.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
  ReadProgress handler(&options);
  importer.SetProgressHandler(&handler);  // the importer does not take ownership of it here
  // Validation only: vertices are joined on the way out (ConvertMesh).
  const unsigned flags = aiProcess_ValidateDataStructure;
  const aiScene* scene = importer.ReadFile(path, flags);
  importer.SetProgressHandler(nullptr);
  if (!scene) {
    *error = "cannot read " + path + ": " + importer.GetErrorString();
    return false;
  }
  if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
    *error = "cannot read " + path + ": the file holds no complete scene";
    return false;
  }

  const bool yUp = options.up == UP_Y || (options.up == UP_FROM_FILE && StatedUpAxis(path, scene) == 'y');
  const std::string directory = path.rfind('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  std::vector<std::string> textured;
  model->turnedFromY = yUp;
  Walk walk{scene, model, std::vector<int>(scene->mNumMeshes, -1), yUp};
  Conversion conversion;
  conversion.scene = scene;
  conversion.yUp = yUp;
  conversion.directory = &directory;
  ConvertAll(&conversion, run.threads);
  // gathered in the scene's order, as one thread would have made them
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    MeshJob& job = conversion.jobs[i];
    if (!job.textured.empty() && std::find(textured.begin(), textured.end(), job.textured) == textured.end())
      textured.push_back(job.textured);
    if (job.kept) {
      walk.meshMap[i] = (int)model->meshes.size();
      model->meshes.push_back(std::move(job.mesh));
    }
  }
  conversion.jobs.clear();
  // A coordinate that is not a finite number would spoil the framing and
  // the renderer's arithmetic: refuse the file and say where it is.
  for (size_t i = 0; i < model->meshes.size(); i++) {
    const std::vector<float>& p = model->meshes[i].positions;
    for (size_t k = 0; k < p.size(); k++) {
      if (!std::isfinite(p[k])) {
        const std::string& name = model->meshes[i].name;
        *error = "cannot convert " + path + ": vertex " + std::to_string(k / 3 + 1) + " of mesh " +
                 (name.empty() ? std::to_string(i + 1) : "\"" + name + "\"") +
                 " has a coordinate that is not a finite number";
        *model = Model();
        return false;
      }
    }
  }
  if (!textured.empty()) {
    std::string names;
    for (const std::string& n : textured) names += (names.empty() ? "" : ", ") + n;
    model->warnings.push_back("textures are not drawn; textured materials (" + names +
                              ") take their texture's average colour");
  }
  if (model->meshes.empty()) {
    *error = path + " holds no polygons";
    return false;
  }
  const aiNode* root = scene->mRootNode;
  if (root->mNumMeshes == 0) {
    // An empty root (most formats make one) is not a part of the model:
    // its children become the top-level clumps, each taking its transform.
    const aiMatrix4x4* outer = IsIdentity(root->mTransformation) ? nullptr : &root->mTransformation;
    for (unsigned i = 0; i < root->mNumChildren; i++)
      if (SubtreeHasMeshes(root->mChildren[i]))
        model->roots.push_back(AddNode(&walk, root->mChildren[i], outer));
  } else {
    model->roots.push_back(AddNode(&walk, root));
  }
  return true;
}
