// Placing a camera so that it frames the model: for a view direction and up
// direction, the position, view window and clip distances that show every
// vertex with a small margin. Used for the file's camera and each saved view.
#pragma once

#include <string>
#include <vector>

// A view to frame: its direction, up direction and projection, with the
// name and description it is saved under.
struct ViewRequest {
  std::string name;
  std::string description;
  double lookAt[3] = {0, 1, 0};
  double lookUp[3] = {0, 0, 1};
  bool perspective = true;
};

struct FramedView {
  float lookAt[3];
  float lookUp[3];
  float position[3];
  float viewWindow[2];  // half-width, half-height (perspective: at distance 1)
  float viewOffset[2];
  float nearClip;
  float farClip;
  bool perspective;
};

// Half extents of the perspective view window the framing uses: a square at
// the field of view of a 50 mm lens, which the viewer widens to its window.
extern const float kFramingHalfWindow;

// The viewport (pixels) the viewer's first window gives a scene, which is
// also vxrender's default size: the 400 x 420 window less its frame,
// caption, menu bar, toolbar and status bar. A scene's camera is framed
// for it, since the viewer keeps the view window's width (or height, in a
// portrait viewport) and fits the other side to the viewport.
inline constexpr int kViewerViewportWidth = 392;
inline constexpr int kViewerViewportHeight = 329;

// Frames the points (x, y, z triples in world space) as seen along the view
// in a viewport of width x height pixels: every point inside with a small
// margin, the model filling the limiting side. With no points it frames the
// unit cube at the origin.
void FrameViewForViewport(const ViewRequest& view, const std::vector<float>& points, int width, int height,
                          FramedView* out);
// The same for the viewer's first viewport.
void FrameView(const ViewRequest& view, const std::vector<float>& points, FramedView* out);

// Every vertex of the model in world space (each node's transform applied
// after its parent's), as x, y, z triples.
struct Model;
std::vector<float> ModelWorldPoints(const Model& model);
