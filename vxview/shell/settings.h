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
