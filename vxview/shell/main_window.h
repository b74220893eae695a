// Start-up and the main window: the entry point, the window class and window,
// the window procedure with its message table, the command-line file, file
// drops and painting. The program's main (shell/main.cpp) only picks the
// desktop backend and calls ViewerMain.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

inline constexpr const char* VX_WINDOW_CLASS = "VistaroClass";
inline constexpr int VX_WINDOW_WIDTH = 400;  // initial outer size
inline constexpr int VX_WINDOW_HEIGHT = 420;
inline constexpr int VX_MIN_TRACK_WIDTH = 200;  // smallest drag size
inline constexpr int VX_MIN_TRACK_HEIGHT = 210;
inline constexpr uintptr_t VX_TIMER_ID = 1;
inline constexpr uint32_t VX_TIMER_PERIOD_MS = 20;
inline constexpr int VX_MENU_RESOURCE = 101;
inline constexpr int VX_ACCELERATORS = 108;
// Name of the single-instance lock the viewer holds while it runs.
inline constexpr const char* VX_INSTANCE_NAME = "vxview";

// Brings the viewer up, runs the message loop, tears down; exit code.
int ViewerMain(desk::Instance instance, desk::Instance previousInstance, const char* commandLine,
               int showCommand);
// The same for a Linux program: names are the file arguments the shell
// already split, so names[0] is opened whole, blanks and all; with more than
// one, string 17 is shown first. Exit code 1 when that file cannot be loaded
// (after the loader's message), else as ViewerMain.
int ViewerMainFiles(desk::Instance instance, int count, const char* const* names, int showCommand);
bool RegisterMainWindowClass(desk::Instance instance);
desk::Window CreateMainWindow(desk::Instance instance);
intptr_t MainWindowProc(desk::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool OpenCommandLineFile(desk::Window window, const char* commandLine);
// The first of count file names, whole; false when it cannot be loaded.
bool OpenCommandLineFiles(desk::Window window, int count, const char* const* names);
void HandleDroppedFiles(desk::Window window, desk::Drop drop);
void PaintMainWindow(desk::Window window);
// The view keys: arrows turn the scene by 5 degrees, Home fits; "+" and
// "-" (WM_CHAR) zoom one wheel notch about the viewport centre.
void ViewKey(desk::Window window, uint32_t virtualKey);
void ViewChar(desk::Window window, uint32_t character);

// Error box with string id (stop icon, OK), titled caption; owner may be none.
void ShowStringBox(desk::Window owner, int stringId, uint32_t flags);
