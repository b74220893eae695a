// Saved views: the "&Saved Views" submenu at the top of the View menu, filled
// from a scene file's view chunks, and putting the camera into a chosen view.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

struct SavedView;

void ClearSavedViews(desk::Window window);
bool AddSavedView(desk::Window window, const SavedView* record);
void ApplySavedView(desk::Window window, int index);
