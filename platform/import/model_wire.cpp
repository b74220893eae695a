// Encoding of a Model for the pipe from the import worker: strings as a
// length and bytes, arrays as a count and their elements, all little-endian
// (both ends are the same machine, so the host's order is written as it is
// on little-endian hosts and asserted).
#include "platform/import/model_wire.h"

#include <cstring>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire format is written in host order");

namespace {

void Put(std::string* out, const void* p, size_t n) { out->append(static_cast<const char*>(p), n); }
void PutU64(std::string* out, uint64_t v) { Put(out, &v, 8); }
void PutString(std::string* out, const std::string& s) {
  PutU64(out, s.size());
  Put(out, s.data(), s.size());
}
template <class T>
void PutArray(std::string* out, const std::vector<T>& v) {
  PutU64(out, v.size());
  Put(out, v.data(), v.size() * sizeof(T));
}

struct Reader {
  const std::string& body;
  size_t at = 0;
  bool bad = false;
  bool Take(void* p, size_t n) {
    if (bad || n > body.size() - at) return bad = true, false;
    std::memcpy(p, body.data() + at, n);
    at += n;
    return true;
  }
  uint64_t U64() {
    uint64_t v = 0;
    Take(&v, 8);
    return v;
  }
  // A count of elements of size bytes each that fits in what is left.
  uint64_t Count(size_t size) {
    uint64_t n = U64();
    if (bad || (size && n > (body.size() - at) / size)) {
      bad = true;
      return 0;
    }
    return n;
  }
  std::string String() {
    uint64_t n = Count(1);
    std::string s(n, '\0');
    if (n) Take(s.data(), n);
    return s;
  }
  template <class T>
  void Array(std::vector<T>* v) {
    uint64_t n = Count(sizeof(T));
    v->resize(n);
    if (n) Take(v->data(), n * sizeof(T));
  }
};

}  // namespace

void WireAppend(std::string* out, WireType type, const void* data, size_t size) {
  out->push_back(char(type));
  PutU64(out, size);
  Put(out, data, size);
}

std::string WireEncodeModel(const Model& m) {
  // Sized once: growing a string of many megabytes by doubling copies it
  // and touches fresh pages each time.
  size_t size = 64;
  for (const ModelMesh& mesh : m.meshes)
    size += 128 + mesh.name.size() + mesh.material.size() + mesh.layer.size() + mesh.positions.size() * 4 +
            mesh.faceSizes.size() * 4 + mesh.indices.size() * 4 + mesh.edges.size() * 4;
  for (const ModelNode& node : m.nodes)
    size += 192 + node.name.size() + (node.meshes.size() + node.children.size()) * 4;
  size += m.roots.size() * 4;
  for (const std::string& w : m.warnings) size += 8 + w.size();
  std::string out;
  out.reserve(size);
  PutU64(&out, (m.fromCad ? 1 : 0) | (m.turnedFromY ? 2 : 0));
  PutU64(&out, m.meshes.size());
  for (const ModelMesh& mesh : m.meshes) {
    PutString(&out, mesh.name);
    PutString(&out, mesh.material);
    PutString(&out, mesh.layer);
    Put(&out, mesh.colour, sizeof mesh.colour);
    Put(&out, &mesh.opacity, sizeof mesh.opacity);
    int32_t part = mesh.part;
    Put(&out, &part, sizeof part);
    PutArray(&out, mesh.positions);
    PutArray(&out, mesh.faceSizes);
    PutArray(&out, mesh.indices);
    PutArray(&out, mesh.edges);
  }
  PutU64(&out, m.nodes.size());
  for (const ModelNode& node : m.nodes) {
    PutString(&out, node.name);
    Put(&out, node.transform, sizeof node.transform);
    std::vector<int32_t> meshes(node.meshes.begin(), node.meshes.end());
    std::vector<int32_t> children(node.children.begin(), node.children.end());
    PutArray(&out, meshes);
    PutArray(&out, children);
  }
  std::vector<int32_t> roots(m.roots.begin(), m.roots.end());
  PutArray(&out, roots);
  PutU64(&out, m.warnings.size());
  for (const std::string& w : m.warnings) PutString(&out, w);
  return out;
}

