// vxrender: renders a .vxs scene to PNG without a display, through the
// viewer's own code on the headless desktop backend.
#include <cstdio>
#include <string>

#include "tools/vxrender/render_job.h"
#include "tools/vxrender/render_options.h"
#include "vx_version.h"

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  if (!ParseRenderOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vxrender: %s (try --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(RenderUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("vxrender %s\n", VX_VERSION);
    return 0;
  }
  return RunRenderJob(options);
}
