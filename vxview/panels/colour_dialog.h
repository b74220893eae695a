// The background colour: the packed 0x02BBGGRR form the settings keep, and
// the modal "Color" dialog with three edits, three scroll bars and a sample.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

uint32_t PackColour(const float rgb[3]);           // x255, truncated, low 8 bits
void UnpackColour(uint32_t packed, float rgb[3]);  // each byte / 255

// Helpers of the dialog: one channel (0 red, 1 green, 2 blue) of a packed
// colour, set with the top byte 0x02 again; the new position for a scroll
// request (SB_ value; thumb for the two thumb requests), clamped to 0..255;
// and the edit text read with "%d" (at most 9 characters) as 0..255.
uint32_t SetColourChannel(uint32_t colour, int channel, int value);
int ColourChannel(uint32_t colour, int channel);
int ScrollRequestPosition(int current, uint32_t request, int thumb);
bool ParseChannelText(const char* text, int* value);

// Runs dialog 110 modally on rgb; on OK writes the chosen colour back and
// returns true, on Cancel leaves rgb untouched and returns false.
bool RunColourDialog(desk::Instance instance, desk::Window owner, float rgb[3]);

// Command 131: the dialog on the camera's background; on OK the colour goes
// to the camera and to the settings, and the view is redrawn.
void BackgroundColourCommand(desk::Instance instance, desk::Window window);
