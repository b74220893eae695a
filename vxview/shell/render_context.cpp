// The rendering context: the 3D library opened for the main window, the one
// camera and scene, the headlight, the home view, the viewport fitted to the
// middle band of the client area, backdrop centring and render-and-show.
#include "vxview/shell/render_context.h"

#include <malloc.h>

#include <cassert>
#include <cstring>

#include "platform/render3d/render3d.h"
#include "platform/system/clock.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/camera_show.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/viewer_state.h"
#include "vxview/shell/settings.h"

ViewerState gViewer;
ContextFault contextFault = ContextFault::None;

namespace {

void StopBox(desk::Window window, int id) {
  char text[512];
  desk::LoadStringRes(instance, id, text, sizeof text);
  desk::MessageBox(window, text, caption, desk::MB_ICONSTOP | desk::MB_OK);
}

}  // namespace

bool OpenRenderingContext(desk::Window window) {
  // A fixed trim threshold for the heap: the renderer's helper threads and
  // the import's scene builders allocate from arenas of their own, whose
  // free tops malloc_trim leaves alone; free gives such a top back once
  // it passes the threshold, which glibc otherwise raises to twice the
  // largest block freed (tens of MB after a big scene, kept resident in
  // every arena). Fixing it also keeps blocks of 128 KB and more mapped
  // on their own, so that they go back when freed.
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  // The library reports the display's depth to the loader and the palette.
  desk::DC screen = desk::GetDC(nullptr);
  r3d::SetDisplayDepth(desk::GetDeviceCaps(screen, BITSPIXEL));
  desk::ReleaseDC(nullptr, screen);
  if (contextFault == ContextFault::Library || !r3d::LibraryOpen("MSWindows")) {
    StopBox(window, IDS_NO_LIBRARY);
    return false;
  }
  gViewer.libraryOpen = true;
  ResetRestState();
  bool cameraFault = contextFault == ContextFault::Camera || contextFault == ContextFault::CameraNoMemory;
  gViewer.camera = cameraFault ? nullptr : r3d::CameraCreate(VX_WINDOW_WIDTH, VX_WINDOW_HEIGHT);
  if (!gViewer.camera) {
    int error = contextFault == ContextFault::CameraNoMemory ? r3d::ERROR_OUT_OF_MEMORY
                : contextFault == ContextFault::Camera       ? r3d::ERROR_GENERAL
                                                             : r3d::LastError();
    StopBox(window, error == r3d::ERROR_OUT_OF_MEMORY ? IDS_CAMERA_NO_MEMORY : IDS_NO_CAMERA);
    r3d::LibraryClose();
    gViewer.libraryOpen = false;
    return false;
  }
  SaveHomeView();  // before the setting: the empty scene's home keeps the library's background
  float rgb[3];
  UnpackColour(gSettings.backgroundColour, rgb);
  r3d::CameraSetBackground(gViewer.camera, rgb[0], rgb[1], rgb[2]);
  gViewer.scene = contextFault == ContextFault::Scene ? nullptr : CreateEmptyScene();
  if (!gViewer.scene) {
    r3d::CameraDestroy(gViewer.camera);
    gViewer.camera = nullptr;
    r3d::LibraryClose();
    gViewer.libraryOpen = false;
    StopBox(window, IDS_NO_SCENE);
    return false;
  }
  gViewer.rotationStep = r3d::MatrixCreate();
  gViewer.dragStartTransform = r3d::MatrixCreate();
  gViewer.contextReady = true;
  return true;
}

void CloseRenderingContext() {
  if (gViewer.rotationStep) r3d::MatrixDestroy(gViewer.rotationStep);
  if (gViewer.dragStartTransform) r3d::MatrixDestroy(gViewer.dragStartTransform);
  gViewer.rotationStep = gViewer.dragStartTransform = nullptr;
  if (gViewer.scene) {
    DestroyScene();
    gViewer.scene = nullptr;
  }
  if (gViewer.camera) {
    if (r3d::Image* backdrop = r3d::CameraGetBackdrop(gViewer.camera)) r3d::ImageDestroy(backdrop);
    r3d::CameraDestroy(gViewer.camera);
    gViewer.camera = nullptr;
  }
  if (gViewer.homeView.transform) {
    r3d::MatrixDestroy(gViewer.homeView.transform);
    gViewer.homeView.transform = nullptr;
  }
  if (gViewer.libraryOpen) r3d::LibraryClose();
  gViewer.libraryOpen = false;
}

