// File > Open Script (50065): asks for a scene first when none is loaded,
// suggests the scene's name with ".vxa" in the scene's folder, reads the
// chosen script and shows its first frame.
#include <cstring>

#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"

namespace {
constexpr int kStringOpenSceneFirst = 18;
constexpr size_t kPathSize = 260;
}  // namespace

void OpenScript(desk::Window window) {
  if (ShellScenePath()[0] == '\0') {
    if (!AskYesNo(window, kStringOpenSceneFirst)) return;
    if (!ShellOpenSceneDialog(window) || ShellScenePath()[0] == '\0') return;
  }
  // Folder (without its final separator) and base name of the scene path.
  const char* path = ShellScenePath();
  const char* slash = std::strrchr(path, '/');
  char folder[kPathSize] = {};
  const char* base = path;
  if (slash) {
    size_t n = static_cast<size_t>(slash - path);
    if (n >= kPathSize) n = kPathSize - 1;
    std::memcpy(folder, path, n);
    if (n == 0) folder[0] = '/';  // a scene in the root folder
    base = slash + 1;
  }
  char name[kPathSize] = {};
  const char* dot = std::strrchr(base, '.');
  size_t baseLen = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
  if (baseLen + 4 < kPathSize) {
    std::memcpy(name, base, baseLen);
    std::memcpy(name + baseLen, ".vxa", 5);
  }
  if (!ChooseScriptFile(window, folder, name)) return;

  FreeAnimationScript(scriptHead);
  scriptHead = ParseAnimationScript(name);
  if (!scriptHead) {
    currentFrame = nullptr;
    return;
  }
  PanelEnableAnimationButtons(true);
  currentFrame = scriptHead;
  ApplyFrame(currentFrame);
  ShellRenderAndShow(window);
}
