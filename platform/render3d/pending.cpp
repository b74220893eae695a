// Stream and render operations not yet written: they fail cleanly.
#include "platform/render3d/internal.h"

namespace r3d {
// Answers each stream and render call with a fixed result: pointers come back null, success flags
// false, lengths and types 0, and the thread count stays 1 whatever was set. No state is kept
// between calls and no stream argument is read.
void SetRenderThreads(int) {}
int RenderThreads() { return 1; }
// A null camera is ignored; otherwise damage is reported without writing a pixel or depth here.
void CameraClear(Camera* c) { if (c) CameraDamageAll(c); }
bool SceneRender(Scene*) { return false; }
Stream* StreamOpenRead(const char*) { SetError(ERROR_FILE_OPEN); return nullptr; }
Stream* StreamOpenMemory(const void*, size_t) { SetError(ERROR_GENERAL); return nullptr; }
bool StreamClose(Stream*) { return false; }
// The output word is left unwritten, so it means nothing after false.
bool StreamReadChunkHeader(Stream*, uint32_t*) { return false; }
uint32_t StreamChunkLength(const Stream*) { return 0; }
uint32_t StreamChunkType(const Stream*) { return 0; }
bool StreamReadBytes(Stream*, void*, size_t) { return false; }
bool StreamReadReals(Stream*, float*, size_t) { return false; }
bool StreamReadInts(Stream*, int32_t*, size_t) { return false; }
Camera* StreamReadCamera(Stream*, int) { return nullptr; }
bool StreamReadPalette(Stream*, uint8_t*) { return false; }
Scene* StreamReadScene(Stream*, int) { return nullptr; }
bool StreamSkipChunk(Stream*) { return false; }
size_t StreamRemaining(const Stream*) { return 0; }
// Unlike the read openers, this sets no error, so an earlier error code may still stand.
Stream* StreamOpenWrite(const char*) { return nullptr; }
bool StreamBeginChunk(Stream*, uint32_t) { return false; }
bool StreamEndChunk(Stream*) { return false; }
bool StreamWriteChunkHeader(Stream*, uint32_t, uint32_t) { return false; }
bool StreamWriteBytes(Stream*, const void*, size_t) { return false; }
bool StreamWriteReals(Stream*, const float*, size_t) { return false; }
bool StreamWriteInts(Stream*, const int32_t*, size_t) { return false; }
bool StreamWriteString(Stream*, const char*) { return false; }
bool StreamWriteCamera(Stream*, const Camera*) { return false; }
bool StreamWritePalette(Stream*, const uint8_t*) { return false; }
bool StreamWriteScene(Stream*, const Scene*) { return false; }
Stream* StreamOpenMemoryWrite() { return nullptr; }
// The size is not written either, so test the pointer before using it.
const uint8_t* StreamWrittenBytes(const Stream*, size_t*) { return nullptr; }
}  // namespace r3d
