// Cameras: the image and viewport, the view quantities, the orthonormal
// frame (right, up, look-at, position) with its set, turn and move
// operations, the backdrop, and the damage region that a show copies.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

bool Finite(float v) { return std::isfinite(v); }
bool Finite3(Vec3 v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

Vec3 Normalise(Vec3 v, bool* ok) {
  double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (!(l > 1e-20) || !std::isfinite(l)) {
    *ok = false;
    return v;
  }
  *ok = true;
  return Vec3{float(v.x / l), float(v.y / l), float(v.z / l)};
}

// Rotates v about unit axis by angle (radians), right-handed.
Vec3 Rotate(Vec3 v, Vec3 axis, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  Vec3 cr = Cross(axis, v);
  double d = Dot3(axis, v);
  return Vec3{float(v.x * c + cr.x * s + axis.x * d * (1 - c)),
              float(v.y * c + cr.y * s + axis.y * d * (1 - c)),
              float(v.z * c + cr.z * s + axis.z * d * (1 - c))};
}

// Rebuilds up and right from look-at and a suggested up.
bool Orthonormalise(Camera* c, Vec3 at, Vec3 up) {
  bool ok;
  at = Normalise(at, &ok);
  if (!ok) return false;
  float d = Dot3(up, at);
  Vec3 u = Normalise(Vec3{up.x - d * at.x, up.y - d * at.y, up.z - d * at.z}, &ok);
  if (!ok) return false;
  Vec3 r = Normalise(Cross(at, u), &ok);
  if (!ok) return false;
  c->at = at;
  c->up = Cross(r, at);  // exactly perpendicular to both
  c->right = r;
  return true;
}

}  // namespace

bool CameraEnsureImage(Camera* c, int width, int height) {
  // The image grows to hold the viewport, and shrinks to it when the
  // viewport has become much smaller (a window made smaller gives its
  // memory back; small steps keep the image and their copies are saved).
  CameraFinishClear(c);  // before the old contents are kept or the viewport changes
  bool grow = width > c->image.width || height > c->image.height;
  size_t want = size_t(width) * size_t(height), have = size_t(c->image.width) * size_t(c->image.height);
  bool shrink = !grow && want * 2 < have;
  if (!grow && !shrink) return true;
  int w = shrink ? width : std::max(width, c->image.width),
      h = shrink ? height : std::max(height, c->image.height);
  std::vector<uint32_t> pixels;
  std::vector<float> depth;
  try {
    pixels.assign(size_t(w) * size_t(h), 0);
    depth.assign(size_t(w) * size_t(h), 0.0f);
  } catch (const std::bad_alloc&) {
    SetError(ERROR_OUT_OF_MEMORY);
    return false;
  }
  // Keep the old contents in the top-left corner.
  for (int y = 0; y < std::min(h, c->image.height); ++y)
    std::copy_n(c->image.pixels.data() + size_t(y) * c->image.width, std::min(w, c->image.width),
                pixels.data() + size_t(y) * w);
  c->image.pixels.swap(pixels);
  c->depth.swap(depth);
  c->image.width = w;
  c->image.height = h;
  c->depthStale = false;
  // The last whole frame's depth stays pickable while it fits the new image;
  // otherwise it goes until the next whole frame.
  if (c->wholeW > w || c->wholeH > h || shrink) {
    std::vector<float>().swap(c->wholeDepth);
    c->wholeW = c->wholeH = c->wholeStride = 0;
  }
  return true;
}

void CameraDamageAll(Camera* c) {
  c->damaged = true;
  c->damageX0 = 0;
  c->damageY0 = 0;
  c->damageX1 = c->vpW;
  c->damageY1 = c->vpH;
}

Camera* CameraCreate(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    SetError(ERROR_BAD_ARGUMENT);
    return nullptr;
  }
  Camera* c = new (std::nothrow) Camera;
  if (!c) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  if (!CameraEnsureImage(c, width, height)) {
    delete c;
    return nullptr;
  }
  c->vpW = width;
  c->vpH = height;
  ClearError();
  return c;
}

