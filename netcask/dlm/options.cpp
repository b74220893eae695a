// Option set and get through a module's configuration table; every result of
// the module is dropped, as the caller only learns whether the thread answered.
#include "netcask/dlm/options.h"

#include "netcask/dlm/module_host.h"

const void* OptionTable(int32_t index) {
  const ModuleDescriptor* m = nullptr;
  switch (index) {
    case 0: m = FindModule(MODULE_PROTOCOL, "http"); break;
    case 1: m = FindModule(MODULE_PROTOCOL, "ftp"); break;
    case 2: m = FindModule(MODULE_PROTOCOL, "gopher"); break;
    case 3: m = FindModule(MODULE_PROTOCOL, "file"); break;
    case 12: m = FindModule(MODULE_TRANSPORT, "socks"); break;
    default: return nullptr;
  }
  return FindInterface(m, IF_CONFIG);
}

void SetOption(int32_t index, const char* key, const char* value) {
  const ConfigTable* t = static_cast<const ConfigTable*>(OptionTable(index));
  if (t && t->set) t->set(key, value);
}

void GetOption(int32_t index, const char* key, char* buffer, int32_t size) {
  const ConfigTable* t = static_cast<const ConfigTable*>(OptionTable(index));
  if (t && t->get) t->get(key, buffer, size);
}
