// Settings ("vxview.ini": background colour, rotation momentum, walk-through
// value) and the ten recent files with their File menu entries, the
// File > Open dialog and opening a recent file.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

inline constexpr const char* VX_SETTINGS_FILE = "vxview.ini";

void ReadSettings();
void WriteSettings(bool saveOptions);
void AllocateRecentFiles();
void FreeRecentFiles();
const char* MostRecentFile();
void AddRecentFile(const char* path);
void AppendRecentFilesToMenu(desk::Window window);
void RemoveRecentFilesFromMenu(desk::Window window);
bool OpenSceneDialog(desk::Window window);
bool OpenRecentFile(desk::Window window, int index);

// Settings of the viewing tools, section "Tools" (tool_settings.cpp).
inline constexpr int VX_MAX_IMAGE_SIDE = 16384;  // Save Image's largest side
struct ToolSettings {
  int wheelZoomPercent = 20;  // the view shrinks by this much per wheel notch
  int imageWidth = 0;         // Save Image's last typed size; 0: the window's
  int imageHeight = 0;
};
extern ToolSettings gTools;
// Read by ReadSettings, written by WriteSettings with the other options.
void ReadToolSettings();
void WriteToolSettings();
// The wheel's zoom per notch as a fraction (0.01 .. 0.9).
double WheelZoomStep();

// The model's look, section "Look" (look_settings.cpp).
namespace r3d {
struct Scene;
}
enum class Shading { Smooth, Flat };
struct LookSettings {
  bool edges = false;                 // Settings > Edges: feature or B-rep edges drawn over the model
  Shading shading = Shading::Smooth;  // Settings > Shading, key "Shading": Smooth or Flat
};
extern LookSettings gLook;
// Read by ReadSettings, written by WriteSettings with the other options.
void ReadLookSettings();
void WriteLookSettings();
// Gives the scene the look's edges (computing them the first time) and the
// camera its shading; in smooth shading the headlight is turned to the
// camera. Every frame the viewer draws goes through it.
void ApplyLook(r3d::Scene* scene);
// Settings > Edges: toggles, marks the menu, redraws.
void ToggleEdges(desk::Window window);
// The marks of Settings > Edges and Settings > Shading.
void UpdateLookMarks(desk::Window window);
// Settings > Shading: takes the shading (a setting to save on close),
// marks it in the menu and draws the view again.
void SetShading(desk::Window window, Shading shading);
