// The rendering context: opening and closing the 3D library, the one camera
// and scene, the headlight that follows the camera, the home view, fitting
// the camera viewport to the main window's middle band and centring a
// backdrop image, and the render-and-show every view change ends with.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

namespace r3d { struct Scene; }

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
void DestroyScene();
void AttachHeadlight();
void AlignHeadlight();
void DestroyHeadlight();
void SetOtherLights(bool on);
// entries: 256 four-byte palette entries as the library stores them.
void ApplyScenePalette(const uint8_t* entries);
