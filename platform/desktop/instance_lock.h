// One viewer per user session: an advisory lock (flock) on a file named for
// the program in $VX_INSTANCE_LOCK_DIR, else $XDG_RUNTIME_DIR, else /tmp
// with the user id in the name. The kernel drops the lock when its holder
// ends, so a crashed viewer never leaves it stuck.
#pragma once

namespace desk {

// True when this process now holds the lock for name (or already held it);
// false when another live process holds it or the file cannot be opened.
bool SingleInstanceAcquire(const char* name);
void SingleInstanceRelease();

}  // namespace desk
