// Placing a camera so that it frames the model: for a view direction and up
// direction, the position, view window and clip distances that show every
// vertex with a small margin. Used for the file's camera and each saved view.
#pragma once

#include <vector>

#include "tools/vxs-convert/options.h"

struct FramedView {
  float lookAt[3];
  float lookUp[3];
  float position[3];
  float viewWindow[2];   // half-width, half-height (perspective: at distance 1)
  float viewOffset[2];
  float nearClip;
  float farClip;
  bool perspective;
};

// Half extents of the perspective view window the framing uses: a square at
// the field of view of a 50 mm lens, which the viewer widens to its window.
extern const float kFramingHalfWindow;

// Frames the points (x, y, z triples in world space) as seen along the view.
// With no points it frames the unit cube at the origin.
void FrameView(const ViewRequest &view, const std::vector<float> &points, FramedView *out);

// Every vertex of the model in world space (each node's transform applied
// after its parent's), as x, y, z triples.
struct Model;
std::vector<float> ModelWorldPoints(const Model &model);