bool WireDecodeModel(const std::string& body, Model* m, std::string* error) {
  *m = Model();
  Reader r{body};
  uint64_t flags = r.U64();
  if (flags > 3) r.bad = true;
  m->fromCad = flags & 1;
  m->turnedFromY = flags & 2;
  // Each mesh takes at least its fixed fields, so the count is bounded by
  // what was received before anything is allocated.
  const size_t meshMin = 3 * 8 + sizeof(float) * 4 + 4 + 4 * 8;
  uint64_t meshCount = r.Count(meshMin);
  m->meshes.resize(meshCount);
  for (ModelMesh& mesh : m->meshes) {
    if (r.bad) break;
    mesh.name = r.String();
    mesh.material = r.String();
    mesh.layer = r.String();
    r.Take(mesh.colour, sizeof mesh.colour);
    r.Take(&mesh.opacity, sizeof mesh.opacity);
    int32_t part = -1;
    r.Take(&part, sizeof part);
    mesh.part = part;
    r.Array(&mesh.positions);
    r.Array(&mesh.faceSizes);
    r.Array(&mesh.indices);
    r.Array(&mesh.edges);
    if (r.bad) break;
    uint64_t vertices = mesh.positions.size() / 3, corners = 0;
    if (mesh.positions.size() % 3) r.bad = true;
    for (uint32_t s : mesh.faceSizes) {
      if (s < 3) r.bad = true;
      corners += s;
    }
    if (corners != mesh.indices.size()) r.bad = true;
    for (uint32_t i : mesh.indices)
      if (i >= vertices) r.bad = true;
    if (mesh.edges.size() % 2) r.bad = true;
    for (uint32_t i : mesh.edges)
      if (i >= vertices) r.bad = true;
  }
  const size_t nodeMin = 8 + sizeof(double) * 16 + 2 * 8;
  uint64_t nodeCount = r.bad ? 0 : r.Count(nodeMin);
  m->nodes.resize(nodeCount);
  std::vector<int32_t> scratch;
  for (ModelNode& node : m->nodes) {
    if (r.bad) break;
    node.name = r.String();
    r.Take(node.transform, sizeof node.transform);
    r.Array(&scratch);
    for (int32_t i : scratch) {
      if (i < 0 || uint64_t(i) >= meshCount) r.bad = true;
      node.meshes.push_back(i);
    }
    r.Array(&scratch);
    for (int32_t i : scratch) {
      if (i < 0 || uint64_t(i) >= nodeCount) r.bad = true;
      node.children.push_back(i);
    }
  }
  if (!r.bad) r.Array(&scratch);
  // The nodes must form a forest: every node placed at most once, by a
  // parent or as a root, and every node reachable from a root.
  std::vector<int> placed(nodeCount, 0);
  for (int32_t i : scratch) {
    if (i < 0 || uint64_t(i) >= nodeCount) {
      r.bad = true;
      break;
    }
    m->roots.push_back(i);
    placed[i]++;
  }
  if (!r.bad)
    for (const ModelNode& node : m->nodes)
      for (int c : node.children) placed[c]++;
  for (int p : placed)
    if (p != 1) r.bad = true;
  if (!r.bad) {
    // placed once each with the roots among them: a cycle would leave its
    // nodes unreachable, so walk from the roots and count
    std::vector<int> stack(m->roots.begin(), m->roots.end());
    size_t seen = 0;
    while (!stack.empty() && seen <= nodeCount) {
      int n = stack.back();
      stack.pop_back();
      seen++;
      for (int c : m->nodes[n].children) stack.push_back(c);
    }
    if (seen != nodeCount) r.bad = true;
  }
  uint64_t warnings = r.bad ? 0 : r.Count(8);
  for (uint64_t i = 0; i < warnings && !r.bad; i++) m->warnings.push_back(r.String());
  if (r.bad || r.at != body.size()) {
    *m = Model();
    *error = "the import worker sent a damaged model";
    return false;
  }
  return true;
}
