// The scene file loader: the header of text chunks checked against the
// display, the chunk loop over camera, palette, scene and saved-view chunks,
// and the scene extent.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

namespace r3d {
struct Stream;
}

// Four-character chunk types, first character in the most significant byte.
inline constexpr uint32_t CHUNK_STNG = 0x53544E47;
inline constexpr uint32_t CHUNK_CAME = 0x43414D45;
inline constexpr uint32_t CHUNK_PALL = 0x50414C4C;
inline constexpr uint32_t CHUNK_SCEN = 0x5343454E;
inline constexpr uint32_t CHUNK_VIEW = 0x5A5A5A5B;  // "ZZZ[", one saved view
inline constexpr int HEADER_TEXT_SIZE = 256;

bool LoadSceneFile(desk::Window window, const char* path);
// A mesh or CAD file opened directly through the import library; false
// (with the importer's reason shown) when it cannot be read.
// up: 0 as the file states, 1 taken as Z-up, 2 taken as Y-up.
bool LoadImportedFile(desk::Window window, const char* path, int up = 0);
// The text of the next STNG chunk, or nullptr (message shown). The buffer is
// overwritten by the next call.
const char* ReadHeaderString(r3d::Stream* stream, desk::Window window);
// 1 accepted, 0 incompatible or unreadable, -1 refused for its pixel depth.
int ReadSceneHeader(r3d::Stream* stream, desk::Window window);
bool ReadCameraChunk(r3d::Stream* stream, desk::Window window);
bool ReadPaletteChunk(r3d::Stream* stream);
bool ReadSceneChunk(r3d::Stream* stream);
bool ReadSavedViewChunk(desk::Window window, r3d::Stream* stream);
void ComputeSceneExtent();
