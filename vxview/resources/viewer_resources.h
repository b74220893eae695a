// The viewer's own resources: the string table (every text the viewer shows,
// by number), menu 101 and accelerator table 108. RegisterViewerResources
// puts them into the desktop layer's resource tables at start-up; the panels
// add their dialog templates and images through RegisterPanelResources.
#pragma once

#include "platform/desktop/desktop.h"

// String ids.
enum : int {
  IDS_CAPTION = 1,
  IDS_NO_LIBRARY = 2,
  IDS_CAMERA_NO_MEMORY = 3,
  IDS_NO_CAMERA = 4,
  IDS_NO_SCENE = 5,
  IDS_HEADER_TYPE = 6,
  IDS_HEADER_DATA = 7,
  IDS_PIXEL_DEPTH = 8,
  IDS_INCOMPATIBLE = 9,
  IDS_READ_ERROR = 16,
  IDS_ONE_FILE = 17,
  IDS_OPEN_SCENE_FIRST = 18,
  IDS_SAVE_SETTINGS = 19,
  IDS_ALREADY_RUNNING = 20,
  IDS_ROTATE_CAMERA = 21,
  IDS_MOVE_CAMERA = 22,
  IDS_DYNAMIC_ZOOM = 23,
  IDS_ROTATE = 24,
  IDS_MOVE_BACK_CLIP = 25,
  IDS_MOVE_FRONT_CLIP = 32,
  IDS_ROTATE_DRAWING_AXIS = 33,
  IDS_ROTATE_VIEW_AXIS = 34,
  IDS_SECOND_POINT = 35,
  IDS_FIRST_POINT = 36,
  IDS_FIRST_WINDOW_POINT = 37,
  IDS_SCENE_FILTER = 38,
  IDS_OPEN_SCENE_TITLE = 39,
  IDS_SCRIPT_FILTER = 40,
  IDS_OPEN_SCRIPT_TITLE = 41,
  IDS_STATUS_FONT = 50,
  IDS_PROMPT_OPEN = 51,
  IDS_PROMPT_ZOOM_IN = 52,
  IDS_PROMPT_ZOOM_OUT = 53,
  IDS_PROMPT_WINDOW_AREA = 54,
  IDS_PROMPT_FIT = 55,
  IDS_PROMPT_STOP = 56,
  IDS_PROMPT_PLAY = 57,
  IDS_PROMPT_REVERSE = 64,
  IDS_PROMPT_REWIND = 65,
  IDS_SAVED_VIEWS = 66,
  IDS_MEASURE_FIRST = 70,
  IDS_MEASURE_SECOND = 71,
};

// One row of the string table.
struct StringResource {
  int id;
  const char* text;
};
extern const StringResource kViewerStrings[];
extern const int kViewerStringCount;

// Adds the string table, menu 101 and accelerator table 108.
void RegisterViewerResources(desk::Instance instance);
