// Reading a mesh file of any format assimp knows into a Model: the node
// hierarchy (empty branches dropped, an empty root unwrapped into its children),
// polygons kept as the file has them (points and lines dropped), shared
// vertices merged, material colours taken from the diffuse or base colour.
#pragma once

#include <string>

#include "tools/vxs-convert/model.h"

struct ImportOptions {
  bool yUp = false;          // the file's up axis is +Y: turn it onto +Z
  bool showProgress = false; // report reading progress on stderr
};

// Reads path into model. On failure gives false and a one-line reason in error.
bool ImportModel(const std::string &path, const ImportOptions &options, Model *model, std::string *error);

// Whether assimp has a reader for the file name's extension.
bool ImportFormatKnown(const std::string &path);
