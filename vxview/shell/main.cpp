// The vxview program: reads its options like any Linux program (--help and
// --version answer without a display, splash or window), starts the desktop
// layer on a real display, registers the viewer's resources and runs the
// viewer on the file arguments, which the shell has already split: the
// first is opened whole, blanks and all.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/desktop/desktop.h"
#include "vx_version.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/viewer_state.h"

namespace {

const char kUsage[] =
    "usage: vxview [options] [FILE.vxs]\n"
    "Opens a scene file in the viewer window (without one, the empty scene).\n"
    "One viewer runs per display; more than one file opens the first.\n"
    "options:\n"
    "  -h, --help   this text\n"
    "  --version    the program's version\n"
    "  --           what follows is a file name, even if it starts with '-'\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options && (!strcmp(a, "-h") || !strcmp(a, "--help"))) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (options && !strcmp(a, "--version")) {
      printf("vxview %s\n", VX_VERSION);
      return 0;
    }
    if (options && !strcmp(a, "--")) {
      options = false;
    } else if (options && a[0] == '-' && a[1]) {
      fprintf(stderr, "vxview: unknown option '%s' (try --help)\n", a);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (!desk::Init(desk::Backend::Fltk)) {
    fprintf(stderr, "vxview: cannot open the display (is DISPLAY set?)\n");
    return 1;
  }
  desk::Instance inst = desk::GetInstance();
  RegisterViewerResources(inst);
  RegisterPanelResources(inst);
  int code = ViewerMainFiles(inst, int(files.size()), files.data(), SW_SHOWNORMAL);
  desk::Shutdown();
  return code;
}
