// The import in this process, as the worker runs it: the same input checks
// as the caller's, then the reader the extension names.
#include "platform/import/readers.h"

bool ImportModelInProcess(const std::string& path, const ImportOptions& options, Model* model,
                          std::string* error) {
  *model = Model();
  uint64_t size = 0;
  if (!ImportCheckInput(path, &size, error)) return false;
  bool ok = ImportIsCadFile(path) ? ReadCadFile(path, options, model, error)
                                  : ReadWithAssimp(path, options, model, error);
  if (!ok) *model = Model();
  return ok;
}
