// The vxview program: starts the desktop layer on a real display, registers
// the viewer's resources and runs the viewer. The command line is at most a
// scene file name; the words are joined with blanks as the viewer reads the
// command line as one text.
#include <cstdio>
#include <string>

#include "platform/desktop/desktop.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/viewer_state.h"

int main(int argc, char** argv) {
  if (!desk::Init(desk::Backend::Fltk)) {
    fprintf(stderr, "vxview: cannot open the display (is DISPLAY set?)\n");
    return 1;
  }
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  desk::Instance inst = desk::GetInstance();
  RegisterViewerResources(inst);
  RegisterPanelResources(inst);
  int code = ViewerMain(inst, nullptr, commandLine.c_str(), SW_SHOWNORMAL);
  desk::Shutdown();
  return code;
}
