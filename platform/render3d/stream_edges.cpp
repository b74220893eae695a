// The EDGE chunk of a .vxs file: the given edges of a scene's clumps (the
// B-rep edges of a CAD part), written after the SCEN chunk they belong to.
// It is a chunk of its own so that readers that do not know it skip it, as
// they skip every chunk type they do not read; the scene is whole without
// it and then draws its feature edges. See docs/vxs-format.md.
#include <new>
#include <vector>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

// The scene's clumps in the order SceneForAllClumps visits them.
void Flatten(Clump* c, std::vector<Clump*>* out) {
  out->push_back(c);
  for (Clump* child : c->children) Flatten(child, out);
}

std::vector<Clump*> SceneClumps(const Scene* s) {
  std::vector<Clump*> all;
  for (Clump* c : s->clumps) Flatten(c, &all);
  return all;
}

}  // namespace

bool StreamWriteSceneEdges(Stream* stream, const Scene* scene) {
  if (!stream || !scene) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  const std::vector<Clump*> all = SceneClumps(scene);
  int32_t records = 0;
  for (const Clump* c : all) records += !c->givenEdges.empty();
  if (records == 0) return true;
  const int32_t head[2] = {1, records};
  bool ok = StreamBeginChunk(stream, CHUNK_EDGE) && StreamWriteInts(stream, head, 2);
  for (size_t i = 0; i < all.size() && ok; ++i) {
    const Clump* c = all[i];
    if (c->givenEdges.empty()) continue;
    const int32_t record[2] = {int32_t(i), int32_t(c->givenEdges.size() / 2)};
    ok =
        StreamWriteInts(stream, record, 2) &&
        StreamWriteInts(stream, reinterpret_cast<const int32_t*>(c->givenEdges.data()), c->givenEdges.size());
  }
  return ok && StreamEndChunk(stream);
}

bool StreamReadSceneEdges(Stream* stream, Scene* scene) {
  if (!stream || !scene || StreamChunkType(stream) != CHUNK_EDGE) {
    SetError(stream && scene ? ERROR_WRONG_CHUNK : ERROR_BAD_ARGUMENT);
    if (stream) StreamSkipChunk(stream);
    return false;
  }
  const std::vector<Clump*> all = SceneClumps(scene);
  struct Record {
    Clump* clump;
    std::vector<int32_t> pairs;
  };
  std::vector<Record> records;
  int code = ERROR_NONE;
  try {
    int32_t head[2];
    if (!StreamReadInts(stream, head, 2))
      code = ERROR_READ;
    else if (head[0] != 1 || head[1] < 0 || size_t(head[1]) > StreamRemaining(stream) / 8)
      code = ERROR_BAD_FORMAT;
    int32_t last = -1;
    for (int32_t r = 0; code == ERROR_NONE && r < head[1]; ++r) {
      int32_t record[2];
      if (!StreamReadInts(stream, record, 2)) {
        code = ERROR_READ;
        break;
      }
      // Clumps in rising order, each once; the pairs fit in the chunk.
      if (record[0] <= last || size_t(record[0]) >= all.size() || record[1] < 0 ||
          size_t(record[1]) > StreamRemaining(stream) / 8) {
        code = ERROR_BAD_FORMAT;
        break;
      }
      last = record[0];
      Record rec{all[size_t(record[0])], std::vector<int32_t>(size_t(record[1]) * 2)};
      if (!rec.pairs.empty() && !StreamReadInts(stream, rec.pairs.data(), rec.pairs.size())) {
        code = ERROR_READ;
        break;
      }
      const size_t vertices = rec.clump->vertices.size();
      for (size_t k = 0; k < rec.pairs.size() && code == ERROR_NONE; k += 2) {
        const int32_t a = rec.pairs[k], b = rec.pairs[k + 1];
        if (a < 0 || b < 0 || a == b || size_t(a) >= vertices || size_t(b) >= vertices)
          code = ERROR_BAD_FORMAT;
      }
      records.push_back(std::move(rec));
    }
    // All or nothing: a damaged chunk adds no edges.
    if (code == ERROR_NONE)
      for (Record& rec : records) {
        rec.clump->givenEdges.reserve(rec.clump->givenEdges.size() + rec.pairs.size());
        for (int32_t v : rec.pairs) rec.clump->givenEdges.push_back(uint32_t(v));
      }
  } catch (const std::bad_alloc&) {
    code = ERROR_OUT_OF_MEMORY;
  }
  StreamSkipChunk(stream);
  if (code != ERROR_NONE) {
    SetError(code);
    return false;
  }
  return true;
}

}  // namespace r3d
