// What every caller of the import goes through: the checks that need no
// third-party code (the file is there, regular and not empty), the choice of
// reader by extension, the memory limit, and where the worker program is.
#include "platform/import/import.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <assimp/Importer.hpp>

#include "platform/import/readers.h"
#include "platform/import/sandbox.h"

namespace {

// Decides whether a path can be imported and hands the work to a separate worker program.
// ImportModel clears the model, checks the file, derives the limits from its size and options, and
// lets RunImportWorker start the program that ImportWorkerPath picks. The format tests go by the
// lower-cased extension alone and never open the file; a dot in a directory name does not count as
// one. The count functions work on a Model that is already filled.
std::string LowerExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot);
  for (char& c : e) c = char(std::tolower((unsigned char)c));
  return e;
}

// A clear reason for a file that is not there, not readable or empty,
// before a reader turns it into a generic message.
bool CheckInput(const std::string& path, uint64_t* size, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Tested before fopen, which could block on a named pipe and can succeed on a directory.
  if (!S_ISREG(st.st_mode)) {
    *error = path + " is not a regular file";
    return false;
  }
  // stat succeeds on a file the user may not read, so only opening it shows a permission error
  // here.
  FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  if (st.st_size == 0) {
    *error = path + " is empty";
    return false;
  }
  *size = uint64_t(st.st_size);
  return true;
}

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

}  // namespace

bool ImportCheckInput(const std::string& path, uint64_t* size, std::string* error) {
  return CheckInput(path, size, error);
}

bool AssimpKnowsExtension(const std::string& extension) {
  Assimp::Importer importer;
  return importer.IsExtensionSupported(extension);
}

// A mesh counts once however many nodes share it, so this is the stored number, not the number
// drawn.
uint64_t ModelPolygonCount(const Model& model) {
  uint64_t n = 0;
  for (const ModelMesh& m : model.meshes) n += m.faceSizes.size();
  return n;
}

uint64_t ModelVertexCount(const Model& model) {
  uint64_t n = 0;
  for (const ModelMesh& m : model.meshes) n += m.positions.size() / 3;
  return n;
}

bool ImportIsCadFile(const std::string& path) {
  std::string e = LowerExtension(path);
  return e == ".step" || e == ".stp" || e == ".iges" || e == ".igs" || e == ".brep" || e == ".brp";
}

bool ImportFormatKnown(const std::string& path) {
  std::string e = LowerExtension(path);
  if (e.empty() || e == ".vxs") return false;
  return ImportIsCadFile(path) || AssimpKnowsExtension(e);
}

std::string ImportMeshPatterns() {
  Assimp::Importer importer;
  std::string list;
  importer.GetExtensionList(list);  // "*.3ds;*.obj;..."
  return list;
}

std::string ImportCadPatterns() { return "*.step;*.stp;*.iges;*.igs;*.brep;*.brp;*.STEP;*.STP;*.IGES;*.IGS"; }

uint64_t DefaultMemoryLimit(uint64_t fileBytes) {
  const uint64_t floor = 2ull << 30;
  // Allows 64 times the file's size but at least 2 GiB; the comparison keeps the product from
  // overflowing. A 10 MiB file gets 2 GiB and a 100 MiB file 6.25 GiB. Half the machine's memory
  // caps both, even below the 2 GiB, so with 8 GiB installed the second gets 4 GiB.
  uint64_t limit = std::max(floor, fileBytes > (UINT64_MAX >> 7) ? UINT64_MAX / 2 : fileBytes * 64);
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    uint64_t half = uint64_t(si.totalram) * si.mem_unit / 2;
    if (half > 0) limit = std::min(limit, half);
  }
  return limit;
}

std::string ImportWorkerPath(const std::string& path) {
  const bool cad = ImportIsCadFile(path);
  const std::string program = cad ? "vx-cad-worker" : "vx-import-worker";
  // A non-empty environment variable wins outright and is returned without testing that it names
  // an executable.
  if (const char* env = std::getenv(cad ? "VX_CAD_WORKER" : "VX_IMPORT_WORKER"); env && *env) return env;
  char self[PATH_MAX];
  // readlink writes no terminating zero, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    std::string dir(self);
    dir.resize(dir.rfind('/'));
    for (const std::string& candidate : {dir + "/" + program, dir + "/../lib/korvex/" + program})
      if (Executable(candidate)) return candidate;
  }
#ifdef VX_IMPORT_WORKER_BUILD_PATH
  return cad ? VX_CAD_WORKER_BUILD_PATH : VX_IMPORT_WORKER_BUILD_PATH;
#else
  return program;
#endif
}

bool ImportModel(const std::string& path, const ImportOptions& options, Model* model, std::string* error) {
  *model = Model();
  uint64_t size = 0;
  if (!CheckInput(path, &size, error)) return false;
  SandboxLimits limits;
  // Zero means the caller set no limit, and the default then depends on the size CheckInput
  // returned.
  limits.memoryBytes = options.memoryLimit ? options.memoryLimit : DefaultMemoryLimit(size);
  limits.stallSeconds = options.stallSeconds > 0 ? options.stallSeconds : 60;
  return RunImportWorker(ImportWorkerPath(path), path, options, limits, model, error);
}
