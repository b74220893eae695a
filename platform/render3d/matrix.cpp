// Matrices (4 x 4, row vectors, translation in row 3), the scratch matrix
// stack and the small vector operations.
#include <cstring>
#include <new>

#include "platform/render3d/internal.h"

namespace r3d {

// Provides matrix and vector arithmetic on caller-supplied values, plus one scratch stack shared
// by the whole process without a lock. Bad element indices and stack misuse set the last error,
// while null matrices in the bulk operations are quietly skipped.
const Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {
constexpr int kStackSize = 32;
// Only the bottom entry starts as identity; the others are zero until a push copies the top into
// them.
Matrix stack[kStackSize] = {kIdentity};
int stackTop = 0;  // index of the top matrix
}  // namespace

Matrix* MatrixCreate() {
  Matrix* m = new (std::nothrow) Matrix(kIdentity);
  if (!m) SetError(ERROR_OUT_OF_MEMORY);
  return m;
}

void MatrixDestroy(Matrix* m) { delete m; }

void MatrixIdentity(Matrix* m) {
  if (m) *m = kIdentity;
}

float MatrixGetElement(const Matrix* m, int row, int column) {
  if (!m || row < 0 || row > 3 || column < 0 || column > 3) {
    SetError(ERROR_BAD_ARGUMENT);
    return 0;
  }
  return m->m[row][column];
}

void MatrixSetElement(Matrix* m, int row, int column, float value) {
  if (!m || row < 0 || row > 3 || column < 0 || column > 3) {
    SetError(ERROR_BAD_ARGUMENT);
    return;
  }
  m->m[row][column] = value;
}

void MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  if (!out || !a || !b) return;
  // Built in a local so that out may be the same matrix as a or b. With row vectors the product
  // applies a first, then b.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(a->m[i][k]) * double(b->m[k][j]);
      r.m[i][j] = float(s);
    }
  *out = r;
}

void MatrixCopy(Matrix* out, const Matrix* in) {
  if (out && in) *out = *in;
}

Vec3 MatrixTransformPoint(const Matrix* m, Vec3 p) {
  if (!m) return p;
  // Column 3 is ignored and there is no divide by w, so this suits affine matrices, not
  // projections.
  return Vec3{p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0],
              p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1],
              p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2]};
}

bool MatrixStackPush() {
  // The bottom entry takes one of the 32 places, so 31 nested pushes succeed and the next fails,
  // leaving the stack unchanged.
  if (stackTop + 1 >= kStackSize) {
    SetError(ERROR_STACK);
    return false;
  }
  stack[stackTop + 1] = stack[stackTop];
  ++stackTop;
  return true;
}

// The pointer stays on its entry, so fetch it again after a push or pop.
Matrix* MatrixStackTop() { return &stack[stackTop]; }

bool MatrixStackPop() {
  if (stackTop == 0) {
    SetError(ERROR_STACK);
    return false;
  }
  --stackTop;
  return true;
}

Vec3 VecAdd(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 VecSubtract(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float VecDot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 VecScale(Vec3 a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; }

}  // namespace r3d
