// Turning a Model into a .vxs file through the 3D library's scene building
// API and stream writer: header texts, a camera framing the model, a
// palette, the scene (node hierarchy as clumps tagged 1, 2, ... depth first;
// polygons with their colour and their level in bits 10 and up of the tag;
// a headlight of type 1 and an ambient light) and the saved views.
#pragma once

#include <string>
#include <vector>

#include "tools/vxs-convert/framing.h"
#include "tools/vxs-convert/levels.h"
#include "platform/import/model.h"
#include "tools/vxs-convert/options.h"
#include "tools/vxs-convert/progress.h"

namespace r3d {
struct Scene;
}

struct SavedViewOut {
  std::string name;
  std::string description;
  FramedView view;
};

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
  long polygonsSkipped = 0;   // polygons the library refused (degenerate or too large)
  long vertices = 0;
  int views = 0;
  int levelPolygons[65] = {};  // polygons per level 1..64
  long fileBytes = 0;
  std::vector<ClumpNote> clumpNotes;  // depth first, as tagged
  std::vector<std::string> warnings;
};

// The saved views the options ask for: the standard eight (if asked), then
// each --view in order, each framed on the model's world points. At most 15
// are kept (the viewer shows no more); a warning says when views were dropped.
std::vector<SavedViewOut> FrameRequestedViews(const ConvertOptions &options, const std::vector<float> &worldPoints,
                                              std::vector<std::string> *warnings);

// Builds the library scene (clumps, polygons, lights) from the model; the
// headlight follows the camera. Needs the library and its scene resources
// open. Gives nullptr and a message on failure.
r3d::Scene *BuildScene(const Model &model, const LevelAssignment &levels, const FramedView &camera,
                       WriteSummary *summary, Progress *progress, std::string *error);

// Writes the whole file: to a new temporary file beside path, renamed over path
// only when everything was written, so a failure leaves path as it was.
bool WriteSceneFile(const std::string &path, const ConvertOptions &options, const Model &model,
                    const LevelAssignment &levels, const FramedView &camera, const std::vector<SavedViewOut> &views,
                    WriteSummary *summary, Progress *progress, std::string *error);

// The 256-entry palette written to the file (red, green, blue, flags).
void MakePalette(unsigned char entries[1024]);
