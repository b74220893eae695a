// vxrender's run (see render_job.h). The viewer itself does the work: the
// main window, rendering context and loader of the shell, the view commands
// sent as command messages, Open Script and the timer-driven playback; the
// image written is the 3D band of the main window's client area.
#include "tools/vxrender/render_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/offscreen.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/view_image.h"
#include "vxview/shell/viewer_state.h"

namespace {

// Prints the message boxes shown since index from; returns how many.
size_t ReportMessages(size_t from) {
  size_t count = desk::OffscreenMessageCount();
  for (size_t i = from; i < count; ++i) std::fprintf(stderr, "vxrender: %s\n", desk::OffscreenMessageText(i));
  return count - from;
}

// The 3D band of the main window as a PNG, through the viewer's Save Image.
bool SaveViewport(desk::Window window, const char* path) {
  char error[512];
  if (SaveViewImage(window, path, 0, 0, error, sizeof error)) return true;
  std::fprintf(stderr, "vxrender: %s\n", error);
  return false;
}

void Command(desk::Window window, int id) {
  desk::SendMessage(window, WM_COMMAND, static_cast<uintptr_t>(id), 0);
  desk::OffscreenSettle();
}

// Gives the main window a client area of exactly width x (height + the two
// bands), so the 3D band is the size asked for. The program sizes its own
// window here: the minimum tracking size limits only a user's drag.
// ViewportIsAsked checks the outcome once a scene has set the camera.
void SizeViewport(desk::Window window, int width, int height) {
  desk::Rect outer = desk::GetWindowRect(window);
  desk::Rect client = desk::GetClientRect(window);
  int extraW = (outer.right - outer.left) - (client.right - client.left);
  int extraH = (outer.bottom - outer.top) - (client.bottom - client.top);
  desk::MoveWindow(window, outer.left, outer.top, width + extraW, height + VX_BANDS_HEIGHT + extraH, true);
  desk::OffscreenSettle();
}

// The camera's viewport is the size asked for; otherwise says why not.
bool ViewportIsAsked(const RenderOptions& o) {
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
  if (vw == o.width && vh == o.height) return true;
  std::fprintf(stderr, "vxrender: cannot render at %dx%d: the view came out %dx%d\n", o.width, o.height, vw,
               vh);
  return false;
}

int Render(const RenderOptions& o, desk::Window window) {
  if (o.width > 0) SizeViewport(window, o.width, o.height);
  size_t shown = desk::OffscreenMessageCount();
  bool loaded = LoadSceneFile(window, o.scenePath.c_str());
  desk::OffscreenSettle();
  if (ReportMessages(shown) > 0 || !loaded) {
    if (loaded) std::fprintf(stderr, "vxrender: %s was not loaded\n", o.scenePath.c_str());
    return 1;
  }
  if (o.width > 0 && !ViewportIsAsked(o)) return 1;
  if (o.levelsGiven) {
    levelMask.low = o.levelsLow;
    levelMask.high = o.levelsHigh;
    offLevelMode = o.levelsOffHidden ? OffLevelMode::Off : OffLevelMode::Transparent;
    ApplyLevelDisplay(offLevelMode);
  }
  if (o.savedView >= 0) {
    if (o.savedView >= savedViewCount) {
      std::fprintf(stderr, "vxrender: %s has %d saved view%s; there is no view %d\n", o.scenePath.c_str(),
                   savedViewCount, savedViewCount == 1 ? "" : "s", o.savedView);
      return 1;
    }
    Command(window, CMD_SAVED_VIEW_FIRST + o.savedView);
  }
  if (o.standardView) Command(window, o.standardView);
  if (o.lensGiven) {
    if (o.lensOff) {
      Command(window, CMD_CAMERA_OFF);
    } else {
      int preset = 0;
      for (const LensPreset& p : kLensPresets)
        if (p.focalLength == o.focalLength) preset = p.command;
      if (preset)
        Command(window, preset);
      else
        SetLensFocalLength(window, o.focalLength);
    }
  }
  if (o.fit) Command(window, CMD_FIT);
  RenderAndShow(window);
  desk::OffscreenSettle();

  if (o.scriptPath.empty()) return SaveViewport(window, o.outputPath.c_str()) ? 0 : 1;

  if (!o.outputPath.empty() && !SaveViewport(window, o.outputPath.c_str())) return 1;
  if (mkdir(o.framesDir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "vxrender: cannot make %s: %s\n", o.framesDir.c_str(), std::strerror(errno));
    return 1;
  }
  // File > Open Script with the dialog answered, then Play: one frame per
  // tick of the viewer's 20-millisecond timer.
  desk::OffscreenAnswerFileDialog(o.scriptPath.c_str());
  Command(window, CMD_OPEN_SCRIPT);
  if (ReportMessages(shown) > 0) return 1;
  if (!scriptHead) {
    std::fprintf(stderr,
                 "vxrender: %s gives no frames (a .vxa script starting with VX-ANI-V0 and holding Frame "
                 "lines is needed)\n",
                 o.scriptPath.c_str());
    return 1;
  }
  int frames = 0;
  for (ScriptFrame* f = scriptHead; f; f = f->next) ++frames;
  Command(window, CMD_PLAY);
  for (int i = 0; i < frames; ++i) {
    desk::OffscreenAdvanceMs(VX_TIMER_PERIOD_MS);
    char name[64];
    std::snprintf(name, sizeof name, "/frame%04d.png", i + 1);
    if (!SaveViewport(window, (o.framesDir + name).c_str())) return 1;
  }
  Command(window, CMD_STOP);
  std::printf("%d frame%s written to %s\n", frames, frames == 1 ? "" : "s", o.framesDir.c_str());
  return 0;
}

}  // namespace

int RunRenderJob(const RenderOptions& o) {
  if (!desk::OffscreenBegin()) {
    std::fprintf(stderr, "vxrender: the desktop layer did not start\n");
    return 1;
  }
  desk::Instance inst = desk::GetInstance();
  RegisterViewerResources(inst);
  RegisterPanelResources(inst);
  if (o.backgroundGiven)
    gSettings.backgroundColour =
        0x02000000u | (uint32_t(o.background[2]) << 16) | (uint32_t(o.background[1]) << 8) | o.background[0];
  gLook.edges = o.edges;
  gLook.shading = o.flat ? Shading::Flat : Shading::Smooth;
  SetRestSamples(o.samples);  // the samples of every image written (Save Image's)
  int code = 1;
  desk::Window window = nullptr;
  if (RegisterMainWindowClass(inst)) {
    AllocateRecentFiles();
    window = CreateMainWindow(inst);
    if (window && OpenRenderingContext(window)) {
      desk::ShowWindow(window, SW_SHOWNORMAL);
      desk::UpdateWindow(window);
      desk::OffscreenSettle();
      code = Render(o, window);
      ResetNavigationState();
      CloseRenderingContext();
    } else {
      ReportMessages(0);
      std::fprintf(stderr, "vxrender: the viewer did not start\n");
    }
    if (window && desk::IsWindow(window)) desk::DestroyWindow(window);
    desk::OffscreenSettle();
    FreeRecentFiles();
  }
  desk::OffscreenEnd();
  return code;
}
