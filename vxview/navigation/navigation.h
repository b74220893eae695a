// Navigation and animation: the operations the shell, the command dispatcher
// and the toolbar call. The view model (standard views, lens presets, zoom,
// fit, window-area zoom and the helpers behind them), mouse navigation with
// the arcball and rotation momentum, the .vxa animation script parser and
// playback on the main window's 20-millisecond timer.
//
// Every operation reads the one camera of ViewerState, computes, and writes
// the camera back; nothing here keeps a copy of camera quantities. Handlers
// that draw or render take the main window; points are client pixels.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/desktop/desktop.h"

// ---------------------------------------------------------------- view model

// One row of the View > Standard table.
struct StandardView {
  int command;           // 40004 .. 40011
  const char* menuText;  // e.g. "&Front"
  double lookAt[3];
  double lookUp[3];
};
extern const StandardView kStandardViews[8];  // in command order 40004..40011
// The row for a command id, or nullptr.
const StandardView* FindStandardView(int command);

// One row of the Settings > Camera lens table (40032 .. 40038).
struct LensPreset {
  int command;
  const char* menuText;
  double focalLength;  // mm on a 35 mm camera
};
extern const LensPreset kLensPresets[7];

// Command ids of this subsystem.
enum : int {
  CMD_ZOOM_IN = 40001,
  CMD_ZOOM_OUT = 40002,
  CMD_FIT = 40003,
  CMD_VIEW_FRONT = 40004,
  CMD_VIEW_BACK = 40005,
  CMD_VIEW_TOP = 40006,
  CMD_VIEW_BOTTOM = 40007,
  CMD_VIEW_RIGHT = 40008,
  CMD_VIEW_LEFT = 40009,
  CMD_VIEW_ISO = 40010,
  CMD_VIEW_RISO = 40011,
  CMD_WINDOW_AREA = 40024,
  CMD_CAMERA_OFF = 40031,
  CMD_LENS_FISHEYE = 40032,
  CMD_LENS_TELESCOPIC = 40038,
  CMD_LENS_CUSTOM = 40039,
  CMD_OPEN_SCRIPT = 50065,
  CMD_PLAY = 50066,
  CMD_STOP = 50067,
  CMD_REVERSE = 50068,
  CMD_REWIND = 50069,
};

// Viewport height / width as floating point.
double ViewportAspect();
// Raises w and h to floor (floor < 0: no floor), then widens one of them so
// that h / w == aspect.
void FitWindowToAspect(double& w, double& h, double floor, double aspect);
// Least and greatest depth of the eight scene box corners along look-at,
// each raised to 0.25.
void SceneDepthRange(double& nearD, double& farD);
// Clip planes to the scene's depth range, view offset to (0, 0), stops
// momentum, aligns the headlight.
void FitClipToScene();
double DistanceToSceneCentre();
// (least, greatest) of corner . direction over the scene box corners.
void BoxExtentAlong(const double direction[3], double& least, double& greatest);
// Camera to look along at with up up, at its current distance from the scene
// centre, straight at the centre; clip planes fitted to the scene.
void OrbitToDirection(const double at[3], const double up[3]);
// Shows the camera's last image on the window again, without rendering.
void ReshowImage(desk::Window window);

void ZoomIn();
void ZoomOut();
void FitView();
void SetLensPreset(desk::Window window, int command);  // renders
// Perspective lens of focal length f mm (the presets' rule for any f); renders.
void SetLensFocalLength(desk::Window window, double focalLength);
void CameraOff(desk::Window window);  // renders when it changes
// Check marks of the Settings > Camera and View > Standard submenus.
void UpdateLensMarks(desk::Window window);
void UpdateViewMarks(desk::Window window);

// ---------------------------------------------------------------- window area

extern bool windowAreaMode;  // the two-point input is in progress

void StartWindowArea(desk::Window window);                  // command 40024
void WindowAreaPress(desk::Window window, int x, int y);    // left press
void WindowAreaMove(desk::Window window, int x, int y);     // pointer move
void WindowAreaRelease(desk::Window window, int x, int y);  // left release
void CancelWindowArea(desk::Window window);
// Zooms so that the rectangle (client pixels, top-left and bottom-right)
// fills the viewport with its centre at the viewport centre; renders.
void ZoomToRectangle(desk::Window window, int x1, int y1, int x2, int y2);

// ---------------------------------------------------------------- mouse

enum DragMode : int {
  NoDrag = 0,
  Rotate = 1,
  RotateCamera = 2,
  MoveCamera = 3,
  MoveFrontClip = 4,
  MoveBackClip = 5,
};
extern DragMode dragMode;
extern bool momentumActive;  // a rotation increment is ready for the timer

