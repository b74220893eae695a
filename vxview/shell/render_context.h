// The rendering context: opening and closing the 3D library, the one camera
// and scene, the headlight that follows the camera, the home view, fitting
// the camera viewport to the main window's middle band and centring a
// backdrop image, and the render-and-show every view change ends with.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

namespace r3d {
struct Scene;
}

inline constexpr const char* VX_HEADLIGHT_NAME = "FLASH";

bool OpenRenderingContext(desk::Window window);
// Fault injection for the start-up failure paths: OpenRenderingContext acts
// as if that step failed (the library is not asked). Tests set it; None in
// the program.
enum class ContextFault { None, Library, CameraNoMemory, Camera, Scene };
extern ContextFault contextFault;
void CloseRenderingContext();
// Renders and shows a frame. A frame still drawing after
// kFrameAbandonAfterMs gives way to waiting input (desk::InputPending): it
// is abandoned and not shown, and VX_WM_REDRAW, posted behind the input,
// draws the view again once the input is handled (RedrawAbandonedFrame).
void RenderAndShow(desk::Window window);
inline constexpr int kFrameAbandonAfterMs = 50;
inline constexpr uint32_t VX_WM_REDRAW = 0x0400 + 0x0101;  // WM_USER based
void RedrawAbandonedFrame(desk::Window window);
// False from an abandoned frame until the next whole one: the camera's
// image is then incomplete and painting leaves the window as it is.
bool CameraImageComplete();
// How long a frame draws before input may stop it (tests: 0).
void SetFrameAbandonAfter(int ms);
// Anti-aliased resting frames. Frames drawn while the view changes have one
// sample a pixel; once nothing has moved it (no drag, no momentum, no
// playback, no new frame) for kRestFrameAfterMs, the timer's tick draws the
// same view once with the rest samples (16: smooth edges) and shows it. Any
// input abandons that frame at once; the view is then drawn again with one
// sample and rests anew. A view shown at rest is not drawn again until it
// changes.
inline constexpr int kRestFrameAfterMs = 100;
// The timer's tick when it moved nothing: resting false while a drag or the
// window-area zoom is under way (the rest then starts later).
void ViewRestTick(desk::Window window, bool resting);
// Samples of resting frames and saved images: 16 (the default) or 1, which
// turns anti-aliasing off (vxrender --aa 1). Other values are refused.
bool SetRestSamples(int samples);
int RestSamples();
// Draws the current view now with the rest samples and shows it, as the
// rest would (Save Image); not abandoned by input. False when the scene
// could not be drawn (out of memory); the window then keeps what it had.
bool ShowRestFrameNow(desk::Window window);
// Frames shown since start-up: with one sample, and at rest (tests).
struct ShownFrames {
  long moving = 0;
  long resting = 0;
};
ShownFrames ShownFrameCounts();
// A new rendering context: no frame waits for its rest (the samples stay).
void ResetRestState();
bool ResizeViewport(desk::Window window);
bool SetViewportSize(desk::Window window, int width, int height);
void CentreBackdrop();
void SaveHomeView();
// Gives a camera just made or read for a scene the settings' background,
// fits it to the window's viewport and keeps it as the home view.
void AdoptSceneCamera(desk::Window window);
// The same without drawing: the frame is owed (a redraw is posted, and the
// caller's next RenderAndShow pays it), for a loader that draws the scene
// only once it is complete.
void AdoptSceneCameraUndrawn(desk::Window window);
void RestoreHomeView();
r3d::Scene* CreateEmptyScene();
// Destroys the scene, and gives the heap's free pages back at once, or,
// given a window, leaves that to a VX_WM_TRIM posted to it: the import's
// opening builds its scene and draws its first frame before the trim
// (HandleTrim) runs behind them.
void DestroyScene(desk::Window trimLater = nullptr);
inline constexpr uint32_t VX_WM_TRIM = 0x0400 + 0x0102;  // WM_USER based
void HandleTrim();
void AttachHeadlight();
void AlignHeadlight();
void DestroyHeadlight();
void SetOtherLights(bool on);
// entries: 256 four-byte palette entries as the library stores them.
void ApplyScenePalette(const uint8_t* entries);
