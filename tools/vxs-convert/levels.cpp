// Level assignment for the converter.
#include "tools/vxs-convert/levels.h"

#include <map>

// Gives each node one level per entry of its mesh list, in the same order, so levels[n][k] belongs
// to node.meshes[k]. A first pass numbers the materials by first appearance among the meshes. The
// main loop then takes the scheme's level, caps it and lets the rules override it. Rules that
// matched nothing are reported at the end, once every node has been seen.
bool AssignLevels(const Model &model, const ConvertOptions &options, LevelAssignment *out, std::string *error) {
  out->levels.assign(model.nodes.size(), {});
  out->warnings.clear();
  std::map<std::string, int> materialIndex;
  for (const ModelMesh &m : model.meshes)
    if (!materialIndex.count(m.material)) materialIndex.emplace(m.material, (int)materialIndex.size());

  std::vector<bool> used(options.levelRules.size(), false);
  bool clamped = false;
  for (size_t n = 0; n < model.nodes.size(); n++) {
    const ModelNode &node = model.nodes[n];
    for (int mi : node.meshes) {
      const ModelMesh &mesh = model.meshes[mi];
      int level = 1;
      switch (options.levelScheme) {
        case LEVELS_BY_MESH: level = 1 + mi; break;
        case LEVELS_BY_MATERIAL: level = 1 + materialIndex[mesh.material]; break;
        case LEVELS_BY_NODE: level = 1 + (int)n; break;
      }
      // Mesh index 63 gives level 64 and fits; index 64 gives 65 and is capped.
      if (level > 64) {
        level = 64;
        clamped = true;
      }
      // No break here: a later matching rule must overwrite an earlier one.
      for (size_t r = 0; r < options.levelRules.size(); r++) {
        const LevelRule &rule = options.levelRules[r];
        if (rule.name == mesh.name || rule.name == mesh.material || rule.name == node.name) {
          level = rule.level;
          used[r] = true;
        }
      }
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
