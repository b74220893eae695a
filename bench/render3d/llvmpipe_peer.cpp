// Mesa's llvmpipe through OSMesa in a child process (see llvmpipe_peer.h):
// depth test, the same triangles in vertex and index buffers, the same
// camera. Lit meshes keep every vertex shared and light each triangle as
// the 3D library does, in shaders; unlit ones take flat colours from the
// fixed pipeline. Translucent meshes are blended in their order without
// depth writes. With samples, frames go through a multisampled framebuffer
// object and its resolve.
#include "bench/render3d/llvmpipe_peer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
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

// The shaders: each triangle's colour is fetched by its primitive number
// from a buffer texture, so vertices stay shared; the flat normal comes
// from the derivatives of the eye-space position (the triangle's plane),
// turned toward the eye and lit by the ambient light and a headlight along
// the view, as the 3D library lights a triangle.
const char* kVertexShader = R"(#version 330
layout(location = 0) in vec3 position;
uniform mat4 mvp, mv;
out vec3 eye;
void main() {
  eye = (mv * vec4(position, 1)).xyz;
  gl_Position = mvp * vec4(position, 1);
}
)";

const char* kFragmentShader = R"(#version 330
in vec3 eye;
uniform samplerBuffer colours;
uniform float ambient, headlight;
uniform bool perspective;
out vec4 colour;
void main() {
  vec4 c = texelFetch(colours, gl_PrimitiveID);
  float k = ambient;
  if (headlight > 0.0) {
    vec3 n = cross(dFdx(eye), dFdy(eye));
    float len = length(n);
    if (len > 0.0) n /= len;
    float facing = perspective ? dot(n, eye) : -n.z;
    if (facing > 0.0) n = -n;
    k += headlight * max(n.z, 0.0);
  }
  colour = vec4(c.rgb * min(k, 1.0), c.a);
}
)";

GLuint Compile(GLenum type, const char* text) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2000];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    fprintf(stderr, "llvmpipe peer: shader: %s\n", log);
    _exit(3);
  }
  return s;
}

// World to GL eye space (x right, y up, looking along -z) and the
// projection of the 3D library's view window, column by column.
void Matrices(const BenchView& v, float mv[16], float mvp[16], float p[16]) {
  const float* rows[3] = {v.right, v.up, v.at};
  float sign[3] = {1, 1, -1};
  for (int r = 0; r < 3; ++r) {
    float t = 0;
    for (int c = 0; c < 3; ++c) {
      mv[c * 4 + r] = sign[r] * rows[r][c];
      t += rows[r][c] * v.pos[c];
    }
    mv[12 + r] = -sign[r] * t;
    mv[r * 4 + 3] = 0;
  }
  mv[15] = 1;
  float n = v.nearClip, f = v.farClip, s = v.perspective ? n : 1.0f;
  float l = (-v.windowW - v.offsetX) * s, r = (v.windowW - v.offsetX) * s;
  float b = (-v.windowH - v.offsetY) * s, t = (v.windowH - v.offsetY) * s;
  for (int i = 0; i < 16; ++i) p[i] = 0;
  if (v.perspective) {
    p[0] = 2 * n / (r - l);
    p[5] = 2 * n / (t - b);
    p[8] = (r + l) / (r - l);
    p[9] = (t + b) / (t - b);
    p[10] = -(f + n) / (f - n);
    p[11] = -1;
    p[14] = -2 * f * n / (f - n);
  } else {
    p[0] = 2 / (r - l);
    p[5] = 2 / (t - b);
    p[10] = -2 / (f - n);
    p[12] = -(r + l) / (r - l);
    p[13] = -(t + b) / (t - b);
    p[14] = -(f + n) / (f - n);
    p[15] = 1;
  }
  for (int c = 0; c < 4; ++c)
    for (int r2 = 0; r2 < 4; ++r2) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += double(p[k * 4 + r2]) * mv[c * 4 + k];
      mvp[c * 4 + r2] = float(sum);
    }
}

// Unlit meshes (ambient light only): the fixed pipeline with flat colours.
// Each triangle's colour sits on its last (provoking) vertex, so that vertex
// is split off; the others stay shared. Gives the index count.
GLsizei UploadUnlit(const BenchMesh& mesh) {
  std::vector<float> xyz(mesh.xyz);
  std::vector<uint8_t> rgba(mesh.xyz.size() / 3 * 4, 0);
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
      idx.push_back(uint32_t(xyz.size() / 3));
      xyz.insert(xyz.end(), {mesh.xyz[3 * v], mesh.xyz[3 * v + 1], mesh.xyz[3 * v + 2]});
      uint8_t a = mesh.alpha.empty() ? 255 : mesh.alpha[t];
      rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), a});
    }
  }
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(xyz.size() * 4), xyz.data(), GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rgba.size()), rgba.data(), GL_STATIC_DRAW);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDisable(GL_LIGHTING);
  glShadeModel(GL_FLAT);
  float mv[16], mvp[16], projection[16];
  Matrices(mesh.view, mv, mvp, projection);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(mv);
  return GLsizei(idx.size());
}

