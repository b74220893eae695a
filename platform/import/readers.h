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

// Mesh formats through assimp. On failure gives false and a one-line reason
// naming the file.
bool ReadWithAssimp(const std::string& path, const ImportOptions& options, Model* model, std::string* error);
// Whether assimp has a reader for the extension (with its dot).
bool AssimpKnowsExtension(const std::string& extension);

// STEP, IGES and BREP through Open CASCADE. On failure gives false and a
// one-line reason naming the file.
bool ReadCadFile(const std::string& path, const ImportOptions& options, Model* model, std::string* error);
