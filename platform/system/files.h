// File-system helpers: read-only and normal file attributes, and unique
// temporary files created with a prefix in a given directory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sys {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// READONLY clears every write bit; NORMAL gives the owner write permission
// back. False when the file does not exist or cannot be changed.
bool FileSetAttributes(const char* path, uint32_t attributes);

// READONLY when the owner may not write, NORMAL otherwise (DIRECTORY is
// or-ed in for directories); INVALID_FILE_ATTRIBUTES when it does not exist.
uint32_t FileGetAttributes(const char* path);

// Creates a new empty file named dir/PREhhhh.tmp, where PRE is the first
// three characters of prefix and hhhh a hexadecimal number picked so that the
// name is free, and copies its path into out. False when dir cannot be
// written or the path does not fit into size bytes.
bool TempFileCreate(const char* dir, const char* prefix, char* out, size_t size);

}  // namespace sys