void CameraDestroy(Camera* c) {
  if (!c) return;
  SetUpdatingCamera(c, false);
  delete c;
}

bool CameraBeginUpdate(Camera* c) {
  if (!c) return false;
  c->updating = true;
  c->cleared = false;
  c->abandoned = false;
  SetUpdatingCamera(c, true);
  return true;
}

void CameraEndUpdate(Camera* c) {
  if (!c) return;
  CameraFinishClear(c);  // an update that cleared and drew nothing
  // A whole frame's depth becomes the one picking reads; the drawing buffer
  // then holds an older frame, refilled by the next clear (or copied back
  // when a frame draws without one).
  if (c->updating && c->cleared && !c->abandoned) {
    c->wholeDepth.swap(c->depth);
    if (c->depth.size() != c->wholeDepth.size()) c->depth.assign(c->wholeDepth.size(), -FLT_MAX);
    c->wholeW = c->vpW;
    c->wholeH = c->vpH;
    c->wholeStride = c->image.width;
    c->depthStale = true;
  }
  c->updating = false;
  SetUpdatingCamera(c, false);
}

bool CameraShowRegion(const Camera* c, int* x, int* y, int* width, int* height) {
  if (!c || !c->damaged) return false;
  int x0 = std::clamp(c->damageX0, 0, c->vpW), y0 = std::clamp(c->damageY0, 0, c->vpH);
  int x1 = std::clamp(c->damageX1, 0, c->vpW), y1 = std::clamp(c->damageY1, 0, c->vpH);
  if (x1 <= x0 || y1 <= y0) return false;
  if (x) *x = x0;
  if (y) *y = y0;
  if (width) *width = x1 - x0;
  if (height) *height = y1 - y0;
  return true;
}

void CameraShowDone(Camera* c) {
  if (c) c->damaged = false;
}

void CameraMarkViewport(Camera* c) {
  if (c) CameraDamageAll(c);
}

void CameraInvalidate(Camera* c) { CameraMarkViewport(c); }

Image* CameraGetImage(Camera* c) {
  if (!c) return nullptr;
  CameraFinishClear(c);
  return &c->image;
}

const uint32_t* CameraPixels(const Camera* c, int* stride) {
  if (!c) return nullptr;
  // A pending clear is made before the pixels are read (the pixels belong to
  // the camera, which is never itself a constant object).
  CameraFinishClear(const_cast<Camera*>(c));
  if (stride) *stride = c->image.width;
  return c->image.pixels.data();
}

