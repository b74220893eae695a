// The offscreen session (offscreen.h) over the headless backend's
// automation: the few controls a program without a display needs.
#include "platform/desktop/offscreen.h"

#include "platform/desktop/automation.h"

namespace desk {

bool OffscreenBegin() { return Init(Backend::Headless); }

void OffscreenEnd() { Shutdown(); }

void OffscreenSettle() { HeadlessRunUntilIdle(); }

void OffscreenAdvanceMs(uint64_t ms) { HeadlessAdvanceMs(ms); }

void OffscreenAnswerFileDialog(const char* path) { HeadlessPushFileDialogAnswer(path); }

size_t OffscreenMessageCount() { return HeadlessMessageBoxes().size(); }

const char* OffscreenMessageText(size_t i) {
  const std::vector<MessageBoxRecord>& boxes = HeadlessMessageBoxes();
  return i < boxes.size() ? boxes[i].text.c_str() : nullptr;
}

}  // namespace desk
