// Reading mesh files (through assimp) and CAD exchange files (STEP, IGES,
// BREP through Open CASCADE) into a Model. Third-party readers can crash,
// hang or exhaust memory on damaged files, so ImportModel runs them in a
// child process (the import worker) with a memory limit and a limit on time
// without progress, and takes the model back over a pipe: a bad file costs
// the caller a message, never the process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/import/model.h"

enum UpAxis { UP_FROM_FILE = 0, UP_Z = 1, UP_Y = 2 };

struct ImportOptions {
  // UP_FROM_FILE: turned upright when the format or the file states its up
  // axis, else taken as it is. UP_Z / UP_Y: the file is taken as Z-up or
  // Y-up whatever it says.
  UpAxis up = UP_FROM_FILE;
  // Memory the reader may use, in bytes; 0: DefaultMemoryLimit of the file.
  uint64_t memoryLimit = 0;
  // Seconds the reader may go without reporting progress before it is stopped.
  double stallSeconds = 60;
  // CAD tessellation: the largest distance of a facet from the surface, as
  // a fraction of the model's bounding-box diagonal.
  double deflection = 0.001;
  // Called with the fraction read so far (0 to 1), from the calling thread.
  void (*progress)(void* context, double fraction) = nullptr;
  void* progressContext = nullptr;
};

// Reads path into model, through the import worker. On failure gives false
// and a one-line reason naming the file in error (the reader's own message,
// or what became of the worker: crashed, stopped for memory or time).
bool ImportModel(const std::string& path, const ImportOptions& options, Model* model, std::string* error);

// The same read in this process, without limits: what the worker runs.
// Progress is reported through options.progress.
bool ImportModelInProcess(const std::string& path, const ImportOptions& options, Model* model,
                          std::string* error);

// Whether a reader knows the file name's extension (assimp's, or .step,
// .stp, .iges, .igs, .brep, .brp), without regard to case.
bool ImportFormatKnown(const std::string& path);
// Open-dialog patterns ("*.obj;*.stl;..."): the mesh formats assimp reads,
// and the CAD exchange formats.
std::string ImportMeshPatterns();
std::string ImportCadPatterns();
// Whether the extension is one of the CAD exchange formats.
bool ImportIsCadFile(const std::string& path);

// The larger of 2 GB and 64 times the file's size, never more than half the
// machine's memory.
uint64_t DefaultMemoryLimit(uint64_t fileBytes);

// The import worker's program for the file: for meshes $VX_IMPORT_WORKER,
// else vx-import-worker beside the running program or in ../lib/korvex/
// from it, else the one in the build tree; for CAD files the same with
// $VX_CAD_WORKER and vx-cad-worker.
std::string ImportWorkerPath(const std::string& path);
