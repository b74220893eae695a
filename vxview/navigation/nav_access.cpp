// Navigation's access to the camera, the scene, ViewerState, the shell, the
// panels and the desktop layer (see nav_access.h). Every camera quantity is
// read from and written to the 3D library's camera; nothing is cached.
#include "vxview/navigation/nav_access.h"

#include <cstring>
#include <string>

#include "platform/render3d/render3d.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/camera_show.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

namespace {

// Gives navigation plain functions over the viewer's camera, scene, toolbar and desktop calls,
// converting between its doubles and the 3D library's floats. Camera getters fall back to zeros,
// false or the identity when there is no camera, and setters then do nothing, so callers may skip
// the check. Two matrices in gViewer carry a rotation drag between calls: the orientation at the
// press and the latest step, which momentum replays. Band drawing is a begin, outline, end
// sequence around one context.
r3d::Camera* Cam() { return gViewer.camera; }

Vec3d FromR3d(const r3d::Vec3& v) { return {v.x, v.y, v.z}; }
// Narrowing to float happens here, so a value written to the camera and read back can differ
// slightly from the double that was passed in.
r3d::Vec3 ToR3d(Vec3d v) {
  r3d::Vec3 r;
  r.x = static_cast<float>(v.x);
  r.y = static_cast<float>(v.y);
  r.z = static_cast<float>(v.z);
  return r;
}

void FromMatrix(const r3d::Matrix* m, double out[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = r3d::MatrixGetElement(m, i, j);
}

// Row and column indices match FromMatrix, so a matrix stored and fetched again keeps its layout,
// with its elements rounded to float.
void ToMatrix(const double in[4][4], r3d::Matrix* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r3d::MatrixSetElement(m, i, j, static_cast<float>(in[i][j]));
}

void LoadString(int id, char* out, int size) {
  // Emptied first so the text is still a valid string if the load writes nothing; size must
  // therefore be at least 1.
  out[0] = '\0';
  desk::LoadStringRes(instance, id, out, size);
}

}  // namespace

bool HaveCamera() { return Cam() != nullptr; }

// Without a camera both sizes come back 0. DynamicZoomBy then computes 0 for the new sizes and its
// test for positive values stops it.
void CamViewWindow(double& w, double& h) {
  float fw = 0, fh = 0;
  if (Cam()) r3d::CameraGetViewWindow(Cam(), &fw, &fh);
  w = fw;
  h = fh;
}
void CamSetViewWindow(double w, double h) {
  if (Cam()) r3d::CameraSetViewWindow(Cam(), static_cast<float>(w), static_cast<float>(h));
}
void CamViewOffset(double& x, double& y) {
  float fx = 0, fy = 0;
  if (Cam()) r3d::CameraGetViewOffset(Cam(), &fx, &fy);
  x = fx;
  y = fy;
}
void CamSetViewOffset(double x, double y) {
  if (Cam()) r3d::CameraSetViewOffset(Cam(), static_cast<float>(x), static_cast<float>(y));
}
double CamNearClip() { return Cam() ? r3d::CameraGetNearClip(Cam()) : 0.0; }
double CamFarClip() { return Cam() ? r3d::CameraGetFarClip(Cam()) : 0.0; }
// The order of the two planes is not checked here. Callers keep near below far: MoveFrontClipBy,
// for one, pushes the far plane out before it moves the near one.
void CamSetNearClip(double d) {
  if (Cam()) r3d::CameraSetNearClip(Cam(), static_cast<float>(d));
}
void CamSetFarClip(double d) {
  if (Cam()) r3d::CameraSetFarClip(Cam(), static_cast<float>(d));
}
// A missing camera reads as not perspective, the same answer as a parallel projection.
bool CamIsPerspective() { return Cam() && r3d::CameraGetProjection(Cam()) == r3d::PROJECTION_PERSPECTIVE; }
void CamSetPerspective(bool perspective) {
  if (Cam())
    r3d::CameraSetProjection(Cam(), perspective ? r3d::PROJECTION_PERSPECTIVE : r3d::PROJECTION_PARALLEL);
}
Vec3d CamPosition() {
  r3d::Vec3 v{};
  if (Cam()) r3d::CameraGetPosition(Cam(), &v);
  return FromR3d(v);
}
Vec3d CamLookAt() {
  r3d::Vec3 v{};
  if (Cam()) r3d::CameraGetLookAt(Cam(), &v);
  return FromR3d(v);
}
Vec3d CamLookUp() {
  r3d::Vec3 v{};
  if (Cam()) r3d::CameraGetLookUp(Cam(), &v);
  return FromR3d(v);
}
Vec3d CamLookRight() {
  r3d::Vec3 v{};
  if (Cam()) r3d::CameraGetLookRight(Cam(), &v);
  return FromR3d(v);
}
void CamSetPosition(Vec3d p) {
  if (Cam()) r3d::CameraSetPosition(Cam(), ToR3d(p));
}
void CamSetLookAt(Vec3d a) {
  if (Cam()) r3d::CameraSetLookAt(Cam(), ToR3d(a));
}
void CamSetLookUp(Vec3d u) {
  if (Cam()) r3d::CameraSetLookUp(Cam(), ToR3d(u));
}
void CamViewport(int& x, int& y, int& w, int& h) {
  x = y = w = h = 0;
  if (Cam()) r3d::CameraGetViewport(Cam(), &x, &y, &w, &h);
}
void CamTransform(double m[4][4]) {
  // The identity is written first so that both early returns below leave the caller a usable
  // matrix.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0 : 0.0;
  if (!Cam()) return;
  r3d::Matrix* t = r3d::MatrixCreate();
  if (!t) return;
  r3d::CameraGetTransform(Cam(), t);
  FromMatrix(t, m);
  r3d::MatrixDestroy(t);
}
// Takes degrees; the mouse code passes pixels divided by 8, so a 16 pixel move turns the camera by
// 2 degrees.
void CamTurnAboutUp(double degrees) {
  if (Cam()) r3d::CameraTurnAboutUp(Cam(), static_cast<float>(degrees));
}
void CamTurnAboutRight(double degrees) {
  if (Cam()) r3d::CameraTurnAboutRight(Cam(), static_cast<float>(degrees));
}
// Moves the camera without touching its clip distances. A caller that wants the planes to stay put
// in the scene must shift them by the opposite amount, as the perspective drag does with -k after
// moving by k.
void CamMoveAlongOwnAxes(double x, double y, double z) {
  if (Cam()) r3d::CameraMove(Cam(), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void CamMarkViewportChanged() {
  if (Cam()) r3d::CameraMarkViewport(Cam());
}

// The orientation at the press. Each drag step applies the whole rotation since then to it, so
// rounding does not build up from step to step.
void SetDragStartTransform(const double m[4][4]) {
  if (gViewer.dragStartTransform) ToMatrix(m, gViewer.dragStartTransform);
}
void GetDragStartTransform(double m[4][4]) {
  if (gViewer.dragStartTransform)
    FromMatrix(gViewer.dragStartTransform, m);
  else
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i][j] = i == j;
}
// Overwritten on each drag step, so momentum continues with the last movement rather than the
// whole drag.
void SetRotationStep(const double m[4][4]) {
  if (gViewer.rotationStep) ToMatrix(m, gViewer.rotationStep);
}
void GetRotationStep(double m[4][4]) {
  // The identity fallback makes a momentum step leave the camera's orientation rows as they are.
  if (gViewer.rotationStep)
    FromMatrix(gViewer.rotationStep, m);
  else
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i][j] = i == j;
}

bool HaveScene() { return gViewer.scene != nullptr; }
Vec3d SceneBoxMin() { return {gViewer.sceneBoxMin[0], gViewer.sceneBoxMin[1], gViewer.sceneBoxMin[2]}; }
Vec3d SceneBoxMax() { return {gViewer.sceneBoxMax[0], gViewer.sceneBoxMax[1], gViewer.sceneBoxMax[2]}; }
Vec3d SceneCentre() { return {gViewer.sceneCentre[0], gViewer.sceneCentre[1], gViewer.sceneCentre[2]}; }
double SceneDiagonal() { return gViewer.sceneDiagonal; }

namespace {
// Carries the tags and matrix through the void pointer, since the callbacks below capture nothing
// and so can convert to plain function pointers.
struct PoseArg {
  int32_t partTag;
  r3d::Matrix* matrix;
  int32_t sceneTag;
};
}  // namespace

// Walks the scene for clumps tagged sceneTag, then walks each one's hierarchy for parts tagged
// partTag and gives them the matrix. Both callbacks return their clump whether or not it matched,
// so duplicate tags are not treated as an error.
void PoseClumps(int32_t sceneTag, int32_t partTag, const float m[4][4]) {
  if (!gViewer.scene) return;
  PoseArg arg{partTag, nullptr, sceneTag};
  r3d::Matrix* matrix = r3d::MatrixCreate();
  if (!matrix) return;
  r3d::MatrixIdentity(matrix);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r3d::MatrixSetElement(matrix, i, j, m[i][j]);
  arg.matrix = matrix;
  r3d::SceneForAllClumps(
      gViewer.scene,
      [](r3d::Clump* clump, void* p) -> r3d::Clump* {
        PoseArg* a = static_cast<PoseArg*>(p);
        if (r3d::ClumpGetTag(clump) != a->sceneTag) return clump;
        r3d::ClumpForAllInHierarchy(
            clump,
            [](r3d::Clump* part, void* q) -> r3d::Clump* {
              PoseArg* b = static_cast<PoseArg*>(q);
              if (r3d::ClumpGetTag(part) == b->partTag) r3d::ClumpSetTransform(part, b->matrix);
              return part;
            },
            a);
        return clump;
      },
      &arg);
  // The matrix belongs to this function and is needed until the walk has finished.
  r3d::MatrixDestroy(matrix);
}

void ShellRenderAndShow(desk::Window window) { RenderAndShow(window); }
void ShellTimerIdle(desk::Window window, bool resting) { ViewRestTick(window, resting); }
void ShellAlignHeadlight() { AlignHeadlight(); }
void ShellReshowImage(desk::Window window) {
  // Shows the image already drawn, without rendering; an incomplete image is left alone.
  if (!gViewer.camera || !CameraImageComplete()) return;
  desk::DC dc = desk::GetDC(window);
  ShowCamera(gViewer.camera, dc);
  desk::ReleaseDC(window, dc);
}
bool ShellObjectMomentum() { return gSettings.objectMomentum != 0; }
const char* ShellScenePath() { return gViewer.currentScenePath; }
bool ShellOpenSceneDialog(desk::Window window) { return OpenSceneDialog(window); }

void PanelStatusPrompt(int stringId) {
  char text[256];
  LoadString(stringId, text, sizeof text);
  SetStatusPrompt(text);
}
void PanelStatusPromptText(const char* text) { SetStatusPrompt(text ? text : ""); }
void PanelResetStatusBar() { ResetStatusBar(); }
void PanelEnableAnimationButtons(bool enabled) { EnableAnimationButtons(enabled); }
int32_t ToolbarPress(int x, int y) {
  // With no toolbar the answer is -1, which NavLeftPress takes as a press outside the buttons and
  // goes on to start a drag.
  return toolbar.buttons ? PressButton(toolbar.buttons, x, y, false) : -1;
}
int32_t ToolbarTrack(int x, int y) {
  return toolbar.buttons ? TrackButton(toolbar.buttons, x, y, false) : -1;
}
int32_t ToolbarRelease(int x, int y) {
  return toolbar.buttons ? ReleaseButton(toolbar.buttons, x, y, false) : -1;
}
// Never returns null, so the result can go straight to the status prompt.
const char* ToolbarPrompt(int32_t commandId) {
  const char* p = toolbar.buttons ? ButtonPrompt(toolbar.buttons, commandId) : nullptr;
  return p ? p : "";
}

void MenuCheck(desk::Window window, int id, bool checked) {
  desk::Menu menu = desk::GetMenu(window);
  if (menu) desk::CheckMenuItem(menu, id, checked ? desk::MF_CHECKED : desk::MF_UNCHECKED);
}
void CaptureMouse(desk::Window window) { desk::SetCapture(window); }
void ReleaseMouse() { desk::ReleaseCapture(); }
void SendCommand(desk::Window window, int id) {
  desk::SendMessage(window, desk::WM_COMMAND, static_cast<uintptr_t>(id), 0);
}

struct BandContext {
  desk::Window window;
  desk::DC dc;
  desk::Pen pen;
  desk::GdiObject previousPen;
};

// The caller owns the returned context and must pass it to BandEnd, which gives back the device
// context, the pen and the memory.
BandContext* BandBegin(desk::Window window) {
  BandContext* band = new BandContext{};
  band->window = window;
  band->dc = desk::GetDC(window);
  band->pen = desk::CreatePen(desk::PS_SOLID, 1, desk::RGB(0, 255, 0));
  band->previousPen = desk::SelectObject(band->dc, band->pen);
  desk::SelectObject(band->dc, desk::GetStockObject(desk::DKGRAY_BRUSH));
  return band;
}
void BandOutline(BandContext* band, int left, int top, int right, int bottom) {
  if (!band) return;
  desk::MoveTo(band->dc, left, top);
  desk::LineTo(band->dc, left, bottom);
  desk::LineTo(band->dc, right, bottom);
  desk::LineTo(band->dc, right, top);
  desk::LineTo(band->dc, left, top);
}
void BandEnd(BandContext* band) {
  if (!band) return;
  // The old pen goes back first, because a pen should not be deleted while it is selected into a
  // device context.
  desk::SelectObject(band->dc, band->previousPen);
  desk::DeleteObject(band->pen);
  desk::ReleaseDC(band->window, band->dc);
  delete band;
}

bool AskYesNo(desk::Window window, int stringId) {
  char text[512];
  LoadString(stringId, text, sizeof text);
  // Any answer other than Yes, including a failed box, counts as no.
  return desk::MessageBox(window, text, caption, desk::MB_ICONQUESTION | desk::MB_YESNO) == desk::IDYES;
}

// name is both input and output: it must hold a terminated string on entry, and have room for 260
// characters.
bool ChooseScriptFile(desk::Window window, const char* initialFolder, char* name) {
  char filterName[256], title[256];
  LoadString(IDS_SCRIPT_FILTER, filterName, sizeof filterName);
  LoadString(IDS_OPEN_SCRIPT_TITLE, title, sizeof title);
  // Kept in a named string because ofn stores only its pointer, which must stay valid until the
  // dialog closes.
  std::string description = std::string(filterName) + " (*.vxa)";
  desk::OpenFileName ofn{};
  ofn.owner = window;
  ofn.filterDescription = description.c_str();
  ofn.filterPattern = "*.vxa";
  ofn.filterIndex = 1;
  ofn.initialDir = initialFolder;
  ofn.file = name;
  ofn.maxFile = 260;
  ofn.title = title;
  ofn.flags = desk::OFN_FILEMUSTEXIST | desk::OFN_PATHMUSTEXIST | desk::OFN_SHOWHELP;
  return desk::GetOpenFileName(&ofn);
}
