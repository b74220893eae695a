// Level assignment for the converter and the viewer's direct import.
#include "platform/import/levels.h"

#include <map>

// Numbers the distinct materials, and for CAD models the layers and parts, in order of first
// appearance. A walk over the nodes then turns the scheme's index into a level for each placed
// mesh, caps it at 64 and lets matching rules replace it. Rules are marked as they match, so an
// unmatched one is found only after the walk, when out already holds the levels.
bool AssignLevels(const Model& model, const LevelOptions& options, LevelAssignment* out, std::string* error) {
  out->levels.assign(model.nodes.size(), {});
  out->warnings.clear();
  std::map<std::string, int> materialIndex;
  for (const ModelMesh& m : model.meshes)
    if (!materialIndex.count(m.material)) materialIndex.emplace(m.material, (int)materialIndex.size());

  // A CAD model's levels go by layer when it has layers, else by part.
  bool byLayer = false;
  std::map<std::string, int> layerIndex, partIndex;
  if (model.fromCad && options.levelScheme == LEVELS_BY_MESH) {
    for (const ModelMesh& m : model.meshes) {
      if (!m.layer.empty()) byLayer = true;
      // Meshes without a layer share the empty key: layers A, none, A give indices 0, 1, 0 and so
      // levels 1, 2, 1.
      if (!layerIndex.count(m.layer)) layerIndex.emplace(m.layer, (int)layerIndex.size());
    }
    for (const ModelMesh& m : model.meshes) {
      std::string key = std::to_string(m.part);
      if (!partIndex.count(key)) partIndex.emplace(key, (int)partIndex.size());
    }
  }
  std::vector<bool> used(options.levelRules.size(), false);
  bool clamped = false;
  for (size_t n = 0; n < model.nodes.size(); n++) {
    const ModelNode& node = model.nodes[n];
    for (int mi : node.meshes) {
      const ModelMesh& mesh = model.meshes[mi];
      int level = 1;
      switch (options.levelScheme) {
        case LEVELS_BY_MESH:
          if (model.fromCad)
            level = 1 + (byLayer ? layerIndex[mesh.layer] : partIndex[std::to_string(mesh.part)]);
          else
            level = 1 + mi;
          break;
        case LEVELS_BY_MATERIAL: level = 1 + materialIndex[mesh.material]; break;
        // Nodes without meshes take a number too, so the levels in use can have gaps.
        case LEVELS_BY_NODE: level = 1 + (int)n; break;
      }
      if (level > 64) {
        level = 64;
        clamped = true;
      }
      // No break at a match: a later rule overwrites an earlier one, and the overwritten rule
      // still counts as used.
      for (size_t r = 0; r < options.levelRules.size(); r++) {
        const LevelRule& rule = options.levelRules[r];
        if (rule.name == mesh.name || rule.name == mesh.material || rule.name == node.name) {
          level = rule.level;
          used[r] = true;
        }
      }
      // Kept in step with node.meshes, since FillClump looks the level up by the mesh's position
      // there.
      out->levels[n].push_back(level);
    }
  }
  for (size_t r = 0; r < options.levelRules.size(); r++) {
    if (!used[r]) {
      *error = "--level " + options.levelRules[r].name + "=" + std::to_string(options.levelRules[r].level) +
               ": no mesh, node or material is named \"" + options.levelRules[r].name + "\"";
      return false;
    }
  }
  if (clamped) out->warnings.push_back("more than 64 levels were needed; the rest go on level 64");
  return true;
}