// keys: the mouse message's key flags (MK_SHIFT 0x0004, MK_CONTROL 0x0008).
void NavLeftPress(desk::Window window, int x, int y, uint32_t keys);
void NavRightPress(desk::Window window, int x, int y, uint32_t keys);
void NavPointerMove(desk::Window window, int x, int y);
void NavLeftRelease(desk::Window window, int x, int y);
void NavRightRelease(desk::Window window);
// Turns the scene once more by the last rotation increment.
void MomentumStep();
void MoveFrontClipBy(double d);
void MoveBackClipBy(double d);
void DynamicZoomBy(double k);

// ---------------------------------------------------------------- scripts

struct ClumpPose {
  int32_t sceneTag;
  int32_t partTag;
  double matrix[3][4];  // rows of x'_i = a_i0 x + a_i1 y + a_i2 z + t_i
  ClumpPose* next;
};

struct ScriptFrame {
  int32_t number;
  int32_t perspective;
  float position[3];
  float lookAt[3];
  float lookUp[3];
  float viewWindow[2];
  float viewOffset[2];
  float nearClip, farClip;
  ClumpPose* poses;
  ScriptFrame* next;
  ScriptFrame* prev;
};

extern ScriptFrame* scriptHead;  // the loaded script, or nullptr

// Reads the .vxa file derived from path (its last "." onward becomes ".vxa").
// Returns the first frame, or nullptr; never reports an error.
ScriptFrame* ParseAnimationScript(const char* path);
void FreeAnimationScript(ScriptFrame* first);
// Frees the script; scriptHead and currentFrame become nullptr.
void DiscardScript();
// File > Open Script (50065).
void OpenScript(desk::Window window);

// ---------------------------------------------------------------- playback

extern int playDirection;  // 1 forward, 0 stopped, -1 reverse
extern ScriptFrame* currentFrame;

void PlayAnimation();
void StopAnimation();
void ReverseAnimation();
void RewindAnimation(desk::Window window);
// One tick of timer 1: an animation frame while playing, else a momentum
// step, else the shell's rest check (ViewRestTick).
void TimerTick(desk::Window window);
void ApplyFrame(const ScriptFrame* frame);
void ApplyClumpPose(const ClumpPose* pose);

// ---------------------------------------------------------------- pointer

// The ray through client point (x, y) (pixel centres at .5): origin and a
// direction whose look-at component is 1. False without a camera or viewport.
bool PixelRay(double x, double y, double origin[3], double direction[3]);
// The world point the last render drew at client pixel (x, y); false where
// only background shows.
bool PickSurface(int x, int y, double world[3]);
// Client position of a world point; false behind a perspective camera.
bool ProjectToClient(const double world[3], double& x, double& y);
// Zooms by scale (< 1 in) keeping the point under client (x, y) in place:
// perspective moves the camera along the pointer's ray, parallel shrinks the
// view window about the point.
void ZoomAboutPoint(double x, double y, double scale);
// The view scale of a wheel turn of delta (WHEEL_DELTA per notch).
double WheelScale(int delta);
// WM_MOUSEWHEEL over the viewport: zooms about the pointer and renders.
void WheelZoomAt(desk::Window window, int x, int y, int delta);
// Turns the scene about its centre, to the right and upwards on screen.
void RotateByKeys(double rightDegrees, double upDegrees);
inline constexpr double VX_KEY_ROTATE_DEGREES = 5.0;

// ---------------------------------------------------------------- measure

inline constexpr double VX_MEASURE_SNAP_PIXELS = 6.0;  // a vertex this near the pointer is taken
struct MeasureState {
  bool active = false;  // Settings > Measure is taking clicks
  int points = 0;       // 0, 1 or 2 picked
  double point[2][3] = {};
  bool snapped[2] = {};
};
extern MeasureState measure;

// Settings > Measure (40060): clears earlier marks and asks for two points.
void StartMeasure(desk::Window window);
// Ends the measure and removes its marks (every other command does this).
void EndMeasure(desk::Window window);
// A left press while measuring: picks, marks, and after the second point
// shows the distance and its components in the status panes.
void MeasurePress(desk::Window window, int x, int y);
// The point a click at client (x, y) measures from: the drawn surface's
// point, or a visible mesh vertex within VX_MEASURE_SNAP_PIXELS (snapped).
// False where neither is found.
bool MeasurePick(int x, int y, double world[3], bool& snapped);
// The status texts of a finished measure.
void FormatMeasure(char* left, size_t leftSize, char* right, size_t rightSize);
// Draws the picked points (and the line between them) over the image.
void DrawMeasureMarks(desk::DC dc);

// Returns every navigation, window-area and playback state to its start-up
// value (no script, no drag, no momentum). For a fresh viewer and for tests.
void ResetNavigationState();