r3d::Scene* CreateEmptyScene() {
  // After a failed scene read the context is already open for the next scene.
  if (!gViewer.sceneResourcesOpen) {
    if (!r3d::SceneResourcesOpen()) return nullptr;
    gViewer.sceneResourcesOpen = true;
  }
  r3d::Scene* scene = r3d::SceneCreate();
  if (!scene) {
    r3d::SceneResourcesClose();
    gViewer.sceneResourcesOpen = false;
  }
  return scene;
}

void DestroyScene(desk::Window trimLater) {
  DestroyHeadlight();
  bool had = gViewer.scene != nullptr;
  if (gViewer.scene) r3d::SceneDestroy(gViewer.scene);
  gViewer.scene = nullptr;
  if (gViewer.sceneResourcesOpen) r3d::SceneResourcesClose();
  gViewer.sceneResourcesOpen = false;
  // A big scene's records and the frame buffers it needed are free now: the
  // heap gives the pages back, so the next (maybe small) scene does not sit
  // on the old one's memory (a trim of a large heap takes milliseconds).
  if (had && !(trimLater && desk::PostMessage(trimLater, VX_WM_TRIM, 0, 0))) malloc_trim(0);
}

void HandleTrim() { malloc_trim(0); }

namespace {

// A frame that input interrupts: the library asks InputWaiting while it
// draws; the frame is dropped, the input is handled, and a redraw posted
// behind the input draws the view as the input left it.
struct FrameState {
  bool drawing = false;       // RenderAndShow is drawing a frame
  bool redrawWanted = false;  // the last frame was abandoned and not drawn since
  bool redrawPosted = false;  // a VX_WM_REDRAW waits in the queue
  bool resizeWanted = false;  // the window changed size while a frame drew
  int abandonAfterMs = kFrameAbandonAfterMs;
};
FrameState frameState;

bool InputWaiting(void*) { return desk::InputPending(); }

void PostRedraw(desk::Window window) {
  frameState.redrawWanted = true;
  if (!frameState.redrawPosted && desk::PostMessage(window, VX_WM_REDRAW, 0, 0))
    frameState.redrawPosted = true;
}

}  // namespace

void SetFrameAbandonAfter(int ms) { frameState.abandonAfterMs = ms; }

bool CameraImageComplete() { return !frameState.redrawWanted; }

void RedrawAbandonedFrame(desk::Window window) {
  frameState.redrawPosted = false;
  if (frameState.resizeWanted) {
    frameState.resizeWanted = false;
    ResizeViewport(window);  // renders
  } else if (frameState.redrawWanted) {
    RenderAndShow(window);
  }
}

namespace {

// The rest after the last frame or movement, and whether the view shown
// still waits for its resting frame.
struct RestState {
  int samples = 16;
  bool pending = false;  // the frame on screen has one sample and the view has not changed since
  uint64_t since = 0;    // clock tick of the last frame or movement
  ShownFrames shown;
};
RestState restState;

// Draws the view with samples a pixel and shows it; a frame still drawing
// after abandonAfterMs (negative: never) gives way to waiting input and is
// not shown (a redraw is posted). True when a frame was shown.
bool DrawAndShow(desk::Window window, int samples, int abandonAfterMs) {
  if (!gViewer.camera) return false;
  if (frameState.drawing) {
    // Called from within a frame's input check (a size message sent while
    // the display's events were taken in): draw once this frame is over.
    PostRedraw(window);
    return false;
  }
  ApplyLook(gViewer.scene);
  frameState.drawing = true;
  if (abandonAfterMs >= 0) r3d::SetRenderCheck(InputWaiting, nullptr, abandonAfterMs);
  r3d::CameraSetSamples(gViewer.camera, samples);
  r3d::CameraBeginUpdate(gViewer.camera);
  r3d::CameraClear(gViewer.camera);
  bool drawn = !gViewer.scene || r3d::SceneRender(gViewer.scene);
  bool abandoned = !drawn && r3d::LastError() == r3d::ERROR_ABANDONED;
  r3d::CameraEndUpdate(gViewer.camera);
  r3d::CameraSetSamples(gViewer.camera, 1);
  r3d::SetRenderCheck(nullptr, nullptr, 0);
  frameState.drawing = false;
  if (abandoned) {
    PostRedraw(window);  // the window keeps the last whole frame
    return false;
  }
  frameState.redrawWanted = false;
  desk::DC dc = desk::GetDC(window);
  ShowCamera(gViewer.camera, dc);
  DrawMeasureMarks(dc);
  desk::ReleaseDC(window, dc);
  return true;
}

}  // namespace

