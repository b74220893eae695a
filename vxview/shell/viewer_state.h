// The viewer's shared state: the one ViewerState (camera, scene, headlight,
// home view, scene extent, paths), the settings with the recent-file slots,
// the saved views, and the program-wide handles of the main window. Every
// viewer part includes this header; the shell's operations are in their own
// headers (main_window.h, render_context.h, scene_loader.h, commands.h,
// settings.h, saved_views.h), included where they are used.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

namespace r3d {
struct Camera;
struct Scene;
struct Light;
struct Matrix;
}  // namespace r3d

inline constexpr int VX_PATH_SIZE = 260;  // a path of 259 characters and its terminator
inline constexpr int VX_CAPTION_SIZE = 256;
inline constexpr int VX_TOOLBAR_HEIGHT = 26;  // client rows 0..25
inline constexpr int VX_STATUS_HEIGHT = 20;   // the bottom 20 rows
inline constexpr int VX_BANDS_HEIGHT = 46;    // toolbar + status strips

// Camera state that View > Reset returns to (fields in this order).
struct HomeCameraState {
  float nearClip = 0;
  float farClip = 0;
  float viewWindowWidth = 0;
  float viewWindowHeight = 0;
  int32_t projection = 0;           // 1 perspective, 2 parallel
  float background[3] = {0, 0, 0};  // red, green, blue, 0..1
  float viewOffsetX = 0;
  float viewOffsetY = 0;
  r3d::Matrix* transform = nullptr;  // none until the first save
};

struct ViewerState {
  r3d::Camera* camera = nullptr;
  r3d::Scene* scene = nullptr;
  r3d::Light* headlight = nullptr;
  bool contextReady = false;  // set once by OpenRenderingContext
  HomeCameraState homeView;
  r3d::Matrix* rotationStep = nullptr;        // contents set by mouse navigation
  r3d::Matrix* dragStartTransform = nullptr;  // contents set by mouse navigation
  float sceneBoxMin[3] = {0, 0, 0};
  float sceneBoxMax[3] = {0, 0, 0};
  float sceneCentre[3] = {0, 0, 0};
  float sceneDiagonal = 0;
  char currentScenePath[VX_PATH_SIZE] = {};
  char sceneReference[VX_PATH_SIZE] = {};
  int upAxis = 1;  // View > Up Axis: 1 the scene is taken as Z-up, 2 as Y-up
  // Bookkeeping of the library state this record holds open.
  bool libraryOpen = false;
  bool sceneResourcesOpen = false;
};

extern ViewerState gViewer;

inline constexpr int RECENT_FILE_SLOTS = 10;

// Settings kept in "vxview.ini" (sections "Options" and "Files").
struct ViewerSettings {
  uint32_t backgroundColour = 0x02000000;     // packed 0x02BBGGRR, default black
  int32_t objectMomentum = 0;                 // non-zero: rotation momentum on
  int32_t walkThruMap = 1;                    // read and written back only
  bool settingsChanged = false;               // set by momentum and colour commands
  char* recentFiles[RECENT_FILE_SLOTS] = {};  // 260-byte slots, slot 0 most recent
  int32_t recentFileCount = 0;                // slots in use, always the first ones
};

extern ViewerSettings gSettings;

// One saved view of a scene file (588 bytes, in the order the reader fills it).
struct SavedView {
  char name[256];
  char description[256];
  float lookAt[3];
  float lookUp[3];
  float viewWindowWidth, viewWindowHeight;
  float viewOffsetX, viewOffsetY;
  float nearClip;
  float farClip;
  float position[3];
  int32_t word0;
  int32_t perspective;  // non-zero: perspective; 0: parallel
  int32_t word2, word3;
};
static_assert(sizeof(SavedView) == 588, "SavedView is 588 bytes");

inline constexpr int MAX_SAVED_VIEWS = 15;
extern SavedView savedViews[MAX_SAVED_VIEWS];
extern int32_t savedViewCount;

// Program-wide handles of the main window.
extern desk::Instance instance;        // remembered first thing at start-up
extern desk::Window mainWindow;        // none until created
extern char caption[VX_CAPTION_SIZE];  // string 1, title of every message box
