// The readers behind the import worker, one per third-party library. Each
// reads a regular, non-empty file (the caller has checked) into an empty
// Model. Both may crash, hang or run out of memory on a damaged file, which
// is why only the worker calls them.
#pragma once

#include <string>

#include "platform/import/import.h"

// The caller's checks of the input: there, regular, readable, not empty.
// Gives false with a reason naming the file.
bool ImportCheckInput(const std::string& path, uint64_t* size, std::string* error);

// How the mesh reader runs in its process.
struct AssimpRun {
  // Meshes are converted on up to this many threads; 0: one per core, at
  // most 8, or one for a model of fewer than 20000 polygons.
  int threads = 0;
  bool leaveToExit = false;  // assimp's scene is not freed: the process ends next and takes it whole
};

// Mesh formats through assimp. The model is the same for any number of
// threads. On failure gives false and a one-line reason naming the file;
// throws std::bad_alloc when memory runs out.
bool ReadWithAssimp(const std::string& path, const ImportOptions& options, Model* model, std::string* error,
                    const AssimpRun& run = AssimpRun());
// Whether assimp has a reader for the extension (with its dot).
bool AssimpKnowsExtension(const std::string& extension);

// STEP, IGES and BREP through Open CASCADE. On failure gives false and a
// one-line reason naming the file.
bool ReadCadFile(const std::string& path, const ImportOptions& options, Model* model, std::string* error);
