// Which CAD level (1 to 64) the polygons of each mesh go on: one level per
// mesh, material or node in file order by default, overridden by the
// --level NAME=N rules (the last rule that names a mesh, its material or its
// node wins).
#pragma once

#include <string>
#include <vector>

#include "platform/import/model.h"
#include "tools/vxs-convert/options.h"

struct LevelAssignment {
  // levels[node][k] is the level of the k-th mesh of that node
  std::vector<std::vector<int>> levels;
  std::vector<std::string> warnings;
};

// Fails, with a message, when a rule names nothing in the model.
bool AssignLevels(const Model &model, const ConvertOptions &options, LevelAssignment *out, std::string *error);

// A polygon tag carrying a level in bits 10 and up.
inline int LevelTag(int level) { return level << 10; }
