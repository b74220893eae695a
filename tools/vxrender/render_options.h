// vxrender's command line: what to render and how, parsed into one record.
// Kept apart from the program so that the tests can check every option.
#pragma once
#include <cstdint>
#include <string>

struct RenderOptions {
  std::string scenePath;
  std::string outputPath;  // -o
  int standardView = 0;    // command id 40004..40011, 0: the file's camera
  int savedView = -1;      // --saved N (0-based, as the menu numbers them)
  bool fit = false;
  bool lensGiven = false;
  bool lensOff = false;       // --lens off: parallel projection
  double focalLength = 0;     // --lens F, 20..1000
  int width = 0, height = 0;  // --size WxH, 0: the viewer's default
  bool backgroundGiven = false;
  uint8_t background[3] = {0, 0, 0};
  bool levelsGiven = false;
  uint32_t levelsLow = 0, levelsHigh = 0;  // levels 1..32, 33..64 that stay on
  bool levelsOffHidden = false;            // ":off": other levels hidden, else half transparent
  bool edges = false;                      // --edges: feature or B-rep edges over the model
  int samples = 16;                        // --aa 16 (anti-aliased) or 1
  std::string scriptPath;                  // --script
  std::string framesDir;                   // --frames
  bool flat = false;                       // --shading flat (default smooth)
  bool help = false;
  bool version = false;  // --version
};

// Parses argv; on failure returns false with a one-line reason in error.
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& out, std::string& error);
// The usage text printed by --help.
const char* RenderUsage();
// Command id of a view name (top, bottom, front, back, right, left, iso,
// riso), 0 when unknown.
int StandardViewByName(const std::string& name);