bool CameraSetViewport(Camera* c, int x, int y, int width, int height) {
  if (!c || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  if (!CameraEnsureImage(c, width, height)) return false;
  c->vpX = x;
  c->vpY = y;
  c->vpW = width;
  c->vpH = height;
  return true;
}

bool CameraDepthAt(const Camera* c, int x, int y, float* distance) {
  if (!c || x < 0 || y < 0 || x >= c->wholeW || y >= c->wholeH || x >= c->vpW || y >= c->vpH) return false;
  size_t i = size_t(y) * size_t(c->wholeStride) + size_t(x);
  if (i >= c->wholeDepth.size()) return false;
  float q = c->wholeDepth[i];  // the renderer's key: 1 / z in perspective, -z in parallel
  if (!(q > -FLT_MAX)) return false;
  float z = c->projection == PROJECTION_PERSPECTIVE ? (q > 0 ? 1.0f / q : -1.0f) : -q;
  if (!(z > 0) || !std::isfinite(z)) return false;
  if (distance) *distance = z;
  return true;
}

void CameraGetViewport(const Camera* c, int* x, int* y, int* width, int* height) {
  if (!c) return;
  if (x) *x = c->vpX;
  if (y) *y = c->vpY;
  if (width) *width = c->vpW;
  if (height) *height = c->vpH;
}

bool CameraSetViewWindow(Camera* c, float w, float h) {
  if (!c || !Finite(w) || !Finite(h)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->windowW = w;
  c->windowH = h;
  return true;
}

void CameraGetViewWindow(const Camera* c, float* w, float* h) {
  if (!c) return;
  if (w) *w = c->windowW;
  if (h) *h = c->windowH;
}

bool CameraSetViewOffset(Camera* c, float x, float y) {
  if (!c || !Finite(x) || !Finite(y)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->offsetX = x;
  c->offsetY = y;
  return true;
}

void CameraGetViewOffset(const Camera* c, float* x, float* y) {
  if (!c) return;
  if (x) *x = c->offsetX;
  if (y) *y = c->offsetY;
}

bool CameraSetNearClip(Camera* c, float d) {
  if (!c || !(d > 0) || !Finite(d)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->nearClip = d;
  return true;
}

float CameraGetNearClip(const Camera* c) { return c ? c->nearClip : 0; }

bool CameraSetFarClip(Camera* c, float d) {
  if (!c || !(d > 0) || !Finite(d)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->farClip = d;
  return true;
}

float CameraGetFarClip(const Camera* c) { return c ? c->farClip : 0; }

bool CameraSetShading(Camera* c, int shading) {
  if (!c || (shading != SHADING_FLAT && shading != SHADING_SMOOTH)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->shading = shading;
  return true;
}

int CameraGetShading(const Camera* c) { return c ? c->shading : 0; }

bool CameraSetProjection(Camera* c, int projection) {
  if (!c || (projection != PROJECTION_PERSPECTIVE && projection != PROJECTION_PARALLEL)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->projection = projection;
  return true;
}

int CameraGetProjection(const Camera* c) { return c ? c->projection : 0; }

void CameraSetBackground(Camera* c, float r, float g, float b) {
  if (!c) return;
  c->background[0] = std::clamp(Finite(r) ? r : 0.0f, 0.0f, 1.0f);
  c->background[1] = std::clamp(Finite(g) ? g : 0.0f, 0.0f, 1.0f);
  c->background[2] = std::clamp(Finite(b) ? b : 0.0f, 0.0f, 1.0f);
}

void CameraGetBackground(const Camera* c, float* r, float* g, float* b) {
  if (!c) return;
  if (r) *r = c->background[0];
  if (g) *g = c->background[1];
  if (b) *b = c->background[2];
}

void CameraGetLookAt(const Camera* c, Vec3* out) {
  if (c && out) *out = c->at;
}
void CameraGetLookRight(const Camera* c, Vec3* out) {
  if (c && out) *out = c->right;
}
void CameraGetLookUp(const Camera* c, Vec3* out) {
  if (c && out) *out = c->up;
}
void CameraGetPosition(const Camera* c, Vec3* out) {
  if (c && out) *out = c->pos;
}

bool CameraSetLookAt(Camera* c, Vec3 at) {
  bool ok = false;
  if (c && Finite3(at)) at = Normalise(at, &ok);
  if (!ok) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  // Smallest rotation from the old look-at to the new one, applied to up.
  Vec3 axis = Cross(c->at, at);
  double s = std::sqrt(double(Dot3(axis, axis)));
  double cs = Dot3(c->at, at);
  Vec3 up = c->up;
  if (s > 1e-12) {
    Vec3 unit{float(axis.x / s), float(axis.y / s), float(axis.z / s)};
    up = Rotate(up, unit, std::atan2(s, cs));
  }
  // Antiparallel: turning half way round about up keeps up as it is.
  if (!Orthonormalise(c, at, up)) {
    // up came out parallel to at (rounding); pick any perpendicular.
    Vec3 any = std::fabs(at.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    Orthonormalise(c, at, any);
  }
  return true;
}

bool CameraSetLookUp(Camera* c, Vec3 up) {
  if (!c || !Finite3(up) || !Orthonormalise(c, c->at, up)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  return true;
}

void CameraSetPosition(Camera* c, Vec3 p) {
  if (c && Finite3(p)) c->pos = p;
}

void CameraGetTransform(const Camera* c, Matrix* out) {
  if (!c || !out) return;
  const Vec3 rows[4] = {c->right, c->up, c->at, c->pos};
  for (int i = 0; i < 4; ++i) {
    out->m[i][0] = rows[i].x;
    out->m[i][1] = rows[i].y;
    out->m[i][2] = rows[i].z;
    out->m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
}

bool CameraSetTransform(Camera* c, const Matrix* t) {
  if (!c || !t) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  Vec3 at{t->m[2][0], t->m[2][1], t->m[2][2]};
  Vec3 up{t->m[1][0], t->m[1][1], t->m[1][2]};
  Vec3 pos{t->m[3][0], t->m[3][1], t->m[3][2]};
  if (!Finite3(at) || !Finite3(up) || !Finite3(pos)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  if (!Orthonormalise(c, at, up)) {  // changes nothing when it fails
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->pos = pos;
  return true;
}

void CameraTurnAboutUp(Camera* c, float degrees) {
  if (!c || !Finite(degrees)) return;
  // Turning about -up by a positive angle moves look-at toward right.
  Vec3 axis{-c->up.x, -c->up.y, -c->up.z};
  double a = double(degrees) * M_PI / 180.0;
  Orthonormalise(c, Rotate(c->at, axis, a), c->up);
}

void CameraTurnAboutRight(Camera* c, float degrees) {
  if (!c || !Finite(degrees)) return;
  // Turning about right by a positive angle moves look-at toward up.
  double a = double(degrees) * M_PI / 180.0;
  Vec3 at = Rotate(c->at, c->right, a), up = Rotate(c->up, c->right, a);
  Orthonormalise(c, at, up);
}

void CameraMove(Camera* c, float x, float y, float z) {
  if (!c || !Finite(x) || !Finite(y) || !Finite(z)) return;
  c->pos.x += x * c->right.x + y * c->up.x + z * c->at.x;
  c->pos.y += x * c->right.y + y * c->up.y + z * c->at.y;
  c->pos.z += x * c->right.z + y * c->up.z + z * c->at.z;
}

void CameraSetBackdrop(Camera* c, Image* image) {
  if (c) c->backdrop = image;
}
Image* CameraGetBackdrop(const Camera* c) { return c ? c->backdrop : nullptr; }

void CameraSetBackdropOffset(Camera* c, int x, int y) {
  if (!c) return;
  c->backdropSrcX = x;
  c->backdropSrcY = y;
}
void CameraGetBackdropOffset(const Camera* c, int* x, int* y) {
  if (!c) return;
  if (x) *x = c->backdropSrcX;
  if (y) *y = c->backdropSrcY;
}
void CameraSetBackdropRect(Camera* c, int x, int y, int width, int height) {
  if (!c) return;
  c->backdropX = x;
  c->backdropY = y;
  c->backdropW = width;
  c->backdropH = height;
}
void CameraGetBackdropRect(const Camera* c, int* x, int* y, int* width, int* height) {
  if (!c) return;
  if (x) *x = c->backdropX;
  if (y) *y = c->backdropY;
  if (width) *width = c->backdropW;
  if (height) *height = c->backdropH;
}

Image* ImageCreate(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    SetError(ERROR_BAD_ARGUMENT);
    return nullptr;
  }
  Image* im = new (std::nothrow) Image;
  if (!im) {
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  try {
    im->pixels.assign(size_t(width) * size_t(height), 0);
  } catch (const std::bad_alloc&) {
    delete im;
    SetError(ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  im->width = width;
  im->height = height;
  return im;
}

void ImageDestroy(Image* image) { delete image; }
int ImageWidth(const Image* image) { return image ? image->width : 0; }
int ImageHeight(const Image* image) { return image ? image->height : 0; }
uint32_t* ImagePixels(Image* image) { return image ? image->pixels.data() : nullptr; }
const uint32_t* ImagePixels(const Image* image) { return image ? image->pixels.data() : nullptr; }

}  // namespace r3d
