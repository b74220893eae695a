// Building the 3D library's scene from an imported Model, for the
// converter and for the viewer's direct opening of mesh and CAD files.
#pragma once

#include <string>
#include <vector>

#include "platform/import/framing.h"
#include "platform/import/levels.h"
#include "platform/import/model.h"

namespace r3d {
struct Scene;
struct Camera;
struct Matrix;
}  // namespace r3d

// One clump as written: its tag, its parent's tag (0 at the top level),
// the node's name and its polygons, for the --verbose listing.
struct ClumpNote {
  int tag;
  int parentTag;
  std::string name;
  long polygons;
};

struct WriteSummary {
  int clumps = 0;
  long polygons = 0;
  long polygonsSkipped = 0;  // polygons the library refused (degenerate or too large)
  long vertices = 0;
  int views = 0;
  int levelPolygons[65] = {};  // polygons per level 1..64
  long fileBytes = 0;
  std::vector<ClumpNote> clumpNotes;  // depth first, as tagged
  std::vector<std::string> warnings;
};

// Builds the library scene (clumps, polygons, lights) from the model; the
// headlight follows the camera. Needs the library and its scene resources
// open. progress (may be null) gets the fraction built. Gives nullptr and a
// message on failure.
r3d::Scene* BuildScene(const Model& model, const LevelAssignment& levels, const FramedView& camera,
                       WriteSummary* summary, void (*progress)(void*, double), void* progressContext,
                       std::string* error);

// A camera of width x height pixels placed as the framed view says, with a
// black background. Gives nullptr when the library refuses it.
r3d::Camera* MakeFramedCamera(const FramedView& view, int width, int height);

// A light's or camera's frame as a matrix: rows right, up, look-at,
// position. The caller destroys it.
r3d::Matrix* FrameMatrix(const FramedView& view);
