// The main window's toolbar (nine command buttons in the top 26-pixel band)
// and its status bar (two etched text panes in the bottom 20-pixel band,
// drawn on demand and never stored).
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"
#include "vxview/panels/button_set.h"

inline constexpr int TOOLBAR_BUTTON_COUNT = 9;
inline constexpr int TOOLBAR_PROMPT_SIZE = 64;

struct ToolbarState {
  desk::Window window = {};      // the main window
  ButtonSet* buttons = nullptr;  // the `Toolbar` button set
  char prompts[TOOLBAR_BUTTON_COUNT][TOOLBAR_PROMPT_SIZE] = {};
  bool viewButtonsEnabled = false;  // latch of EnableViewButtons, never reset
};

extern ToolbarState toolbar;

// The mouse handlers use toolbar.buttons with PressButton / TrackButton /
// ReleaseButton / ButtonPrompt (toggle mode false).
bool CreateToolbar(desk::Instance instance, desk::Window window);
void PaintToolbar(desk::DC paintDc);  // DrawButtonSet on the paint context
void DestroyToolbar();                // DestroyButtonSet, on window destroy

// Tool-tips: the pointer resting on a button for VX_TIP_DELAY_MS shows the
// button's prompt in a tip below it. Hover follows the pointer (client
// coordinates), arming the tip timer (VX_TIP_TIMER_ID on the main window)
// when it comes to a new button; TipDue is that timer's tick; HoverEnd
// (the pointer leaving the window) hides the tip; Pressed (a mouse button
// down at x, y) hides it too, and the button pressed shows no tip again
// until the pointer has left it.
inline constexpr uintptr_t VX_TIP_TIMER_ID = 2;
inline constexpr uint32_t VX_TIP_DELAY_MS = 500;
void ToolbarHover(desk::Window window, int x, int y);
void ToolbarTipDue(desk::Window window);
void ToolbarHoverEnd(desk::Window window);
void ToolbarPressed(desk::Window window, int x, int y);

void EnableToolbarButton(int32_t commandId, bool enabled);
void EnableViewButtons();
void EnableAnimationButtons(bool enabled);

// Status bar of the main window. StatusPaneRect gives a pane's text
// rectangle (right and bottom exclusive) from the camera viewport; false
// while there is no camera.
bool StatusPaneRect(bool rightPane, desk::Rect* text);
void DrawStatusPane(desk::Window window, bool rightPane, const char* text);
void DrawEtchedFrame(desk::DC dc, bool raised, int left, int top, int right, int bottom);
void SetStatusPrompt(const char* text);
void ResetStatusBar();