void RenderAndShow(desk::Window window) {
  if (!DrawAndShow(window, 1, frameState.abandonAfterMs)) return;
  ++restState.shown.moving;
  restState.pending = restState.samples > 1;
  restState.since = sys::ClockTickMs64();
}

void ViewRestTick(desk::Window window, bool resting) {
  uint64_t now = sys::ClockTickMs64();
  if (!resting) {
    restState.since = now;
    return;
  }
  if (!restState.pending || frameState.redrawWanted || now - restState.since < uint64_t(kRestFrameAfterMs))
    return;
  restState.pending = false;
  // Abandoned by input: the redraw posted draws one sample, and the view rests again.
  if (DrawAndShow(window, restState.samples, 0)) ++restState.shown.resting;
}

bool ShowRestFrameNow(desk::Window window) {
  if (!DrawAndShow(window, restState.samples, -1)) return false;
  ++restState.shown.resting;
  restState.pending = false;
  return true;
}

bool SetRestSamples(int samples) {
  if (samples != 1 && samples != 16) return false;
  restState.samples = samples;
  return true;
}

int RestSamples() { return restState.samples; }

ShownFrames ShownFrameCounts() { return restState.shown; }

void ResetRestState() {
  restState.pending = false;
  restState.since = 0;
}

bool ResizeViewport(desk::Window window) {
  desk::Rect client = desk::GetClientRect(window);
  return SetViewportSize(window, client.right - client.left, client.bottom - client.top - VX_BANDS_HEIGHT);
}

namespace {

// SetViewportSize without its frame: false when nothing was changed, and
// *deferred when a frame being drawn holds the change back.
bool FitViewport(desk::Window window, int width, int height, bool* deferred) {
  *deferred = false;
  if (!gViewer.camera) return false;
  // A client area too small for the middle band (minimised) keeps the last
  // viewport; the next real size fits it again.
  if (width < 1 || height < 1) return false;
  if (frameState.drawing) {
    // A size message sent while a frame's input check took in the
    // display's events: the frame's threads still draw into the camera's
    // image, so the viewport changes once the frame is over.
    frameState.resizeWanted = true;
    PostRedraw(window);
    *deferred = true;
    return true;
  }
  int oldX, oldY, oldW, oldH;
  r3d::CameraGetViewport(gViewer.camera, &oldX, &oldY, &oldW, &oldH);
  if (!r3d::CameraSetViewport(gViewer.camera, 0, VX_TOOLBAR_HEIGHT, width, height)) return false;
  // A much smaller window: the camera gave its larger image back to the heap, and the heap to the system.
  if (size_t(width) * size_t(height) * 2 < size_t(oldW) * size_t(oldH)) malloc_trim(0);
  float w = 0, h = 0;
  r3d::CameraGetViewWindow(gViewer.camera, &w, &h);
  if (height < width) {
    h = float(double(w) * height / width);
  } else {
    w = float(double(h) * width / height);
  }
  r3d::CameraSetViewWindow(gViewer.camera, w, h);
  if (r3d::CameraGetBackdrop(gViewer.camera)) CentreBackdrop();
  return true;
}

}  // namespace

bool SetViewportSize(desk::Window window, int width, int height) {
  bool deferred = false;
  if (!FitViewport(window, width, height, &deferred)) return false;
  if (!deferred) RenderAndShow(window);
  return true;
}

void CentreBackdrop() {
  if (!gViewer.camera) return;
  r3d::Image* image = r3d::CameraGetBackdrop(gViewer.camera);
  if (!image) return;
  int vx, vy, W, H;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &W, &H);
  int w = r3d::ImageWidth(image), h = r3d::ImageHeight(image);
  int x = (W - w) / 2, y = (H - h) / 2;
  int sx = 0, sy = 0;
  if (x < 0) {
    sx = -x;
    x = 0;
    w = W;
  }
  if (y < 0) {
    sy = -y;
    y = 0;
    h = H;
  }
  r3d::CameraSetBackdropOffset(gViewer.camera, sx, sy);
  r3d::CameraSetBackdropRect(gViewer.camera, x, y, w, h);
}

void AdoptSceneCamera(desk::Window window) {
  assert(gViewer.camera);
  float rgb[3];
  UnpackColour(gSettings.backgroundColour, rgb);
  r3d::CameraSetBackground(gViewer.camera, rgb[0], rgb[1], rgb[2]);
  ResizeViewport(window);
  SaveHomeView();
}

