// Helpers for the converter's tests: fixture paths, a fresh scratch
// directory, running the vxs-convert program, and reading a .vxs file's
// chunks back through the 3D library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string FixturePath(const std::string& name);
std::string ExamplesPath(const std::string& name);

// A new empty directory under the system's temporary directory, removed
// with its files when the object goes.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  std::string path;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};
// Runs the vxs-convert program with the arguments, no shell involved.
RunResult RunConvert(const std::vector<std::string>& args);
// Runs any program (a path) with the arguments and this process's environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);

// One top-level chunk of a file as the stream reads it.
struct ChunkRecord {
  uint32_t type;
  uint32_t length;
  std::string text;  // STNG: the text
};
// The top-level chunks of a file, reading each STNG text and skipping
// every other body. Fails if the file cannot be opened.
bool ListChunks(const std::string& path, std::vector<ChunkRecord>* chunks);
