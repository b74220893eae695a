// The services the protocol modules call on their host: the task service
// (UI tasks such as a module's dialogs, at most one exclusive at a time, and
// the yield that lets the kit run while a module waits), the UI service
// (cursors and the palette), and the display palette for 8-bit screens.
#include <cstdlib>

#include "netcask/dlm/module_host.h"
#include "platform/system/threads.h"

namespace {

// How long the task service's yield sleeps between kit steps at most.
constexpr int32_t kPumpWaitMs = 10;

constexpr int32_t kExclusiveLimit = 1;

const HostCursor kArrow{32512, "arrow", 32, 32, 0, 0};
const HostCursor kHourglass{32514, "wait", 32, 32, 16, 16};
const HostCursor kAppStarting{32650, "appstarting", 32, 32, 0, 0};
const HostCursor kHand{325, "hand", 32, 32, 6, 0};  // the library's own cursor resource
const HostCursor kIBeam{32513, "ibeam", 32, 32, 16, 16};
const HostCursor kSizeNS{32645, "sizens", 32, 32, 16, 16};
const HostCursor kSizeWE{32644, "sizewe", 32, 32, 16, 16};
const HostCursor kCross{32515, "cross", 32, 32, 16, 16};

DisplayPalette gPaletteStore;
PaletteInfo gPaletteInfo;

void Unlink(UiTask* task) {
  for (UiTask** p = &gModuleHost.tasks; *p; p = &(*p)->next) {
    if (*p == task) {
      *p = task->next;
      return;
    }
  }
}

int32_t StartTaskEx(intptr_t a, intptr_t b, const UiTaskTable* table, UiTask** task, int32_t* status,
                    int32_t flags, intptr_t extra) {
  if (task == nullptr || status == nullptr) return -2;
  *status = 0;
  if (table == nullptr) return 1;
  bool exclusive = (flags & 1) != 0;
  if (exclusive && gModuleHost.exclusiveTasks >= kExclusiveLimit) {
    *status = 3;
    return 1;
  }
  UiTask* t = static_cast<UiTask*>(std::calloc(1, sizeof(UiTask)));
  if (t == nullptr) {
    *status = 3;
    return -3;
  }
  t->table = table;
  t->flags = flags;
  t->state = 1;
  t->a = a;
  t->handle = -1;
  t->b = b;
  t->status = status;
  t->extra = extra;
  *status = 1;
  t->next = gModuleHost.tasks;
  gModuleHost.tasks = t;
  *task = t;
  if (exclusive) gModuleHost.exclusiveTasks++;
  int32_t r = table->start ? table->start(a, b, t, &t->handle, status) : -1;
  if (r != 1) {
    *status = 0;
    Unlink(t);
    std::free(t);
    *task = nullptr;
    if (exclusive) gModuleHost.exclusiveTasks--;
    return 0;
  }
  if (*status == 1)
    t->state = 2;
  else if (exclusive)
    gModuleHost.exclusiveTasks--;
  return 1;
}

int32_t StartTask(intptr_t a, intptr_t b, const UiTaskTable* table, UiTask** task, int32_t* status,
                  int32_t flags) {
  return StartTaskEx(a, b, table, task, status, flags, 0);
}

int32_t MarkTask(intptr_t, UiTask* task, int32_t* status, intptr_t) {
  if (status == nullptr) return -2;
  if (task) {
    *status = 1;
    task->state = 3;
  } else {
    *status = 2;
  }
  return 1;
}

int32_t Yield() {
  PumpUntilMessage();
  return 1;
}

int32_t EndTask(int32_t code, UiTask* task) {
  if (task == nullptr) return 1;
  const UiTaskTable* table = task->table;
  // An exclusive task that finished at once (still state 1) was uncounted
  // when it started.
  bool counted = (task->flags & 1) != 0 && task->state != 1;
  Unlink(task);
  std::free(task);
  if (counted && gModuleHost.exclusiveTasks > 0) gModuleHost.exclusiveTasks--;
  if (table && table->end) table->end(code);
  return 1;
}

int32_t Unsupported(intptr_t, intptr_t) { return -1; }

int32_t GetCursor(int32_t kind, int32_t state, void** cursor) {
  if (cursor) *cursor = nullptr;
  const HostCursor* c = nullptr;
  switch (kind) {
    case 0: c = state == 1 ? &kHourglass : state == 2 ? &kAppStarting : &kArrow; break;
    case 1: c = &kHand; break;
    case 2: c = &kIBeam; break;
    case 3: c = &kSizeNS; break;
    case 4: c = &kSizeWE; break;
    case 5: c = &kCross; break;
    default: return -1;
  }
  if (cursor) *cursor = const_cast<HostCursor*>(c);
  return 1;
}

int32_t GetPalette(const PaletteInfo** info) {
  gPaletteInfo.palette = gModuleHost.screenDepth == 8 ? gModuleHost.palette : nullptr;
  gPaletteInfo.windowIndex = 216;
  gPaletteInfo.windowTextIndex = 217;
  if (info) *info = &gPaletteInfo;
  return 1;
}

}  // namespace

const TaskServiceTable kTaskService{StartTask, StartTaskEx, MarkTask, Yield, EndTask};
const UiServiceTable kUiService{Unsupported, GetCursor, GetPalette};

void SetScreenDepth(int32_t depth) { gModuleHost.screenDepth = depth; }

void CreateDisplayPalette() {
  ModuleHost& h = gModuleHost;
  if (h.palette) return;
  if (h.screenDepth == 0) h.screenDepth = 24;
  if (h.screenDepth != 8) return;
  DisplayPalette& p = gPaletteStore;
  p.version = 0x300;
  p.count = 218;
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++)
        p.entries[r * 36 + g * 6 + b] = PaletteColour{uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0};
  // The system window colour (white) and window-text colour (black).
  p.entries[216] = PaletteColour{0xFF, 0xFF, 0xFF, 0};
  p.entries[217] = PaletteColour{0, 0, 0, 0};
  h.palette = &p;
}

void DeleteDisplayPalette() {
  ModuleHost& h = gModuleHost;
  if (h.screenDepth == 8 && h.palette) h.palette = nullptr;
}

void PumpUntilMessage() {
  for (;;) {
    if (sys::ThreadPeekMessage(nullptr, false)) return;
    if (!gModuleHost.started || KitSchedulerStep() == 0) return;
    // Sleeps until a socket is ready or a post wakes the kit, rather than
    // stepping a kit that has nothing to do yet.
    KitSchedulerWait(kPumpWaitMs);
  }
}
