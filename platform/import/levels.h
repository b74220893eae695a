// Which CAD level (1 to 64) the polygons of each mesh go on: one level per
// mesh, material or node in file order by default, overridden by the
// --level NAME=N rules (the last rule that names a mesh, its material or its
// node wins).
#pragma once

#include <string>
#include <vector>

#include "platform/import/model.h"

enum LevelScheme { LEVELS_BY_MESH, LEVELS_BY_MATERIAL, LEVELS_BY_NODE };

struct LevelRule {
  std::string name;  // a mesh, node or material name
  int level = 0;     // 1 to 64
};

// How levels are given: by default one per mesh (for a CAD model, one per
// part, or per layer when the file has layers).
struct LevelOptions {
  LevelScheme levelScheme = LEVELS_BY_MESH;
  std::vector<LevelRule> levelRules;
};

struct LevelAssignment {
  // levels[node][k] is the level of the k-th mesh of that node
  std::vector<std::vector<int>> levels;
  std::vector<std::string> warnings;
};

// Fails, with a message, when a rule names nothing in the model.
bool AssignLevels(const Model& model, const LevelOptions& options, LevelAssignment* out, std::string* error);

// A polygon tag carrying a level in bits 10 and up.
inline int LevelTag(int level) { return level << 10; }
