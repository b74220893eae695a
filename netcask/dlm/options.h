// Protocol options on the browser thread: the protocol index names a module
// (0 http, 1 ftp, 2 gopher, 3 file, 12 socks), whose configuration table
// keeps the values. The library keeps no option values of its own.
#pragma once
#include <cstdint>

// The configuration table of the module the index names, or none.
const void* OptionTable(int32_t index);
void SetOption(int32_t index, const char* key, const char* value);
void GetOption(int32_t index, const char* key, char* buffer, int32_t size);
