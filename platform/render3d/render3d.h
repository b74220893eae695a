// The 3D library: a retained-mode scene library with cameras that own an
// image, scenes of clump hierarchies with polygons and lights, 4 x 4
// matrices, a scratch matrix stack, the chunked .vxs stream (read and
// write, see docs/vxs-format.md) and a CPU rasterizer behind SceneRender.
//
// Conventions
// - Handles are opaque. Functions never throw; failures return false,
//   nullptr or 0 and set LastError().
// - Matrices are 4 x 4 and act on row vectors: p' = p * M, translation in
//   row 3. MatrixMultiply(out, a, b) is out = a * b, so a is applied first.
// - A camera transform has the rows right, up, look-at, position (row 3,
//   column 3 = 1). The frame is right-handed with right = look-at x up, so
//   a camera looking along +Y with up +Z (Front) shows +X to the right.
// - Camera space: x along right, y along up, z along look-at (z > 0 in
//   front of the eye).
// - View window (w, h): perspective: half extents of the visible area on
//   the plane at distance 1 (tangents of the half angles); parallel: half
//   extents in world units.
// - View offset (ox, oy), in the units of the view window: a camera-space
//   point at view-plane coordinates (u, v) (u = x / z, v = y / z in
//   perspective; u = x, v = y in parallel) lands at normalised image
//   coordinates ((u + ox) / w, (v + oy) / h), -1..1 across the viewport,
//   +1 at the right and top edges. So the view window's centre sits at
//   (-ox, -oy) on the view plane, and a point of the plane at (du, dv) off
//   centre comes to the viewport centre with the offset (-du, -dv).
// - Pixel (px, py) of a viewport of size W x H has its centre at
//   ((px + 0.5) / W * 2 - 1, 1 - (py + 0.5) / H * 2) in normalised image
//   coordinates; rows grow downward.
// - Images hold pixels 0x00RRGGBB.
// - One thread at a time calls the library (the viewer's UI thread); the
//   render pool's threads are the library's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace r3d {

struct Camera;
struct Scene;
struct Clump;
struct Polygon;
struct Light;
struct Matrix;
struct Image;
struct Stream;

struct Vec3 {
  float x, y, z;
};

// ---- error codes (LastError)
enum : int {
  ERROR_NONE = 0,
  ERROR_GENERAL = 1,
  ERROR_BAD_ARGUMENT = 2,
  ERROR_OUT_OF_MEMORY = 3,
  ERROR_NOT_OPEN = 4,     // library not open, or scene resources not open
  ERROR_FILE_OPEN = 5,    // a stream's file could not be opened or created
  ERROR_READ = 6,         // a read ran past the chunk or the end of the stream
  ERROR_BAD_FORMAT = 7,   // a body's contents are damaged (count, index, value)
  ERROR_WRONG_CHUNK = 8,  // an object read on a chunk of another type
  ERROR_WRITE = 9,        // a write failed
  ERROR_TOO_DEEP = 10,    // clump nesting or chunk nesting too deep
  ERROR_STACK = 11,       // scratch matrix stack over- or underflow
  ERROR_ABANDONED = 12,   // a frame stopped because the render check asked (SetRenderCheck)
};

// ---- projections, light types and states
enum : int { PROJECTION_PERSPECTIVE = 1, PROJECTION_PARALLEL = 2 };
enum : int { LIGHT_DIRECTIONAL = 1, LIGHT_AMBIENT = 2, LIGHT_POINT = 3 };
enum : int { LIGHT_OFF = 1, LIGHT_ON = 2 };

// ---- device information indexes (DeviceInfo)
enum : int {
  DEVICE_PIXEL_DEPTH = 1,          // display bits per pixel
  DEVICE_USES_PALETTE = 3,         // 1 if the display uses a palette (depth <= 8), else 0
  DEVICE_PALETTE = 4,              // the library's palette: address of 256 x 4 bytes
  DEVICE_FIRST_PALETTE_ENTRY = 6,  // first settable palette entry (10)
  DEVICE_LAST_PALETTE_ENTRY = 7,   // last settable palette entry (245)
};

