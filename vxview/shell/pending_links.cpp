// Temporary weak stand-ins for panel operations the shell calls that have
// not landed yet; each goes as soon as the real one is in the library.
#include <cstdint>

#include "vxview/panels/panels.h"

__attribute__((weak)) void CloseSplashScreen() {}
__attribute__((weak)) void RefreshLevelsPanel() {}
__attribute__((weak)) void UnpackColour(uint32_t packed, float rgb[3]) {
  rgb[0] = float(packed & 0xFF) / 255.0f;
  rgb[1] = float(packed >> 8 & 0xFF) / 255.0f;
  rgb[2] = float(packed >> 16 & 0xFF) / 255.0f;
}
