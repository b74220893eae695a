// vxrender: renders a .vxs scene to PNG without a display, through the
// viewer's own code on the headless desktop backend.
#include <cstdio>
#include <string>

#include "tools/vxrender/render_job.h"
#include "tools/vxrender/render_options.h"

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  if (!ParseRenderOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vxrender: %s\n%s", error.c_str(), RenderUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(RenderUsage(), stdout);
    return 0;
  }
  return RunRenderJob(options);
}
