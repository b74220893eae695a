// The current view as a PNG file, for File > Save Image and for vxrender:
// at the viewport's size the pixels on screen, at another size the same
// camera drawn again into a viewport of that size (the view window widened
// to the new shape as a window resize would), then put back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/desktop/desktop.h"

// Writes width x height pixels (0x00RRGGBB, stride in pixels) as an RGB PNG.
// False on failure, with the reason in error (a sentence, no newline).
bool WriteImagePng(const char* path, const uint32_t* pixels, int width, int height, int stride, char* error,
                   size_t errorSize);
// Writes the current view at width x height (0 or less: the viewport's own
// size, the pixels of the main window's 3D band, drawn and shown first as a
// resting frame), with the rest samples (RestSamples). False on failure (no
// camera, a size beyond VX_MAX_IMAGE_SIDE, no memory, the file not written),
// with the reason in error; the view on screen is unchanged either way.
// File > Save Image (Ctrl+S): the dialog for name and size, then the file;
// a failure is told in a message box. The typed size is remembered in the
// Tools settings (0 x 0 when it is the window's).
void SaveImageCommand(desk::Window window);
bool SaveViewImage(desk::Window window, const char* path, int width, int height, char* error,
                   size_t errorSize);
