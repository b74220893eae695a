// The layer's one state record, start-up with a backend and shut-down.
#include "platform/desktop/core.h"

#include <cstdio>

#include "platform/system/clock.h"

namespace desk {

// Holds the layer's shared state in one heap record, made on first use. Init installs the
// backend's hooks before making stock objects, and a failed Fltk start drops the record again.
// Shutdown destroys windows while the backend still runs, and deletes the record last.
static DeskState* gState = nullptr;
static bool gClockWasVirtual = false;
static InstanceObj* gInstance = reinterpret_cast<InstanceObj*>(static_cast<uintptr_t>(0x400000));

DeskState& State() {
  if (!gState) gState = new DeskState();
  return *gState;
}

bool Init(Backend backend) {
  if (gState && gState->initialised) Shutdown();
  DeskState& s = State();
  s.backend = backend;
  s.ops = BackendOps{};
  // Noted before the headless branch changes the clock, so Shutdown can tell whose virtual time it
  // was.
  gClockWasVirtual = sys::ClockIsVirtual();
  if (backend == Backend::Headless) {
    sys::ClockSetVirtual(true);
    InstallHeadlessBackend(&s.ops);
  } else {
    if (!InstallFltkBackend(&s.ops)) {
      delete gState;
      gState = nullptr;
      return false;
    }
  }
  InitStockObjects();
  s.cursor = LoadCursor(IDC_ARROW);
  s.initialised = true;
  return true;
}

void Shutdown() {
  if (!gState) return;
  DeskState& s = *gState;
  if (s.initialised) {
    DestroyAllWindows();
    if (s.ops.shutdown) s.ops.shutdown();
  }
  ResetMessages();
  FreeAllDrawing();
  FreeAllMenus();
  FreeFonts();
  ResourceClearAll();
  // Worked out before the delete, since both fields live in the record.
  bool headless = s.backend == Backend::Headless && s.initialised;
  delete gState;
  gState = nullptr;
  if (headless && !gClockWasVirtual) sys::ClockSetVirtual(false);
}

bool IsInitialised() { return gState && gState->initialised; }
Backend CurrentBackend() { return State().backend; }
Instance GetInstance() { return gInstance; }

}  // namespace desk
