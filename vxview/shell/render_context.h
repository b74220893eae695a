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
void RenderAndShow(desk::Window window);
bool ResizeViewport(desk::Window window);
bool SetViewportSize(desk::Window window, int width, int height);
void CentreBackdrop();
void SaveHomeView();
void RestoreHomeView();
r3d::Scene* CreateEmptyScene();
void DestroyScene();
void AttachHeadlight();
void AlignHeadlight();
void DestroyHeadlight();
void SetOtherLights(bool on);
// entries: 256 four-byte palette entries as the library stores them.
void ApplyScenePalette(const uint8_t* entries);
