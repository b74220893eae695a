// Runs the real viewer headless for the fuzz targets: a fresh ViewerMain per
// call with a list of steps that the idle hook runs one at a time (modal
// dialogs a step opens are cancelled), then WM_CLOSE. Every run starts from
// a fresh viewer, so a failure reproduces from its input alone.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/automation.h"
#include "platform/render3d/render3d.h"
#include "tests/fuzz/fuzz_support.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/viewer_state.h"

namespace fuzzviewer {

using Step = std::function<void()>;

inline void Command(int id) { desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(id, 0), 0); }

struct Run {
  std::vector<Step> steps;
  size_t next = 0;
  bool closed = false;
};

inline void Idle(void* user) {
  Run* run = static_cast<Run*>(user);
  if (desk::HeadlessModalDepth() > 0) {
    std::vector<desk::Window> windows = desk::TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if (*it == mainWindow || !desk::IsWindow(*it) || !desk::IsWindowVisible(*it)) continue;
      desk::EndDialog(*it, IDCANCEL);
      return;
    }
    return;
  }
  if (run->next < run->steps.size()) {
    Step step = run->steps[run->next++];
    step();
    return;
  }
  if (!run->closed && mainWindow && desk::IsWindow(mainWindow)) {
    run->closed = true;
    desk::PostMessage(mainWindow, WM_CLOSE, 0, 0);
  }
}

// The headless desktop with the viewer's resources, settings and instance
// lock in the scratch directory. Once per process.
inline void Init() {
  const std::string& dir = fuzz::ScratchDir();
  std::string config = dir + "/config", lock = dir + "/lock";
  FUZZ_CHECK(std::system(("mkdir -p '" + config + "' '" + lock + "'").c_str()) == 0);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("VX_INSTANCE_LOCK_DIR", lock.c_str(), 1);
  FUZZ_CHECK(desk::Init(desk::Backend::Headless));
  r3d::SetRenderThreads(1);  // one thread: each input runs the same way
  RegisterViewerResources(desk::GetInstance());
  RegisterPanelResources(desk::GetInstance());
}

// ViewerMain on a display of depth bits with no command-line file, running steps.
inline void RunViewer(std::vector<Step> steps, int depth = 24) {
  desk::HeadlessSetDisplay(depth, 1024, 768);
  Run run;
  run.steps = std::move(steps);
  desk::HeadlessSetIdleHook(&Idle, &run);
  ViewerMain(desk::GetInstance(), nullptr, "", SW_SHOWNORMAL);
  desk::HeadlessSetIdleHook(nullptr, nullptr);
  FUZZ_CHECK(run.next == run.steps.size());
  desk::HeadlessClearRecords();
  // The desktop's caches (fonts) go before the statics that hold them: a
  // handler registered after their first use runs before their destructors.
  static bool shutdownAtExit = std::atexit([] { desk::Shutdown(); }) == 0;
  (void)shutdownAtExit;
}

}  // namespace fuzzviewer
