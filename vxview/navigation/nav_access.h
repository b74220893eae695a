// Navigation's narrow view of the rest of the viewer: the camera quantities
// it reads and writes, the scene measures, the two navigation matrices, and
// the shell, panel and desktop calls it makes. Implemented over the 3D
// library, ViewerState and the desktop layer in nav_access.cpp, so that the
// navigation arithmetic reads like the algorithms it carries out.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"
#include "platform/system/vec3d.h"

// ---- camera (all no-ops or zeros without a camera)
bool HaveCamera();
void CamViewWindow(double& w, double& h);
void CamSetViewWindow(double w, double h);
void CamViewOffset(double& x, double& y);
void CamSetViewOffset(double x, double y);
double CamNearClip();
double CamFarClip();
void CamSetNearClip(double d);
void CamSetFarClip(double d);
bool CamIsPerspective();
void CamSetPerspective(bool perspective);
Vec3d CamPosition();
Vec3d CamLookAt();
Vec3d CamLookUp();
Vec3d CamLookRight();
void CamSetPosition(Vec3d p);
void CamSetLookAt(Vec3d a);
void CamSetLookUp(Vec3d u);
void CamViewport(int& x, int& y, int& w, int& h);
// Camera transform, rows right, up, look-at, position (row vectors).
void CamTransform(double m[4][4]);
void CamTurnAboutUp(double degrees);     // pan
void CamTurnAboutRight(double degrees);  // tilt
void CamMoveAlongOwnAxes(double x, double y, double z);
void CamMarkViewportChanged();

// ---- the two navigation matrices of ViewerState
void SetDragStartTransform(const double m[4][4]);
void GetDragStartTransform(double m[4][4]);
void SetRotationStep(const double m[4][4]);
void GetRotationStep(double m[4][4]);

// ---- scene
bool HaveScene();
Vec3d SceneBoxMin();
Vec3d SceneBoxMax();
Vec3d SceneCentre();
double SceneDiagonal();
// Sets the transform of every clump tagged sceneTag's hierarchy member
// tagged partTag; m is in the library's row-vector form.
void PoseClumps(int32_t sceneTag, int32_t partTag, const float m[4][4]);

// ---- shell and panels
void ShellRenderAndShow(desk::Window window);
// A timer tick that moved nothing; resting: no drag or window-area zoom under way.
void ShellTimerIdle(desk::Window window, bool resting);
void ShellAlignHeadlight();
void ShellReshowImage(desk::Window window);
bool ShellObjectMomentum();
const char* ShellScenePath();
bool ShellOpenSceneDialog(desk::Window window);
void PanelStatusPrompt(int stringId);
void PanelStatusPromptText(const char* text);
void PanelResetStatusBar();
void PanelEnableAnimationButtons(bool enabled);
// Toolbar mouse cycle; each gives a command id or -1.
int32_t ToolbarPress(int x, int y);
int32_t ToolbarTrack(int x, int y);
int32_t ToolbarRelease(int x, int y);
const char* ToolbarPrompt(int32_t commandId);

// ---- desktop
void MenuCheck(desk::Window window, int id, bool checked);
void CaptureMouse(desk::Window window);
void ReleaseMouse();
void SendCommand(desk::Window window, int id);
// The rubber band: a device context of window with a green pen.
struct BandContext;
BandContext* BandBegin(desk::Window window);
void BandOutline(BandContext* band, int left, int top, int right, int bottom);
void BandEnd(BandContext* band);
// Question box (Yes / No) with string stringId, titled caption, owned by
// window; true for Yes.
bool AskYesNo(desk::Window window, int stringId);
// The open-file dialog for a script: initial folder, suggested name in
// name (260 characters, replaced by the choice). False on cancel.
bool ChooseScriptFile(desk::Window window, const char* initialFolder, char* name);
