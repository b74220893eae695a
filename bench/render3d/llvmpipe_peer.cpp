// Mesa's llvmpipe through OSMesa in a child process (see llvmpipe_peer.h):
// depth test, flat colours from the provoking vertex, the same triangles in
// vertex and index buffers, the same perspective as the 3D library's camera;
// translucent meshes blended in their order without depth writes.
#include "bench/render3d/llvmpipe_peer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct LlvmpipePeer {
  pid_t child = -1;
  int toChild = -1, fromChild = -1;
};

namespace {

bool ReadAll(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    ssize_t r = read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= size_t(r);
  }
  return true;
}

bool WriteAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t r = write(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= size_t(r);
  }
  return true;
}

[[noreturn]] void ChildMain(const BenchMesh& mesh, int threads, int in, int out) {
  setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  std::vector<uint8_t> buffer(size_t(kBenchWidth) * kBenchHeight * 4);
  if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kBenchWidth, kBenchHeight))
    _exit(2);
  // Vertices are shared; each triangle's colour sits on its last (provoking)
  // vertex, so vertices are split where two triangles would disagree.
  std::vector<float> xyz;
  std::vector<uint8_t> rgba;
  std::vector<uint32_t> idx;
  size_t nt = mesh.indices.size() / 3;
  for (size_t t = 0; t < nt; ++t) {
    for (int k = 0; k < 3; ++k) {
      uint32_t v = mesh.indices[3 * t + size_t(k)];
      if (k < 2) {
        idx.push_back(v);
        continue;
      }
      uint32_t c = mesh.colours[t];
      idx.push_back(uint32_t(xyz.size() / 3 + mesh.xyz.size() / 3));
      xyz.insert(xyz.end(), {mesh.xyz[3 * v], mesh.xyz[3 * v + 1], mesh.xyz[3 * v + 2]});
      uint8_t a = mesh.alpha.empty() ? 255 : mesh.alpha[t];
      rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), a});
    }
  }
  std::vector<float> allXyz(mesh.xyz);
  allXyz.insert(allXyz.end(), xyz.begin(), xyz.end());
  std::vector<uint8_t> allRgba(mesh.xyz.size() / 3 * 4, 0);
  allRgba.insert(allRgba.end(), rgba.begin(), rgba.end());
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(allXyz.size() * 4), allXyz.data(), GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(allRgba.size()), allRgba.data(), GL_STATIC_DRAW);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glViewport(0, 0, kBenchWidth, kBenchHeight);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glShadeModel(GL_FLAT);
  if (!mesh.alpha.empty()) {
    // Translucent: blended in the mesh's order, depth tested, not written.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-kBenchWindowW * kBenchNear, kBenchWindowW * kBenchNear, -kBenchWindowH * kBenchNear,
            kBenchWindowH * kBenchNear, kBenchNear, kBenchFar);
  // World (Z up, looking along +Y) to GL eye space (looking along -Z).
  const GLfloat view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(view);
  glClearColor(0, 0, 0, 1);
  for (;;) {
    char cmd;
    if (!ReadAll(in, &cmd, 1)) break;
    if (cmd == 'p') {
      if (!WriteAll(out, buffer.data(), buffer.size())) break;
      continue;
    }
    if (cmd != 'f') break;
    auto t0 = std::chrono::steady_clock::now();
    glDepthMask(GL_TRUE);  // the clear writes depth only through the mask
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!mesh.alpha.empty()) glDepthMask(GL_FALSE);
    glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_INT, nullptr);
    glFinish();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (glGetError() != GL_NO_ERROR) s = -1;
    if (!WriteAll(out, &s, sizeof s)) break;
  }
  OSMesaDestroyContext(ctx);
  _exit(0);
}

}  // namespace

LlvmpipePeer* LlvmpipeStart(const BenchMesh& mesh, int threads) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return nullptr;
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    ChildMain(mesh, threads, down[0], up[1]);
  }
  close(down[0]);
  close(up[1]);
  LlvmpipePeer* p = new LlvmpipePeer;
  p->child = pid;
  p->toChild = down[1];
  p->fromChild = up[0];
  return p;
}

double LlvmpipeFrame(LlvmpipePeer* p) {
  char cmd = 'f';
  double s = -1;
  if (!p || !WriteAll(p->toChild, &cmd, 1) || !ReadAll(p->fromChild, &s, sizeof s)) return -1;
  return s;
}

bool LlvmpipePixels(LlvmpipePeer* p, std::vector<uint32_t>* out) {
  char cmd = 'p';
  std::vector<uint8_t> rgba(size_t(kBenchWidth) * kBenchHeight * 4);
  if (!p || !WriteAll(p->toChild, &cmd, 1) || !ReadAll(p->fromChild, rgba.data(), rgba.size()))
    return false;
  out->assign(size_t(kBenchWidth) * kBenchHeight, 0);
  for (int y = 0; y < kBenchHeight; ++y)  // OpenGL rows go bottom to top
    for (int x = 0; x < kBenchWidth; ++x) {
      const uint8_t* q = &rgba[(size_t(kBenchHeight - 1 - y) * kBenchWidth + size_t(x)) * 4];
      (*out)[size_t(y) * kBenchWidth + size_t(x)] = uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
    }
  return true;
}

void LlvmpipeStop(LlvmpipePeer* p) {
  if (!p) return;
  char cmd = 'q';
  WriteAll(p->toChild, &cmd, 1);
  close(p->toChild);
  close(p->fromChild);
  int status;
  waitpid(p->child, &status, 0);
  delete p;
}
