// vxs-convert --info: reads a .vxs file the way the viewer does and lists
// its chunks, header texts, camera, clump, polygon and light counts, the
// levels its polygons use and its saved views; for a damaged file it says
// which chunk is wrong and how. The report goes to out.
#pragma once

#include <cstdio>
#include <string>

struct InfoResult {
  bool usable = false;   // the viewer would load it (header, a camera and a scene read)
  bool damaged = false;  // something could not be read
  std::string problem;   // the first thing found wrong, empty if none
  int chunks = 0;
  int clumps = 0;
  long polygons = 0;
  int lights = 0;
  int views = 0;
  unsigned long long levelsUsed = 0;  // bit L-1 for level L
};

// Gives 0 for a sound file, 1 for a damaged or unusable one.
int RunInfo(const std::string& path, FILE* out, InfoResult* result);
