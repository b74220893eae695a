// Turning a Model into a .vxs file through the 3D library's scene building
// API and stream writer: header texts, a camera framing the model, a
// palette, the scene (node hierarchy as clumps tagged 1, 2, ... depth first;
// polygons with their colour and their level in bits 10 and up of the tag;
// a headlight of type 1 and an ambient light) and the saved views.
#pragma once

#include <string>
#include <vector>

#include "platform/import/framing.h"
#include "platform/import/scene_build.h"
#include "platform/import/levels.h"
#include "platform/import/model.h"
#include "tools/vxs-convert/options.h"
#include "tools/vxs-convert/progress.h"

struct SavedViewOut {
  std::string name;
  std::string description;
  FramedView view;
};

// The saved views the options ask for: the standard eight (if asked), then
// each --view in order, each framed on the model's world points. At most 15
// are kept (the viewer shows no more); a warning says when views were dropped.
std::vector<SavedViewOut> FrameRequestedViews(const ConvertOptions& options,
                                              const std::vector<float>& worldPoints,
                                              std::vector<std::string>* warnings);

// Writes the whole file: to a new temporary file beside path, renamed over path
// only when everything was written, so a failure leaves path as it was.
bool WriteSceneFile(const std::string& path, const ConvertOptions& options, const Model& model,
                    const LevelAssignment& levels, const FramedView& camera,
                    const std::vector<SavedViewOut>& views, WriteSummary* summary, Progress* progress,
                    std::string* error);

// The 256-entry palette written to the file (red, green, blue, flags).
void MakePalette(unsigned char entries[1024]);
