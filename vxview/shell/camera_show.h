// Showing the camera's image in the main window: the 3D library knows
// nothing of the desktop layer, so the viewer copies the part of the image
// changed since the last show onto a device context itself.
#pragma once

#include "platform/desktop/desktop.h"
#include "platform/render3d/render3d.h"

// Copies the part of the viewport changed since the last show (all of it
// after a clear or after CameraMarkViewport) to dc at the viewport's
// position in the window's client area, and forgets that change. Does
// nothing for a null camera or context, or when nothing changed.
void ShowCamera(r3d::Camera* camera, desk::DC dc);