void AdoptSceneCameraUndrawn(desk::Window window) {
  assert(gViewer.camera);
  float rgb[3];
  UnpackColour(gSettings.backgroundColour, rgb);
  r3d::CameraSetBackground(gViewer.camera, rgb[0], rgb[1], rgb[2]);
  desk::Rect client = desk::GetClientRect(window);
  bool deferred = false;
  if (FitViewport(window, client.right - client.left, client.bottom - client.top - VX_BANDS_HEIGHT,
                  &deferred) &&
      !deferred)
    PostRedraw(window);
  SaveHomeView();
}

void SaveHomeView() {
  if (!gViewer.camera) return;
  HomeCameraState& home = gViewer.homeView;
  if (!home.transform) home.transform = r3d::MatrixCreate();
  home.farClip = r3d::CameraGetFarClip(gViewer.camera);
  home.nearClip = r3d::CameraGetNearClip(gViewer.camera);
  home.projection = r3d::CameraGetProjection(gViewer.camera);
  r3d::CameraGetViewOffset(gViewer.camera, &home.viewOffsetX, &home.viewOffsetY);
  if (home.transform) r3d::CameraGetTransform(gViewer.camera, home.transform);
  r3d::CameraGetBackground(gViewer.camera, &home.background[0], &home.background[1], &home.background[2]);
  r3d::CameraGetViewWindow(gViewer.camera, &home.viewWindowWidth, &home.viewWindowHeight);
}

void RestoreHomeView() {
  if (!gViewer.camera) return;
  const HomeCameraState& home = gViewer.homeView;
  r3d::CameraSetViewOffset(gViewer.camera, home.viewOffsetX, home.viewOffsetY);
  if (home.transform) r3d::CameraSetTransform(gViewer.camera, home.transform);
  r3d::CameraSetFarClip(gViewer.camera, home.farClip);
  r3d::CameraSetNearClip(gViewer.camera, home.nearClip);
  r3d::CameraSetProjection(gViewer.camera, home.projection);
  r3d::CameraSetBackground(gViewer.camera, home.background[0], home.background[1], home.background[2]);
  r3d::CameraSetViewWindow(gViewer.camera, home.viewWindowWidth, home.viewWindowHeight);
}

void AttachHeadlight() {
  if (!gViewer.headlight) {
    if (!gViewer.scene) return;
    r3d::SceneForAllLights(
        gViewer.scene,
        [](r3d::Light* light, void*) -> r3d::Light* {
          if (r3d::LightGetType(light) == 1) {
            r3d::LightSetState(light, r3d::LIGHT_ON);
            r3d::LightSetName(light, VX_HEADLIGHT_NAME);
            gViewer.headlight = light;
          }
          return light;
        },
        nullptr);
    if (!gViewer.headlight) return;
  } else {
    r3d::LightSetState(gViewer.headlight, r3d::LIGHT_ON);
  }
  AlignHeadlight();
}

void AlignHeadlight() {
  if (!gViewer.headlight || !gViewer.camera) return;
  r3d::MatrixStackPush();
  r3d::Matrix* scratch = r3d::MatrixStackTop();
  r3d::CameraGetTransform(gViewer.camera, scratch);
  r3d::LightSetTransform(gViewer.headlight, scratch);
  r3d::MatrixStackPop();
}

void DestroyHeadlight() {
  if (!gViewer.headlight) return;
  r3d::LightDestroy(gViewer.headlight);
  gViewer.headlight = nullptr;
}

void SetOtherLights(bool on) {
  if (!gViewer.scene) return;
  int state = on ? r3d::LIGHT_ON : r3d::LIGHT_OFF;
  r3d::SceneForAllLights(
      gViewer.scene,
      [](r3d::Light* light, void* arg) -> r3d::Light* {
        const char* name = r3d::LightGetName(light);
        if (!name || strcmp(name, VX_HEADLIGHT_NAME) != 0) r3d::LightSetState(light, *static_cast<int*>(arg));
        return light;
      },
      &state);
}

void ApplyScenePalette(const uint8_t* entries) {
  if (r3d::DeviceInfo(r3d::DEVICE_PIXEL_DEPTH) >= 16) return;
  int first = r3d::DeviceInfo(r3d::DEVICE_FIRST_PALETTE_ENTRY);
  int last = r3d::DeviceInfo(r3d::DEVICE_LAST_PALETTE_ENTRY);
  if (first < 0 || last > 255 || last < first) return;
  r3d::SetPaletteEntries(first, last - first + 1, entries + 4 * first);
}
