// Everything the viewer panels offer the rest of the viewer: the bitmap
// button set, toolbar and status bar, levels dialog, colour dialog, splash
// screen, About box and mouse help, and the resources they bring.
#pragma once

#include "vxview/panels/button_set.h"
#include "vxview/panels/colour_dialog.h"
#include "vxview/panels/levels.h"
#include "vxview/panels/splash.h"
#include "vxview/panels/toolbar.h"

// Adds the panels' bitmaps (toolbar, level buttons, splash artwork, program
// icon) and dialog templates 136, 110, 103 and 135 to the instance's
// resources. Start-up calls it before ShowSplashScreen.
void RegisterPanelResources(desk::Instance instance);