// Lit meshes: shared vertices, the colour by primitive number and the
// lighting in the shaders above. Gives the index count.
GLsizei UploadLit(const BenchMesh& mesh) {
  size_t nt = mesh.indices.size() / 3;
  std::vector<uint8_t> rgba;
  rgba.reserve(nt * 4);
  for (size_t t = 0; t < nt; ++t) {
    uint32_t c = mesh.colours[t];
    uint8_t a = mesh.alpha.empty() ? 255 : mesh.alpha[t];
    rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), a});
  }
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.xyz.size() * 4), mesh.xyz.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * 4), mesh.indices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_TEXTURE_BUFFER, buffers[2]);
  glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(rgba.size()), rgba.data(), GL_STATIC_DRAW);
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, buffers[2]);
  GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kFragmentShader));
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) _exit(3);
  glUseProgram(program);
  float mv[16], mvp[16], projection[16];
  Matrices(mesh.view, mv, mvp, projection);
  glUniformMatrix4fv(glGetUniformLocation(program, "mv"), 1, GL_FALSE, mv);
  glUniformMatrix4fv(glGetUniformLocation(program, "mvp"), 1, GL_FALSE, mvp);
  glUniform1i(glGetUniformLocation(program, "colours"), 0);
  glUniform1f(glGetUniformLocation(program, "ambient"), mesh.ambient);
  glUniform1f(glGetUniformLocation(program, "headlight"), mesh.headlight);
  glUniform1i(glGetUniformLocation(program, "perspective"), mesh.view.perspective ? 1 : 0);
  return GLsizei(mesh.indices.size());
}

// Smooth shading: the corner normals' lighting (ambient and headlight, both
// faces) worked out at each vertex and blended across the triangle in
// screen space, as the 3D library blends its corner colours; the colour
// still comes by primitive number. Vertices are shared wherever the corner
// normals agree.
const char* kSmoothVertexShader = R"(#version 330
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 mvp, mv;
uniform float ambient, headlight;
noperspective out float front, back;
void main() {
  float nz = (mv * vec4(normal, 0)).z;
  front = min(ambient + headlight * max(nz, 0.0), 1.0);
  back = min(ambient + headlight * max(-nz, 0.0), 1.0);
  gl_Position = mvp * vec4(position, 1);
}
)";

const char* kSmoothFragmentShader = R"(#version 330
noperspective in float front, back;
uniform samplerBuffer colours;
out vec4 colour;
void main() {
  vec4 c = texelFetch(colours, gl_PrimitiveID);
  // The side the library lights with the corner normals as they are (wound
  // toward its eye) is GL's front face.
  colour = vec4(c.rgb * (gl_FrontFacing ? front : back), c.a);
}
)";

GLsizei UploadSmooth(const BenchMesh& mesh) {
  size_t nt = mesh.indices.size() / 3;
  std::vector<uint8_t> rgba;
  rgba.reserve(nt * 4);
  for (size_t t = 0; t < nt; ++t) {
    uint32_t c = mesh.colours[t];
    uint8_t a = mesh.alpha.empty() ? 255 : mesh.alpha[t];
    rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), a});
  }
  // One vertex per position and normal.
  std::map<std::tuple<uint32_t, float, float, float>, uint32_t> seen;
  std::vector<float> attributes;  // x, y, z, nx, ny, nz
  std::vector<uint32_t> idx(mesh.indices.size());
  for (size_t k = 0; k < mesh.indices.size(); ++k) {
    uint32_t v = mesh.indices[k];
    const float* n = &mesh.normals[3 * k];
    auto [it, added] = seen.emplace(std::make_tuple(v, n[0], n[1], n[2]), uint32_t(attributes.size() / 6));
    if (added)
      attributes.insert(attributes.end(),
                        {mesh.xyz[3 * v], mesh.xyz[3 * v + 1], mesh.xyz[3 * v + 2], n[0], n[1], n[2]});
    idx[k] = it->second;
  }
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(attributes.size() * 4), attributes.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_TEXTURE_BUFFER, buffers[2]);
  glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(rgba.size()), rgba.data(), GL_STATIC_DRAW);
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, buffers[2]);
  GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, kSmoothVertexShader));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kSmoothFragmentShader));
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) _exit(3);
  glUseProgram(program);
  float mv[16], mvp[16], projection[16];
  Matrices(mesh.view, mv, mvp, projection);
  glUniformMatrix4fv(glGetUniformLocation(program, "mv"), 1, GL_FALSE, mv);
  glUniformMatrix4fv(glGetUniformLocation(program, "mvp"), 1, GL_FALSE, mvp);
  glUniform1i(glGetUniformLocation(program, "colours"), 0);
  glUniform1f(glGetUniformLocation(program, "ambient"), mesh.ambient);
  glUniform1f(glGetUniformLocation(program, "headlight"), mesh.headlight);
  return GLsizei(idx.size());
}

