// Running the import worker: a child process that reads one file with the
// third-party readers and sends the model back over a pipe, watched for
// memory and for time without progress.
#pragma once

#include <cstdint>
#include <string>

#include "platform/import/import.h"

struct SandboxLimits {
  uint64_t memoryBytes = 2ull << 30;  // address space (and resident size) of the worker
  double stallSeconds = 60;           // each progress report restarts this clock
};

// Starts worker on path and waits for its answer, passing progress reports
// to options.progress. Gives false and a one-line reason naming path when
// the worker could not be started, refused the file, crashed, exceeded a
// limit (it is then killed) or sent a damaged model.
bool RunImportWorker(const std::string& worker, const std::string& path, const ImportOptions& options,
                     const SandboxLimits& limits, Model* model, std::string* error);

// The worker's side of the arguments, for its main: parses argv into the
// input path, options and memory limit. Gives false for a bad command line.
bool ParseWorkerArguments(int argc, char** argv, std::string* path, ImportOptions* options,
                          uint64_t* memoryBytes);