// Chunk types: four characters, the first in the most significant byte.
constexpr uint32_t ChunkType(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}
constexpr uint32_t CHUNK_STNG = ChunkType('S', 'T', 'N', 'G');
constexpr uint32_t CHUNK_CAME = ChunkType('C', 'A', 'M', 'E');
constexpr uint32_t CHUNK_PALL = ChunkType('P', 'A', 'L', 'L');
constexpr uint32_t CHUNK_SCEN = ChunkType('S', 'C', 'E', 'N');
constexpr uint32_t CHUNK_VIEW = ChunkType('Z', 'Z', 'Z', '[');
constexpr uint32_t CHUNK_EDGE = ChunkType('E', 'D', 'G', 'E');

// ---- library
// Opens the library for a device; only "MSWindows" is known (any other name
// fails with ERROR_BAD_ARGUMENT). Open/close nest by count.
bool LibraryOpen(const char* device);
void LibraryClose();
bool LibraryIsOpen();
// The code of the last failure on this thread (ERROR_NONE after success of
// an operation that reports errors).
int LastError();
// Display depth reported by DeviceInfo(DEVICE_PIXEL_DEPTH). The library does
// not ask the desktop layer; the viewer sets it from the display it runs on
// (the headless backend's pretended display in tests). Default 24.
void SetDisplayDepth(int bitsPerPixel);
// Device information by index (see DEVICE_*); unknown index: 0 and
// ERROR_BAD_ARGUMENT. DEVICE_PALETTE gives the palette's address.
long DeviceInfo(int index);
// Sets count palette entries from first; entries are 4 bytes each (red,
// green, blue, flags). Refuses a range outside 0..255.
bool SetPaletteEntries(int first, int count, const uint8_t* entries);
// The scene resource context: open while a scene exists (nests by count).
bool SceneResourcesOpen();
void SceneResourcesClose();
// Number of render threads; 0 means every core (the default). The pool is
// created once, on first use, with every core; a smaller number uses fewer.
// Scenes under 4096 triangles render on the calling thread alone; larger
// ones are split into bands of 16 rows shared by the threads.
void SetRenderThreads(int count);
int RenderThreads();
// Whether a clump's arrays of 2 MB and more ask the kernel for transparent
// huge pages (default on): a big scene then loads with one page fault per
// 2 MB instead of one per 4 KB. Off, they take small pages, which costs
// more faults but no huge-page allocation (slow where huge pages are
// scarce or, in some virtual machines, handed back to the host when freed).
void SetHugePageArrays(bool on);
// A check that SceneRender calls on the calling thread while a frame draws,
// first once firstAfterMs have passed and then about every 5 ms; check null
// removes it. When it returns true the frame is abandoned: every render
// thread stops at its next triangle, SceneRender returns false with
// ERROR_ABANDONED, and the camera's image is incomplete (not to be shown).
// The check must not call the library.
using RenderCheck = bool (*)(void* argument);
void SetRenderCheck(RenderCheck check, void* argument, int firstAfterMs);

// ---- matrices and vectors
Matrix* MatrixCreate();  // identity
void MatrixDestroy(Matrix* m);
void MatrixIdentity(Matrix* m);
float MatrixGetElement(const Matrix* m, int row, int column);
void MatrixSetElement(Matrix* m, int row, int column, float value);
// out = a * b (a first, then b, for row vectors); out may be a or b.
void MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
void MatrixCopy(Matrix* out, const Matrix* in);
// Transforms a point (w = 1) by m.
Vec3 MatrixTransformPoint(const Matrix* m, Vec3 p);
// Scratch stack of 32 matrices: push copies the top (identity at the
// bottom); top gives the top matrix; pop drops it. Over/underflow fails.
bool MatrixStackPush();
Matrix* MatrixStackTop();
bool MatrixStackPop();

