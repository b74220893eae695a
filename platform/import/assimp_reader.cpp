// Mesh import through assimp: the aiScene is walked once into our Model, so
// nothing after this file knows about assimp. assimp's matrices act on
// column vectors; ours act on row vectors, so each is transposed on the way.
// Runs inside the import worker.
#include "platform/import/readers.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

class ReadProgress : public Assimp::ProgressHandler {
 public:
  explicit ReadProgress(const ImportOptions *o) : options(o) {}
  bool Update(float fraction) override {
    if (fraction >= 0 && options->progress) options->progress(options->progressContext, fraction);
    return true;  // never cancel
  }
  const ImportOptions *options;
};

void MaterialColour(const aiMaterial *mat, ModelMesh *mesh) {
  aiString name;
  if (mat->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) mesh->material = name.C_Str();
  // assimp's stand-in for files without materials (STL, PLY) is white; keep
  // our neutral grey, which shades better.
  if (mesh->material.empty() || mesh->material == AI_DEFAULT_MATERIAL_NAME) return;
  aiColor4D c;
  if (mat->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS ||
      mat->Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS) {
    mesh->colour[0] = c.r;
    mesh->colour[1] = c.g;
    mesh->colour[2] = c.b;
  }
  float opacity = 1.0f;
  if (mat->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity >= 0 && opacity <= 1)
    mesh->opacity = opacity;
  for (float &v : mesh->colour) {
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

bool IsIdentity(const aiMatrix4x4 &m) { return m.IsIdentity(); }

bool SubtreeHasMeshes(const aiNode *node) {
  if (node->mNumMeshes > 0) return true;
  for (unsigned i = 0; i < node->mNumChildren; i++)
    if (SubtreeHasMeshes(node->mChildren[i])) return true;
  return false;
}

struct Walk {
  const aiScene *scene;
  Model *model;
  std::vector<int> meshMap;  // aiScene mesh index -> Model mesh index, or -1 when it has no polygons
  bool yUp;
};

// outer, when given, is the transform of an unwrapped empty root, applied
// after the node's own.
int AddNode(Walk *w, const aiNode *node, const aiMatrix4x4 *outer = nullptr) {
  int index = (int)w->model->nodes.size();
  w->model->nodes.emplace_back();
  ModelNode &n = w->model->nodes.back();
  n.name = node->mName.C_Str();
  aiMatrix4x4 m = node->mTransformation;
  if (outer) m = *outer * m;  // column vectors: the outer transform acts last
  double t[4][4] = {{m.a1, m.b1, m.c1, m.d1}, {m.a2, m.b2, m.c2, m.d2},
                    {m.a3, m.b3, m.c3, m.d3}, {m.a4, m.b4, m.c4, m.d4}};
  if (w->yUp) {  // the same motion seen in the turned frame: R^-1 * T * R
    Multiply(kZUpToYUp, t, t);
    Multiply(t, kYUpToZUp, t);
  }
  std::memcpy(n.transform, t, sizeof t);
  for (unsigned i = 0; i < node->mNumMeshes; i++) {
    unsigned mi = node->mMeshes[i];
    if (mi < w->meshMap.size() && w->meshMap[mi] >= 0) w->model->nodes[index].meshes.push_back(w->meshMap[mi]);
  }
  for (unsigned i = 0; i < node->mNumChildren; i++) {
    if (!SubtreeHasMeshes(node->mChildren[i])) continue;
    int child = AddNode(w, node->mChildren[i]);
    w->model->nodes[index].children.push_back(child);
  }
  return index;
}

// Gives false for a mesh without polygons, which is left out.
bool ConvertMesh(const aiMesh *src, const aiScene *scene, bool yUp, ModelMesh *dst) {
  dst->name = src->mName.C_Str();
  if (src->mMaterialIndex < scene->mNumMaterials) MaterialColour(scene->mMaterials[src->mMaterialIndex], dst);
  uint64_t polygons = 0, corners = 0;
  for (unsigned f = 0; f < src->mNumFaces; f++) {
    if (src->mFaces[f].mNumIndices >= 3) {
      polygons++;
      corners += src->mFaces[f].mNumIndices;
    }
  }
  if (polygons == 0) return false;
  dst->positions.resize((size_t)src->mNumVertices * 3);
  for (unsigned v = 0; v < src->mNumVertices; v++) {
    aiVector3D p = src->mVertices[v];
    float *out = &dst->positions[(size_t)v * 3];
    out[0] = p.x;
    out[1] = yUp ? -p.z : p.y;
    out[2] = yUp ? p.y : p.z;
  }
  dst->faceSizes.reserve(polygons);
  dst->indices.reserve(corners);
  for (unsigned f = 0; f < src->mNumFaces; f++) {
    const aiFace &face = src->mFaces[f];
    if (face.mNumIndices < 3) continue;
    dst->faceSizes.push_back(face.mNumIndices);
    dst->indices.insert(dst->indices.end(), face.mIndices, face.mIndices + face.mNumIndices);
  }
  return true;
}

}  // namespace

bool ReadWithAssimp(const std::string &path, const ImportOptions &options, Model *model, std::string *error) {
  *model = Model();
  Assimp::Importer importer;
  // Coordinates are taken as the file holds them; --up y turns them.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
  // Normals, texture coordinates and vertex colours play no part in a flat
  // shaded scene; dropping them lets identical positions merge.
  importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                                          aiComponent_COLORS | aiComponent_TEXCOORDS);
  ReadProgress handler(&options);
  importer.SetProgressHandler(&handler);  // the importer does not take ownership of it here
  const unsigned flags = aiProcess_RemoveComponent | aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure;
  const aiScene *scene = importer.ReadFile(path, flags);
  importer.SetProgressHandler(nullptr);
  if (!scene) {
    *error = "cannot read " + path + ": " + importer.GetErrorString();
    return false;
  }
  if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
    *error = "cannot read " + path + ": the file holds no complete scene";
    return false;
  }

  const bool yUp = options.up == UP_Y;
  Walk walk{scene, model, std::vector<int>(scene->mNumMeshes, -1), yUp};
  for (unsigned i = 0; i < scene->mNumMeshes; i++) {
    ModelMesh mesh;
    if (ConvertMesh(scene->mMeshes[i], scene, yUp, &mesh)) {
      walk.meshMap[i] = (int)model->meshes.size();
      model->meshes.push_back(std::move(mesh));
    }
  }
  // A coordinate that is not a finite number would spoil the framing and
  // the renderer's arithmetic: refuse the file and say where it is.
  for (size_t i = 0; i < model->meshes.size(); i++) {
    const std::vector<float> &p = model->meshes[i].positions;
    for (size_t k = 0; k < p.size(); k++) {
      if (!std::isfinite(p[k])) {
        const std::string &name = model->meshes[i].name;
        *error = "cannot convert " + path + ": vertex " + std::to_string(k / 3 + 1) + " of mesh " +
                 (name.empty() ? std::to_string(i + 1) : "\"" + name + "\"") +
                 " has a coordinate that is not a finite number";
        *model = Model();
        return false;
      }
    }
  }
  if (model->meshes.empty()) {
    *error = path + " holds no polygons";
    return false;
  }
  const aiNode *root = scene->mRootNode;
  if (root->mNumMeshes == 0) {
    // An empty root (most formats make one) is not a part of the model:
    // its children become the top-level clumps, each taking its transform.
    const aiMatrix4x4 *outer = IsIdentity(root->mTransformation) ? nullptr : &root->mTransformation;
    for (unsigned i = 0; i < root->mNumChildren; i++)
      if (SubtreeHasMeshes(root->mChildren[i])) model->roots.push_back(AddNode(&walk, root->mChildren[i], outer));
  } else {
    model->roots.push_back(AddNode(&walk, root));
  }
  return true;
}
