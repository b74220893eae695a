// The command line of vxs-convert: what to convert, how levels are given,
// which views to save, and the header texts. Parsing gives a clear message
// for every bad argument and never exits by itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/import/framing.h"
#include "platform/import/levels.h"

struct ConvertOptions : LevelOptions {
  bool showHelp = false;
  bool showVersion = false;           // --version
  bool infoMode = false;              // --info FILE
  std::string input;                  // the mesh file, or the .vxs file for --info
  std::string output;                 // the .vxs file to write
  bool yUp = false;                   // --up y
  bool upGiven = false;               // --up given: overrides the up axis the file states
  bool standardViews = false;         // --views standard
  std::vector<ViewRequest> views;     // --view, in command-line order
  ViewRequest camera;                 // --camera: the view the file opens in (default Isometric)
  std::string title = "vxs-convert";  // header text 1
  std::string comment;                // header text 3 (default: the input's file name)
  int pixelDepth = 24;                // header text 4
  bool deviceDependent = false;       // header text 5 "DEVICEDEPENDENT"
  std::string reference;              // header text 6 (default: the input's file name)
  int progress = -1;                  // -1 automatic, 0 never, 1 always
  uint64_t maxMemory = 0;             // --max-memory MB, in bytes; 0: the importer's default
  double importTimeout = 60;          // --import-timeout: seconds the importer may go without progress
  double deflection = 0.001;          // --deflection: CAD tessellation, relative to the bounding box
  bool verbose = false;               // list the clumps with their tags
};

// Parses argv. On failure gives false and a message naming the bad argument.
bool ParseOptions(int argc, char** argv, ConvertOptions* options, std::string* error);

// The usage text printed by --help.
const char* UsageText();

// The eight standard views in menu order: Top, Bottom, Front, Back, Right,
// Left, Isometric, Right Isometric.
int StandardViewCount();
const ViewRequest& StandardView(int index);

// Looks a standard view up by name, without regard to case; "right-isometric"
// and "right isometric" are the same. Gives false for an unknown name.
bool FindStandardView(const std::string& name, ViewRequest* view);

// Parses a --view value: NAME:VIEW or NAME:AX,AY,AZ:UX,UY,UZ, optionally
// followed by :perspective or :parallel and then :DESCRIPTION.
bool ParseViewSpec(const std::string& text, ViewRequest* view, std::string* error);
