// libFuzzer target: any bytes as a .vxa animation script. The parser's list
// is checked (links both ways, a frame per "Frame" line at most), then the
// script is opened in the real viewer (headless) over the robot-arm sample
// scene through File > Open Script and played forwards, backwards and
// rewound, so hostile camera values and matrices reach the drawing too.
#include <cstring>

#include "platform/desktop/automation.h"
#include "tests/vxview/fuzz/viewer_run.h"

namespace {

using fuzzviewer::Command;

// Frames and links of a parsed script; aborts on a broken list.
void CheckList(const ScriptFrame* head, const uint8_t* data, size_t size) {
  size_t frameLines = 0;
  for (size_t i = 0; i + 5 <= size; ++i)
    if (strncasecmp(reinterpret_cast<const char*>(data + i), "frame", 5) == 0) ++frameLines;
  size_t frames = 0;
  const ScriptFrame* prev = nullptr;
  for (const ScriptFrame* f = head; f; f = f->next) {
    FUZZ_CHECK(f->prev == prev);
    for (const ClumpPose* p = f->poses; p; p = p->next) (void)p->matrix[2][3];
    prev = f;
    FUZZ_CHECK(++frames <= frameLines);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzviewer::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string script = fuzz::ScratchDir() + "/anim.vxa";
  fuzz::WriteBytes(script, data, size);
  ScriptFrame* head = ParseAnimationScript(script.c_str());
  CheckList(head, data, size);
  FreeAnimationScript(head);

  static const std::string scene = std::string(VX_SOURCE_DIR) + "/examples/robot-arm.vxs";
  fuzzviewer::RunViewer({
      [] {
        desk::HeadlessResizeClient(mainWindow, 200, 150);  // small frames: more inputs a second
        FUZZ_CHECK(desk::HeadlessDropFiles(mainWindow, {scene}));
      },
      [&] {
        FUZZ_CHECK(gViewer.currentScenePath == scene);
        desk::HeadlessPushFileDialogAnswer(script.c_str());
        Command(CMD_OPEN_SCRIPT);
      },
      [] {
        Command(CMD_PLAY);
        desk::HeadlessAdvanceMs(100);  // five frames
        Command(CMD_REVERSE);
        desk::HeadlessAdvanceMs(60);
        Command(CMD_REWIND);
      },
  });
  return 0;
}