// A multisampled colour and depth target of up to samples samples, bound
// for drawing; gives the samples it has (1: none made, draw to the buffer).
int MultisampleTarget(int samples, GLuint* fbo) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  samples = std::min(samples, int(most));
  if (samples <= 1) return 1;
  GLuint rb[2];
  glGenRenderbuffers(2, rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, kBenchWidth, kBenchHeight);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, kBenchWidth, kBenchHeight);
  glGenFramebuffers(1, fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
  }
  GLint got = 0;
  glGetIntegerv(GL_SAMPLES, &got);
  glEnable(GL_MULTISAMPLE);
  return std::max(int(got), 1);
}

[[noreturn]] void ChildMain(const BenchMesh& mesh, int threads, int samples, int in, int out) {
  setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  const int attributes[] = {OSMESA_FORMAT,
                            OSMESA_RGBA,
                            OSMESA_DEPTH_BITS,
                            24,
                            OSMESA_PROFILE,
                            OSMESA_COMPAT_PROFILE,
                            OSMESA_CONTEXT_MAJOR_VERSION,
                            3,
                            OSMESA_CONTEXT_MINOR_VERSION,
                            3,
                            0};
  OSMesaContext ctx = OSMesaCreateContextAttribs(attributes, nullptr);
  std::vector<uint8_t> buffer(size_t(kBenchWidth) * kBenchHeight * 4);
  if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kBenchWidth, kBenchHeight)) _exit(2);
  const GLsizei count = !mesh.normals.empty() ? UploadSmooth(mesh)
                        : mesh.headlight > 0  ? UploadLit(mesh)
                                              : UploadUnlit(mesh);
  glViewport(0, 0, kBenchWidth, kBenchHeight);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  if (!mesh.alpha.empty()) {
    // Translucent: blended in the mesh's order, depth tested, not written.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glClearColor(0, 0, 0, 1);
  GLuint fbo = 0;
  const int drawnSamples = samples > 1 ? MultisampleTarget(samples, &fbo) : 1;
  for (;;) {
    char cmd;
    if (!ReadAll(in, &cmd, 1)) break;
    if (cmd == 's') {
      if (!WriteAll(out, &drawnSamples, sizeof drawnSamples)) break;
      continue;
    }
    if (cmd == 'p') {
      if (!WriteAll(out, buffer.data(), buffer.size())) break;
      continue;
    }
    if (cmd != 'f') break;
    auto t0 = std::chrono::steady_clock::now();
    if (drawnSamples > 1) glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDepthMask(GL_TRUE);  // the clear writes depth only through the mask
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!mesh.alpha.empty()) glDepthMask(GL_FALSE);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    if (drawnSamples > 1) {  // resolved into the OSMesa buffer
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, kBenchWidth, kBenchHeight, 0, 0, kBenchWidth, kBenchHeight, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);  // OSMesa fills its buffer as the finish ends a frame drawn there
    }
    glFinish();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (glGetError() != GL_NO_ERROR) s = -1;
    if (!WriteAll(out, &s, sizeof s)) break;
  }
  OSMesaDestroyContext(ctx);
  _exit(0);
}

}  // namespace

LlvmpipePeer* LlvmpipeStart(const BenchMesh& mesh, int threads, int samples) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return nullptr;
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    ChildMain(mesh, threads, samples, down[0], up[1]);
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

int LlvmpipeSamples(LlvmpipePeer* p) {
  char cmd = 's';
  int n = -1;
  if (!p || !WriteAll(p->toChild, &cmd, 1) || !ReadAll(p->fromChild, &n, sizeof n)) return -1;
  return n;
}

bool LlvmpipePixels(LlvmpipePeer* p, std::vector<uint32_t>* out) {
  char cmd = 'p';
  std::vector<uint8_t> rgba(size_t(kBenchWidth) * kBenchHeight * 4);
  if (!p || !WriteAll(p->toChild, &cmd, 1) || !ReadAll(p->fromChild, rgba.data(), rgba.size())) return false;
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
