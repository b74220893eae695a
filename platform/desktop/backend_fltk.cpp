// The fltk backend (placeholder until the real windows land).
#include "platform/desktop/core.h"
namespace desk {
bool InstallFltkBackend(BackendOps*) { return false; }
}  // namespace desk