Vec3 VecAdd(Vec3 a, Vec3 b);
Vec3 VecSubtract(Vec3 a, Vec3 b);
float VecDot(Vec3 a, Vec3 b);
Vec3 VecScale(Vec3 a, float k);

// ---- images (0x00RRGGBB pixels, rows top to bottom)
Image* ImageCreate(int width, int height);  // black
void ImageDestroy(Image* image);
int ImageWidth(const Image* image);
int ImageHeight(const Image* image);
uint32_t* ImagePixels(Image* image);
const uint32_t* ImagePixels(const Image* image);

// ---- cameras
// Creates a camera whose image is width x height pixels; the viewport is
// (0, 0, width, height). Defaults: position (0, 0, 0), look-at (0, 1, 0),
// up (0, 0, 1), perspective, view window (0.5, 0.5), offset (0, 0), near
// 0.1, far 1000, background black, no backdrop.
Camera* CameraCreate(int width, int height);
// Destroys the camera and its image, not its backdrop image.
void CameraDestroy(Camera* camera);
// A frame: begin update, clear, SceneRender, end update, show.
bool CameraBeginUpdate(Camera* camera);
// Clears the viewport to the background colour, then draws the backdrop.
void CameraClear(Camera* camera);
void CameraEndUpdate(Camera* camera);
// The region changed since the last show, in viewport pixels (false if
// none): what the viewer copies to the window (vxview/shell/camera_show.h).
// ShowDone forgets it once copied.
bool CameraShowRegion(const Camera* camera, int* x, int* y, int* width, int* height);
void CameraShowDone(Camera* camera);
// Marks the whole viewport for the next show.
void CameraMarkViewport(Camera* camera);
void CameraInvalidate(Camera* camera);  // same as CameraMarkViewport
// The camera's image and the pixels of its viewport (stride in pixels).
Image* CameraGetImage(Camera* camera);
const uint32_t* CameraPixels(const Camera* camera, int* stride);
// Depth of the nearest surface the last whole frame drew at viewport pixel
// (x, y), as a distance along look-at from the camera position. A whole
// frame is an update that began with CameraClear and whose render was not
// stopped (abandoned or out of memory): a frame stopped half way leaves the
// depth of the frame before it. False (distance untouched) outside the
// viewport, where only background was drawn, or before any whole frame.
bool CameraDepthAt(const Camera* camera, int x, int y, float* distance);

// Viewport: the image grows to hold width x height, and is made that size
// when it is over twice the area needed (its memory given back); a width or
// height below 1 is refused and changes nothing.
bool CameraSetViewport(Camera* camera, int x, int y, int width, int height);
void CameraGetViewport(const Camera* camera, int* x, int* y, int* width, int* height);
bool CameraSetViewWindow(Camera* camera, float halfWidth, float halfHeight);
void CameraGetViewWindow(const Camera* camera, float* halfWidth, float* halfHeight);
bool CameraSetViewOffset(Camera* camera, float x, float y);
void CameraGetViewOffset(const Camera* camera, float* x, float* y);
bool CameraSetNearClip(Camera* camera, float distance);  // > 0
float CameraGetNearClip(const Camera* camera);
bool CameraSetFarClip(Camera* camera, float distance);  // > 0
float CameraGetFarClip(const Camera* camera);
bool CameraSetProjection(Camera* camera, int projection);  // 1 or 2
int CameraGetProjection(const Camera* camera);
void CameraSetBackground(Camera* camera, float red, float green, float blue);
void CameraGetBackground(const Camera* camera, float* red, float* green, float* blue);

