// One vxrender run: starts the viewer on the headless desktop backend,
// loads the scene, sets the view as the options ask and writes the image
// (or every frame of a script) as PNG files.
#pragma once
#include "tools/vxrender/render_options.h"

// Exit code: 0 success, 1 failure (reason on standard error).
int RunRenderJob(const RenderOptions& options);
