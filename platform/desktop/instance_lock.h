// One viewer per display: an advisory lock (flock) on a file named for the
// program and the session it shows on, in $VX_INSTANCE_LOCK_DIR, else
// $XDG_RUNTIME_DIR, else /tmp with the user id in the name. The session is
// the X display of the FLTK backend ($DISPLAY without its screen number), or
// for the headless backend $VX_HEADLESS_SESSION, else the process's session
// id; so one person on two displays (or two remote sessions) runs a viewer
// on each. The kernel drops the lock when its holder ends, so a crashed
// viewer never leaves it stuck.
#pragma once
#include <string>

namespace desk {

// True when this process now holds the lock for name (or already held it);
// false when another live process holds it or the file cannot be opened.
bool SingleInstanceAcquire(const char* name);
// The session the lock of this process is for, as a key ("display:1",
// "displaylocalhost:10", "headless-1234").
std::string SingleInstanceSession();
// The key of an X display name: the screen number and a "unix" host do not
// count (":1", ":1.0" and "unix:1" are one display).
std::string DisplaySession(const char* display);
void SingleInstanceRelease();

}  // namespace desk