void CameraGetLookAt(const Camera* camera, Vec3* out);
void CameraGetLookRight(const Camera* camera, Vec3* out);
void CameraGetLookUp(const Camera* camera, Vec3* out);
void CameraGetPosition(const Camera* camera, Vec3* out);
// Turns the frame by the smallest rotation taking the old look-at to the
// new one, so up stays perpendicular to it. A zero vector is refused.
bool CameraSetLookAt(Camera* camera, Vec3 at);
// Sets up to the part of the vector perpendicular to look-at; a vector
// parallel to look-at is refused.
bool CameraSetLookUp(Camera* camera, Vec3 up);
void CameraSetPosition(Camera* camera, Vec3 position);
void CameraGetTransform(const Camera* camera, Matrix* out);
// Takes the rows right, up, look-at, position; the frame is made orthonormal
// again (look-at kept, up made perpendicular, right = look-at x up).
bool CameraSetTransform(Camera* camera, const Matrix* transform);
// Turns about the camera's own up axis: positive degrees turn look-at
// toward look-right (the view pans right).
void CameraTurnAboutUp(Camera* camera, float degrees);
// Turns about the camera's own right axis: positive degrees turn look-at
// toward look-up (the view tilts up).
void CameraTurnAboutRight(Camera* camera, float degrees);
// Moves the camera by x along right, y along up, z along look-at.
void CameraMove(Camera* camera, float x, float y, float z);

// Shading: flat (the default) lights each polygon once, at its own
// normal; smooth lights each corner at a normal averaged over the
// polygons around its vertex that meet its own at under 30 degrees (so a
// round part looks round and a box keeps its edges), and blends the colours
// across the triangle. The first smooth frame of a scene computes the
// normals (SceneComputeNormals); flat frames never do.
enum : int { SHADING_FLAT = 1, SHADING_SMOOTH = 2 };
bool CameraSetShading(Camera* camera, int shading);  // 1 or 2; anything else refused
int CameraGetShading(const Camera* camera);

// Backdrop: an image drawn behind everything. The camera does not own it.
void CameraSetBackdrop(Camera* camera, Image* image);
Image* CameraGetBackdrop(const Camera* camera);
// Source offset within the backdrop image, and destination rectangle in the
// viewport; the rectangle (w x h) is filled from the image starting at the
// offset, without scaling, clipped to the image and the viewport.
void CameraSetBackdropOffset(Camera* camera, int x, int y);
void CameraGetBackdropOffset(const Camera* camera, int* x, int* y);
void CameraSetBackdropRect(Camera* camera, int x, int y, int width, int height);
void CameraGetBackdropRect(const Camera* camera, int* x, int* y, int* width, int* height);

// Anti-aliasing: samples per pixel of the frames SceneRender draws into the
// camera, 1 (the default) or 16; any other count is refused with
// ERROR_BAD_ARGUMENT. With 16 the scene is drawn 16 times, the image moved
// each time by a sub-pixel step of a 4 x 4 grid (the samples at 1/8 and 3/8
// pixel either side of the centre), and each pixel gets the mean of its 16
// colours, rounded: edges take colours between the object's and what is
// behind it, while a pixel every pass gives one colour keeps exactly that
// colour. Every pass starts from the image and depth as SceneRender found
// them (the clear, the backdrop); afterwards the depth (CameraDepthAt) is
// the last pass's, sampled 1/8 pixel right of and below the centre. The
// render check runs across the passes as in one frame, from the first
// pass's start, and an abandoned pass ends the frame. It costs 16 passes
// and 16 bytes a pixel while it draws (released after); where those bytes
// cannot be had, the frame is drawn with one sample.
bool CameraSetSamples(Camera* camera, int samples);
int CameraGetSamples(const Camera* camera);

