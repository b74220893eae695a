// Small scene builders shared by the 3D library's tests.
#pragma once

#include "platform/render3d/render3d.h"

// Opens the library and the scene resources for one test.
struct LibraryScope {
  LibraryScope();
  ~LibraryScope();
};

// A camera of w x h looking along +Y (Front) from (0, -10, 0), perspective,
// view window 0.5 x 0.5 * h / w, near 1, far 100, black background.
r3d::Camera* FrontCamera(int w, int h);
// Renders scene into camera (begin, clear, render, end).
void RenderFrame(r3d::Camera* camera, r3d::Scene* scene);
// The pixel at (x, y) of the camera's viewport.
uint32_t PixelAt(r3d::Camera* camera, int x, int y);
// Pixels of the viewport equal to colour.
int CountPixels(r3d::Camera* camera, uint32_t colour);
// A clump holding one polygon in the plane y = depth over the given x, z
// corners (world units), with a colour and tag.
r3d::Clump* FlatPolygon(const float (*xz)[2], int count, float depth, float r, float g, float b, int tag);
// Adds an ambient light of full intensity to the scene.
void AddFullAmbient(r3d::Scene* scene);
