// Automation of the headless backend, for tests, fuzz targets and
// benchmarks only (a program that renders without a display uses the small
// offscreen session of offscreen.h instead): the idle hook that drives a
// program's own message loop, running pending work until idle, virtual time
// with timers, injected mouse, key, drop and size input, scripted answers
// for message boxes and the open-file dialog with a record of every box and
// dialog shown, the pretended display, and PNG dumps of framebuffers.
// Injected input goes through the message queue like real input.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace desk {

// Called whenever a message loop (GetMessage, including the nested loops of
// modal dialogs) finds nothing to do. The hook posts messages, advances
// time, inspects state and eventually ends the loop (posting WM_CLOSE to
// the main window, or EndDialog; a modal dialog ended or destroyed from the
// hook ends its loop on the next pass without anything posted). A loop whose hook leaves nothing to do
// 10000 times in a row gives up: GetMessage returns 0 as for WM_QUIT and
// reports it on stderr, so a broken test ends instead of hanging.
using IdleHook = void (*)(void* user);
void HeadlessSetIdleHook(IdleHook hook, void* user);
// Called where InputPending takes in the display's events (the fltk
// backend's event check): a test delivers there what a real display would
// deliver in the middle of other work. Null: nothing.
void HeadlessSetPollHook(IdleHook hook, void* user);
// How many modal dialogs are running their nested loops right now.
int HeadlessModalDepth();

// Dispatches posted messages, paints and due timers until there is nothing
// left; returns how many messages it dispatched.
int HeadlessRunUntilIdle();
// Advances virtual time by ms in steps to each timer's due time, running
// until idle after each step, so a 20 ms timer fires 5 times in 100 ms.
void HeadlessAdvanceMs(uint64_t ms);

// Input, queued for the window under it (or the capture window for the
// mouse, the focus window for keys; window null: that one). x, y are
// client coordinates of window; flags are MK_ bits held.
void HeadlessMouseMove(Window window, int x, int y, uint32_t flags = 0);
void HeadlessMouseDown(Window window, int x, int y, bool right = false, uint32_t flags = 0);
void HeadlessMouseUp(Window window, int x, int y, bool right = false, uint32_t flags = 0);
// A wheel turn at (x, y): delta WHEEL_DELTA (120) a notch, positive away
// from the user (zooms in).
void HeadlessWheel(Window window, int x, int y, int delta, uint32_t flags = 0);
// The pointer leaves the top-level window of window (WM_MOUSELEAVE to it).
void HeadlessMouseLeave(Window window);
// Down then up at the same point.
void HeadlessClick(Window window, int x, int y, bool right = false, uint32_t flags = 0);
// A key press and release with modifiers (MK_SHIFT, MK_CONTROL) held.
void HeadlessKey(Window window, uint32_t virtualKey, uint32_t modifiers = 0);
// Characters typed one by one (key down, WM_CHAR, key up).
void HeadlessType(Window window, const char* text);
// A drop of files at (x, y); false (nothing sent) when the window does not accept drops.
bool HeadlessDropFiles(Window window, const std::vector<std::string>& paths, int x = 0, int y = 0);
// The user resizes the client area (WM_SIZE sent, framebuffer resized) or minimises/restores.
void HeadlessResizeClient(Window window, int width, int height);
void HeadlessMinimise(Window window, bool minimised);
// The user clicks the close box: WM_CLOSE posted.
void HeadlessCloseBox(Window window);

// Scripted answers, used in order. Without one, a message box answers with
// its first button (IDOK or IDYES) and the file dialog cancels.
void HeadlessPushMessageBoxAnswer(int answer);
void HeadlessPushFileDialogAnswer(const char* path);  // null: cancel
struct MessageBoxRecord {
  std::string text;
  std::string title;
  uint32_t flags = 0;  // icon and buttons as passed
  Window owner = nullptr;
  int answer = 0;
};
struct FileDialogRecord {
  Window owner = nullptr;
  std::string title;
  std::string initialDir;
  std::string initialFile;
  std::vector<std::string> filters;  // description, pattern, description, pattern, ...
  int filterIndex = 0;
  uint32_t flags = 0;
  bool chosen = false;
  std::string result;
};
const std::vector<MessageBoxRecord>& HeadlessMessageBoxes();
const std::vector<FileDialogRecord>& HeadlessFileDialogs();
void HeadlessClearRecords();

// The pretended display: bits per pixel (8, 16, 24 or 32) and screen size.
// Defaults 24 and 1024 x 768.
void HeadlessSetDisplay(int bitsPerPixel, int width, int height);

uint32_t WindowPixel(Window window, int x, int y);  // 0xFFFFFFFF outside
// Writes the client area as an RGB PNG; false on failure.
bool SaveWindowPng(Window window, const char* path);
// All top-level windows in creation order.
std::vector<Window> TopLevelWindows();
// The whole pretended screen as an RGB PNG: the visible, not minimised
// top-level windows' client areas at their screen positions, later windows
// on top, over a black desktop (frames and captions are not drawn).
bool SaveScreenPng(const char* path);

}  // namespace desk