// ---- scenes
// Needs the scene resource context open.
Scene* SceneCreate();
// Destroys the scene with its clumps, polygons and lights, and gives back
// the renderer's per-frame buffers (sized for the scenes drawn so far).
void SceneDestroy(Scene* scene);
// Renders the scene into the camera being updated (between begin and end).
// False with ERROR_ABANDONED when the render check stopped it (see
// SetRenderCheck), with ERROR_OUT_OF_MEMORY when memory ran out.
bool SceneRender(Scene* scene);
void SceneAddClump(Scene* scene, Clump* clump);  // the scene takes it over
// Visits every clump of the scene, each hierarchy depth first, parents
// before children, in file order. The callback returns the object to go on
// with; nullptr stops the visit.
void SceneForAllClumps(Scene* scene, Clump* (*callback)(Clump*));
void SceneForAllClumps(Scene* scene, Clump* (*callback)(Clump*, long), long argument);
void SceneForAllClumps(Scene* scene, Clump* (*callback)(Clump*, void*), void* argument);
void SceneForAllLights(Scene* scene, Light* (*callback)(Light*, void*), void* argument);
int SceneClumpCount(const Scene* scene);  // every clump, all levels
long SceneTriangleCount(const Scene* scene);
// Computes the corner normals smooth shading uses for every clump that
// lacks them (polygons added since count as lacking), on all cores; they
// stay with the scene. Failure: false with ERROR_OUT_OF_MEMORY.
bool SceneComputeNormals(Scene* scene);
// Bytes the scene holds (records, vertices, indices, normals), for memory checks.
size_t SceneMemoryBytes(const Scene* scene);

// ---- clumps
Clump* ClumpCreate();
// Destroys a clump that no scene or parent holds, with its children.
void ClumpDestroy(Clump* clump);
bool ClumpAddChild(Clump* parent, Clump* child);  // the parent takes it over
Clump* ClumpGetParent(const Clump* clump);
// Visits the clump itself and then every clump below it, depth first.
void ClumpForAllInHierarchy(Clump* clump, Clump* (*callback)(Clump*, void*), void* argument);
// World bounding box of the clump's polygons and those of its descendants;
// with no polygons min = +FLT_MAX and max = -FLT_MAX.
void ClumpBoundingBox(const Clump* clump, Vec3* min, Vec3* max);
int ClumpGetTag(const Clump* clump);
void ClumpSetTag(Clump* clump, int tag);
// The transform relative to the parent (identity by default), replaced.
void ClumpSetTransform(Clump* clump, const Matrix* transform);
void ClumpGetTransform(const Clump* clump, Matrix* out);
// Adds a vertex in the clump's own space; gives its index or -1.
int ClumpAddVertex(Clump* clump, Vec3 v);
// Adds a polygon over count >= 3 vertex indices (any winding, convex or
// concave, planar) with an RGB colour 0..1 and a tag; opacity 1.0. Gives
// its index or -1 (bad index, too few or too many vertices).
int ClumpAddPolygon(Clump* clump, const int* indices, int count, float red, float green, float blue, int tag);
// The same for many at once, for building a large mesh without a call per
// element. ClumpAddVertices adds count vertices from xyz (x, y, z each) and
// gives the first one's index, or -1 with none added (a coordinate not
// finite: ERROR_BAD_ARGUMENT; no memory: ERROR_OUT_OF_MEMORY).
// ClumpAddPolygons adds count polygons of sizes[i] vertices each, their
// indices one polygon after another in indices, each plus base, all in one
// colour and tag: exactly what ClumpAddPolygon gives for each in turn. A
// polygon ClumpAddPolygon would refuse is left out and counted in
// *skipped; false when memory runs out (ERROR_OUT_OF_MEMORY; the polygons
// before the one that failed stay).
int ClumpAddVertices(Clump* clump, const float* xyz, size_t count);
bool ClumpAddPolygons(Clump* clump, const uint32_t* sizes, size_t count, const uint32_t* indices,
                      uint32_t base, float red, float green, float blue, int tag, size_t* skipped);
