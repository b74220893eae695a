// The background colour: the packed 0x02BBGGRR form the settings keep, and
// the modal "Color" dialog with three edits, three scroll bars and a sample.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

uint32_t PackColour(const float rgb[3]);          // x255, truncated, low 8 bits
void UnpackColour(uint32_t packed, float rgb[3]);  // each byte / 255

// Runs dialog 110 modally on rgb; on OK writes the chosen colour back and
// returns true, on Cancel leaves rgb untouched and returns false.
bool RunColourDialog(desk::Instance instance, desk::Window owner, float rgb[3]);

// Command 131: the dialog on the camera's background; on OK the colour goes
// to the camera and to the settings, and the view is redrawn.
void BackgroundColourCommand(desk::Instance instance, desk::Window mainWindow);
