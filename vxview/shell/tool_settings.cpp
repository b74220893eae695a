// The settings of the viewing tools (wheel zoom, Save Image), kept in their
// own section "Tools" of "vxview.ini" so that files written before these
// tools existed read as before and keep their other sections untouched.
#include <cstdio>
#include <cstdlib>

#include "platform/system/profile.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

ToolSettings gTools;

namespace {

constexpr const char* kTools = "Tools";

int ReadInt(const char* key, int fallback) {
  char value[32], def[32];
  snprintf(def, sizeof def, "%d", fallback);
  sys::ProfileReadString(kTools, key, def, value, sizeof value, VX_SETTINGS_FILE);
  char* end = nullptr;
  long v = strtol(value, &end, 10);
  if (end == value) return fallback;
  return int(v);
}

}  // namespace

void ReadToolSettings() {
  gTools = ToolSettings{};
  int step = ReadInt("WheelZoomPercent", gTools.wheelZoomPercent);
  // Out of range (no zoom, or a notch that jumps past the scene): the default.
  if (step >= 1 && step <= 90) gTools.wheelZoomPercent = step;
  int w = ReadInt("ImageWidth", 0), h = ReadInt("ImageHeight", 0);
  if (w >= 1 && h >= 1 && w <= VX_MAX_IMAGE_SIDE && h <= VX_MAX_IMAGE_SIDE) {
    gTools.imageWidth = w;
    gTools.imageHeight = h;
  }
}

void WriteToolSettings() {
  char value[32];
  snprintf(value, sizeof value, "%d", gTools.wheelZoomPercent);
  sys::ProfileWriteString(kTools, "WheelZoomPercent", value, VX_SETTINGS_FILE);
  // 0 x 0: the window's size.
  snprintf(value, sizeof value, "%d", gTools.imageWidth);
  sys::ProfileWriteString(kTools, "ImageWidth", value, VX_SETTINGS_FILE);
  snprintf(value, sizeof value, "%d", gTools.imageHeight);
  sys::ProfileWriteString(kTools, "ImageHeight", value, VX_SETTINGS_FILE);
}

double WheelZoomStep() { return gTools.wheelZoomPercent / 100.0; }