int ClumpVertexCount(const Clump* clump);
// Vertex index of clump in the clump's own frame; false for a bad index.
bool ClumpGetVertex(const Clump* clump, int index, Vec3* out);
int ClumpPolygonCount(const Clump* clump);
void ClumpForAllPolygons(Clump* clump, Polygon* (*callback)(Polygon*, long), long argument);
void ClumpForAllPolygons(Clump* clump, Polygon* (*callback)(Polygon*, void*), void* argument);
// Calls back once for each run of consecutive polygons that share a tag, in
// polygon order, with the tag and the run's length: the tags of a large
// mesh without a call per polygon. A callback that returns false stops it.
void ClumpForAllTagRuns(const Clump* clump, bool (*callback)(int tag, int count, void*), void* argument);

// ---- polygons
int PolygonGetTag(const Polygon* polygon);
void PolygonSetTag(Polygon* polygon, int tag);
// 1.0 opaque, 0.0 not drawn, anything between blended (the viewer uses 0.5):
// a frame draws the opaque polygons first with the z-buffer, then the
// translucent ones sorted back to front by their mean depth, each blended
// over what is behind it (depth tested, depth not written), so a half
// transparent part looks the same from either side.
void PolygonSetOpacity(Polygon* polygon, float opacity);
float PolygonGetOpacity(const Polygon* polygon);
void PolygonGetColour(const Polygon* polygon, float* red, float* green, float* blue);
int PolygonVertexCount(const Polygon* polygon);

// ---- edges
// Lines drawn over the shaded polygons, one pixel wide in kEdgeColour,
// depth tested against the polygons with a bias of a few pixels' depth (so
// lines on the surface show and hidden ones do not), cut by the near and
// far planes. A clump draws its given edges if it has any, else its
// feature edges: sides of a polygon that no other polygon of the clump
// shares (boundaries), sides where two polygons meet at more than
// kCreaseDegrees, and sides of three polygons or more. Vertices at the same
// position count as one. An edge shows only while a polygon it is a side of
// is opaque (opacity 1), so levels that are off hide their edges.
constexpr uint32_t kEdgeColour = 0x202020;
constexpr float kCreaseDegrees = 30.0f;
// Whether SceneRender draws the scene's edges (default off). Turning them on
// computes the edges of every clump once (on every core for large clumps);
// a clump whose polygons or given edges grew since is computed again when
// drawn. Failure: false with ERROR_OUT_OF_MEMORY, edges left off.
bool SceneSetEdges(Scene* scene, bool on);
bool SceneGetEdges(const Scene* scene);
// Adds a given edge between two distinct vertices of the clump (the B-rep
// edges of a CAD part, as segments between its mesh vertices). A pair
// that is not a side of one of the clump's polygons is not drawn. Refuses
// a bad index (ERROR_BAD_ARGUMENT) and fails when memory runs out.
bool ClumpAddEdge(Clump* clump, int a, int b);
long ClumpGivenEdgeCount(const Clump* clump);
// The edges the clump draws (computed first if need be); -1 when memory
// runs out. ClumpGetEdge gives the vertex indices of edge index.
long ClumpEdgeCount(Clump* clump);
bool ClumpGetEdge(Clump* clump, long index, int* a, int* b);

// ---- lights
// Directional lights shine along row 2 (look-at) of their transform, point
// lights sit at row 3; ambient lights ignore the transform. New lights are
// on, white, named nothing, with the identity transform.
Light* LightCreate(int type);
// Adds a light to a scene (the scene takes it over).
void SceneAddLight(Scene* scene, Light* light);
// Removes the light from its scene and frees it.
void LightDestroy(Light* light);
const char* LightGetName(const Light* light);       // nullptr if none
void LightSetName(Light* light, const char* name);  // copied; nullptr clears
int LightGetType(const Light* light);
void LightSetState(Light* light, int state);  // 2 on, 1 off
int LightGetState(const Light* light);
void LightSetColour(Light* light, float red, float green, float blue);
void LightGetColour(const Light* light, float* red, float* green, float* blue);
void LightSetTransform(Light* light, const Matrix* transform);
void LightGetTransform(const Light* light, Matrix* out);

