// Mesa's llvmpipe through OSMesa as the peer renderer. llvmpipe reads its
// thread count (LP_NUM_THREADS) once, when the first context is made, so each
// thread count runs in a child process of its own; the parent asks it to draw
// frames and gets back each frame's time.
#pragma once

#include <vector>

#include "bench/render3d/bench_mesh.h"

struct LlvmpipePeer;

// Starts a child that sets LP_NUM_THREADS = threads, makes a 1280 x 1024
// OSMesa context with a depth buffer and uploads the mesh. samples > 1: the
// frames are drawn into a multisampled framebuffer object of that many
// samples (or of the most llvmpipe offers, see LlvmpipeSamples), resolved
// into the OSMesa buffer within each frame's time.
LlvmpipePeer* LlvmpipeStart(const BenchMesh& mesh, int threads, int samples = 1);
// The samples a pixel the child draws with (1 without multisampling), or
// -1 when it cannot be asked.
int LlvmpipeSamples(LlvmpipePeer* peer);
// Draws one frame (clear, draw, finish) in the child; its seconds, or < 0.
double LlvmpipeFrame(LlvmpipePeer* peer);
// The last frame's pixels as 0x00RRGGBB, rows top to bottom; false on failure.
bool LlvmpipePixels(LlvmpipePeer* peer, std::vector<uint32_t>* out);
void LlvmpipeStop(LlvmpipePeer* peer);
