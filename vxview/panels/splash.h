// The start-up splash screen (a borderless pop-up with palette artwork and
// text over it), the About box and the mouse-help dialog.
#pragma once

#include "platform/desktop/desktop.h"

int DisplayColourCount();
void ShowSplashScreen(desk::Instance instance);
void CloseSplashScreen();

void ShowAboutBox(desk::Instance instance, desk::Window owner);   // command 106
void ShowMouseHelp(desk::Instance instance, desk::Window owner);  // command 142
