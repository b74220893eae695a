// Three-component double-precision vectors, the one kind the viewer's
// navigation (camera moves, the arcball) and the tools compute with: sums,
// differences, scaling, dot and cross products, length.
#pragma once
#include <cmath>

struct Vec3d {
  double x, y, z;
};

inline Vec3d operator+(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3d operator-(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d operator*(double k, Vec3d a) { return {k * a.x, k * a.y, k * a.z}; }
inline double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d Cross(Vec3d a, Vec3d b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(Vec3d a) { return std::sqrt(Dot(a, a)); }
