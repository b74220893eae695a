// libFuzzer target: any bytes as a scene file dropped on the real viewer,
// run headless. The file is dropped on the main window (header check,
// camera, palette, scene and saved-view chunks, extent, levels panel,
// redraw); the viewer is then driven through fit, a standard view, zoom,
// the first saved view, a drag and a resize, and closed. Inputs of odd
// length run on an 8-bit display, so the palette path runs too.
#include "platform/desktop/automation.h"
#include "tests/vxview/fuzz/viewer_run.h"

namespace {

using fuzzviewer::Command;

void LoadAndDrive(const std::string& path, int depth) {
  fuzzviewer::RunViewer({
                            [&] { FUZZ_CHECK(desk::HeadlessDropFiles(mainWindow, {path})); },
                            [] {
                              // Whatever the file held, the viewer has a camera and a scene.
                              FUZZ_CHECK(gViewer.camera != nullptr);
                              FUZZ_CHECK(gViewer.scene != nullptr);
                              FUZZ_CHECK(savedViewCount >= 0 && savedViewCount <= MAX_SAVED_VIEWS);
                              Command(CMD_FIT);
                              Command(CMD_VIEW_ISO);
                              Command(CMD_ZOOM_IN);
                              if (savedViewCount > 0) Command(CMD_SAVED_VIEW_FIRST);
                            },
                            [] {
                              desk::HeadlessMouseDown(mainWindow, 200, 150);
                              desk::HeadlessMouseMove(mainWindow, 230, 170, MK_LBUTTON);
                              desk::HeadlessMouseUp(mainWindow, 230, 170);
                              desk::HeadlessResizeClient(mainWindow, 200, 120);
                            },
                        },
                        depth);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzviewer::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::ScratchDir() + "/dropped.vxs";
  fuzz::WriteBytes(path, data, size);
  // Inputs of odd length run on an 8-bit display, the others on a 24-bit one.
  LoadAndDrive(path, size % 2 ? 8 : 24);
  return 0;
}
