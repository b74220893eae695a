// vxs-convert: the program. Parses the command line, then either reports
// on a .vxs file (--info) or converts a mesh file: import, levels, framing
// of the camera and the saved views, and the file written through the 3D
// library. Exit code 0 on success, 1 on a failed conversion or a damaged
// file, 2 on a bad command line (one line naming the problem).
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tools/vxs-convert/build.h"
#include "platform/import/framing.h"
#include "platform/import/import.h"
#include "tools/vxs-convert/info.h"
#include "platform/import/levels.h"
#include "tools/vxs-convert/options.h"
#include "tools/vxs-convert/progress.h"
#include "vx_version.h"

namespace {

// Inputs at least this large show progress when stderr is a terminal.
const long long kLargeInputBytes = 4ll << 20;

bool WantProgress(const ConvertOptions& o) {
  if (o.progress >= 0) return o.progress == 1;
  struct stat st;
  return ProgressStderrIsTerminal() && stat(o.input.c_str(), &st) == 0 && st.st_size >= kLargeInputBytes;
}

int Convert(const ConvertOptions& options) {
  bool progressOn = WantProgress(options);
  ImportOptions io;
  io.up = !options.upGiven ? UP_FROM_FILE : options.yUp ? UP_Y : UP_Z;
  io.memoryLimit = options.maxMemory;
  io.stallSeconds = options.importTimeout;
  io.deflection = options.deflection;
  Progress readProgress;
  ProgressBegin(&readProgress, progressOn);
  io.progress = [](void* p, double fraction) {
    ProgressShow(static_cast<Progress*>(p), "reading", fraction);
  };
  io.progressContext = &readProgress;
  Model model;
  std::string error;
  bool imported = ImportModel(options.input, io, &model, &error);
  ProgressEnd(&readProgress);
  if (!imported) {
    std::fprintf(stderr, "vxs-convert: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : model.warnings) std::fprintf(stderr, "vxs-convert: warning: %s\n", w.c_str());
  LevelAssignment levels;
  if (!AssignLevels(model, options, &levels, &error)) {
    std::fprintf(stderr, "vxs-convert: %s\n", error.c_str());
    return 1;
  }
  std::vector<float> points = ModelWorldPoints(model);
  FramedView camera;
  FrameView(options.camera, points, &camera);
  WriteSummary summary;
  summary.warnings = levels.warnings;
  std::vector<SavedViewOut> views = FrameRequestedViews(options, points, &summary.warnings);
  Progress progress;
  ProgressBegin(&progress, progressOn);
  if (!WriteSceneFile(options.output, options, model, levels, camera, views, &summary, &progress, &error)) {
    std::fprintf(stderr, "vxs-convert: %s\n", error.c_str());
    return 1;
  }
  if (options.verbose) {
    for (const ClumpNote& c : summary.clumpNotes)
      std::printf("clump %d%s%s: %s, %ld polygons\n", c.tag, c.parentTag ? " in " : " at the top level",
                  c.parentTag ? std::to_string(c.parentTag).c_str() : "",
                  c.name.empty() ? "(no name)" : c.name.c_str(), c.polygons);
  }
  for (const std::string& w : summary.warnings) std::fprintf(stderr, "vxs-convert: warning: %s\n", w.c_str());
  std::string levelText;
  for (int l = 1; l <= 64; l++)
    if (summary.levelPolygons[l]) levelText += (levelText.empty() ? "" : ", ") + std::to_string(l);
  std::printf("%s: %d clumps, %ld polygons, %ld vertices, levels %s, 2 lights, %d saved views, %ld bytes\n",
              options.output.c_str(), summary.clumps, summary.polygons, summary.vertices,
              levelText.empty() ? "none" : levelText.c_str(), summary.views, summary.fileBytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ConvertOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vxs-convert: %s (try --help)\n", error.c_str());
    return 2;
  }
  if (options.showHelp) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::printf("vxs-convert %s\n", VX_VERSION);
    return 0;
  }
  if (options.infoMode) {
    InfoResult result;
    return RunInfo(options.input, stdout, &result);
  }
  // A scene under another name is still a scene: say so before writing it.
  const std::string& out = options.output;
  if (out.size() < 4 || strcasecmp(out.c_str() + out.size() - 4, ".vxs") != 0)
    std::fprintf(stderr,
                 "vxs-convert: warning: the output name %s does not end in .vxs; a scene is written there\n",
                 options.output.c_str());
  return Convert(options);
}