// ---- streams (reading)
// Opens a named file for reading. The file stays open until StreamClose and
// is read through a window of at most 16 MB (large arrays go straight from
// the file to the objects read), so reading holds little beyond the objects.
// The file's size is taken at open: a file cut short meanwhile reads as
// truncated.
Stream* StreamOpenRead(const char* path);
// The window of file streams opened from now on, clamped to 64 bytes ..
// 16 MB; 0 gives the default, 256 KB. Small windows are for tests of the
// window's edges.
void StreamSetReadWindow(size_t bytes);
// Reads from a copy of size bytes of memory.
Stream* StreamOpenMemory(const void* data, size_t size);
// Closes a reading or writing stream; for a writer false if anything failed.
bool StreamClose(Stream* stream);
// Reads the next chunk header inside the innermost open chunk (or at the
// top level). Fails at the end, on a truncated header, or when the length
// runs past the enclosing chunk or the stream.
bool StreamReadChunkHeader(Stream* stream, uint32_t* type);
// Data length of the chunk whose header was read last.
uint32_t StreamChunkLength(const Stream* stream);
uint32_t StreamChunkType(const Stream* stream);
// Raw bytes, 32-bit little-endian reals and integers; each fails without
// reading anything if it would run past the innermost open chunk.
bool StreamReadBytes(Stream* stream, void* out, size_t count);
bool StreamReadReals(Stream* stream, float* out, size_t count);
bool StreamReadInts(Stream* stream, int32_t* out, size_t count);
// Reads the body of the chunk whose header was read last as an object and
// moves to the end of that chunk. flags are accepted and not used.
Camera* StreamReadCamera(Stream* stream, int flags);
bool StreamReadPalette(Stream* stream, uint8_t entries[1024]);
Scene* StreamReadScene(Stream* stream, int flags);  // needs scene resources open
// Reads the body of an EDGE chunk (its header read last) as given edges of
// the scene's clumps, numbered as SceneForAllClumps visits them, and moves
// to the end of the chunk. A damaged body adds nothing: false with
// ERROR_READ, ERROR_BAD_FORMAT or ERROR_WRONG_CHUNK (ERROR_OUT_OF_MEMORY
// when memory runs out).
bool StreamReadSceneEdges(Stream* stream, Scene* scene);
// Moves to the end of the chunk whose header was read last.
bool StreamSkipChunk(Stream* stream);
// Bytes left in the innermost open chunk (or the stream).
size_t StreamRemaining(const Stream* stream);

// ---- streams (writing, same encoding)
Stream* StreamOpenWrite(const char* path);
// Starts a chunk whose length is filled in by StreamEndChunk; chunks nest.
bool StreamBeginChunk(Stream* stream, uint32_t type);
bool StreamEndChunk(Stream* stream);
// Writes a chunk header with a given length (for hand-made files).
bool StreamWriteChunkHeader(Stream* stream, uint32_t type, uint32_t length);
bool StreamWriteBytes(Stream* stream, const void* data, size_t count);
bool StreamWriteReals(Stream* stream, const float* values, size_t count);
bool StreamWriteInts(Stream* stream, const int32_t* values, size_t count);
// A whole STNG chunk: the text and its terminating zero.
bool StreamWriteString(Stream* stream, const char* text);
// Whole CAME, PALL and SCEN chunks.
bool StreamWriteCamera(Stream* stream, const Camera* camera);
bool StreamWritePalette(Stream* stream, const uint8_t entries[1024]);
bool StreamWriteScene(Stream* stream, const Scene* scene);
// A whole EDGE chunk with the given edges of the scene's clumps; nothing
// (and true) when no clump has any.
bool StreamWriteSceneEdges(Stream* stream, const Scene* scene);
// A memory writer: StreamOpenMemoryWrite, then StreamWrittenBytes gives the
// bytes so far (valid until the next write or close).
Stream* StreamOpenMemoryWrite();
const uint8_t* StreamWrittenBytes(const Stream* stream, size_t* size);

}  // namespace r3d
