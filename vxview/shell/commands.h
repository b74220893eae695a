// Command dispatch: the one place that maps a command id (menu, accelerator,
// toolbar, run-time menu items) to its action.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

enum : int {
  CMD_OPEN = 102,
  CMD_EXIT = 104,
  CMD_ABOUT = 106,
  CMD_RESET = 123,
  CMD_MOMENTUM = 130,
  CMD_BACKGROUND = 131,
  CMD_MOUSE_HELP = 142,
  CMD_LEVELS = 40012,
  CMD_SAVE_IMAGE = 40050,
  CMD_LIGHTS_OFF = 40015,
  CMD_LIGHTS_ON = 40017,
  CMD_CTRL_W = 40020,
  CMD_UP_Z = 40051,
  CMD_UP_Y = 40052,
  CMD_MEASURE = 40060,
  CMD_SHADING_SMOOTH = 40061,
  CMD_SHADING_FLAT = 40062,
  CMD_EDGES = 40063,
  CMD_MENU_SEPARATOR = 600,
  CMD_RECENT_FIRST = 601,
  CMD_RECENT_LAST = 610,
  CMD_SAVED_VIEW_FIRST = 800,
  CMD_SAVED_VIEW_LAST = 814,
};

// View > Up Axis: 1 Z, 2 Y. An imported file is read again taken as that
// axis up; a scene file is turned; either is framed again from the
// isometric view.
void SetUpAxis(desk::Window window, int axis);
void UpdateUpAxisMarks(desk::Window window);
void DispatchCommand(desk::Window window, int id);
