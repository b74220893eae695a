// The scene file loader. A .vxs file is a chunk stream: eight or more STNG
// header texts ending with "ENDREFSECTION", then camera, palette, scene and
// saved-view chunks in any order. The header is checked against the display
// before anything is replaced; body chunks replace the camera, palette and
// scene one by one, and the scene-dependent set-up runs only when both a
// camera and a scene were read. After a failed camera or scene read a
// default camera or an empty scene takes the missing one's place, so no
// later redraw or command works on a missing object.
#include "vxview/shell/scene_loader.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/import/import.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/saved_views.h"
#include "vxview/shell/viewer_state.h"

namespace {

char headerText[HEADER_TEXT_SIZE];

// Shows string id formatted with one argument list in a warning box.
void WarnFormatted(desk::Window window, int id, ...) {
  char format[512];
  char text[1024];
  desk::LoadStringRes(instance, id, format, sizeof format);
  va_list args;
  va_start(args, id);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  desk::MessageBox(window, text, caption, desk::MB_ICONEXCLAMATION | desk::MB_OK);
}

// Reads length bytes of the current chunk as a text into out (size bytes).
// A longer text is cut to size - 1 characters (the rest is read and
// dropped); a text without a terminator ends at the chunk's end.
bool ReadText(r3d::Stream* stream, uint32_t length, char* out, size_t size) {
  size_t keep = length < size ? length : size - 1;
  if (keep > 0 && !r3d::StreamReadBytes(stream, out, keep)) return false;
  out[keep] = '\0';
  uint32_t rest = length - uint32_t(keep);
  char scratch[256];
  while (rest > 0) {
    uint32_t n = rest < sizeof scratch ? rest : uint32_t(sizeof scratch);
    if (!r3d::StreamReadBytes(stream, scratch, n)) return false;
    rest -= n;
  }
  return true;
}

// Gives the viewer a camera and a scene again after a failed read.
void ReplaceMissingObjects(desk::Window window) {
  if (!gViewer.scene) {
    gViewer.scene = CreateEmptyScene();
  }
  if (!gViewer.camera) {
    gViewer.camera = r3d::CameraCreate(VX_WINDOW_WIDTH, VX_WINDOW_HEIGHT);
    if (gViewer.camera) AdoptSceneCamera(window);
  }
}

}  // namespace

const char* ReadHeaderString(r3d::Stream* stream, desk::Window window) {
  uint32_t type = 0;
  if (!r3d::StreamReadChunkHeader(stream, &type) || type != CHUNK_STNG) {
    WarnFormatted(window, IDS_HEADER_TYPE, int(r3d::LastError()));
    return nullptr;
  }
  uint32_t length = r3d::StreamChunkLength(stream);
  if (!ReadText(stream, length, headerText, sizeof headerText)) {
    WarnFormatted(window, IDS_HEADER_DATA, int(r3d::LastError()));
    return nullptr;
  }
  return headerText;
}

int ReadSceneHeader(r3d::Stream* stream, desk::Window window) {
  const char* text = ReadHeaderString(stream, window);
  if (!text) return 0;
  if (!(text = ReadHeaderString(stream, window))) return 0;
  if (strcmp(text, "2") != 0) return 0;
  if (!ReadHeaderString(stream, window)) return 0;
  long displayDepth = r3d::DeviceInfo(r3d::DEVICE_PIXEL_DEPTH);
  if (!(text = ReadHeaderString(stream, window))) return 0;
  int fileDepth = int(strtol(text, nullptr, 10));
  if (!(text = ReadHeaderString(stream, window))) return 0;
  if (displayDepth != fileDepth && strcmp(text, "DEVICEDEPENDENT") == 0) {
    WarnFormatted(window, IDS_PIXEL_DEPTH, displayDepth, fileDepth);
    return -1;
  }
  if (!(text = ReadHeaderString(stream, window))) return 0;
  snprintf(gViewer.sceneReference, sizeof gViewer.sceneReference, "%s", text);
  for (;;) {
    if (!(text = ReadHeaderString(stream, window))) return 0;
    if (strcmp(text, "ENDREFSECTION") == 0) return 1;
    int number = 0;
    char word[HEADER_TEXT_SIZE];
    sscanf(text, "%d %255s", &number, word);  // values not used
  }
}

bool ReadCameraChunk(r3d::Stream* stream, desk::Window window) {
  if (gViewer.camera) {
    if (r3d::Image* backdrop = r3d::CameraGetBackdrop(gViewer.camera)) r3d::ImageDestroy(backdrop);
    r3d::CameraDestroy(gViewer.camera);
    gViewer.camera = nullptr;
  }
  gViewer.camera = r3d::StreamReadCamera(stream, 8);
  if (!gViewer.camera) return false;
  AdoptSceneCamera(window);
  return true;
}

bool ReadPaletteChunk(r3d::Stream* stream) {
  uint8_t table[256 * 4];
  if (!r3d::StreamReadPalette(stream, table)) return false;
  ApplyScenePalette(table);
  return true;
}

bool ReadSceneChunk(r3d::Stream* stream) {
  if (gViewer.scene) {
    DestroyScene();
    gViewer.scene = nullptr;
    gViewer.sceneResourcesOpen = r3d::SceneResourcesOpen();
  }
  gViewer.scene = r3d::StreamReadScene(stream, 0);
  return gViewer.scene != nullptr;
}

bool ReadSavedViewChunk(desk::Window window, r3d::Stream* stream) {
  if (r3d::StreamChunkLength(stream) == 0) return false;
  SavedView view;
  memset(&view, 0, sizeof view);
  uint32_t type = 0;
  if (!r3d::StreamReadChunkHeader(stream, &type) || type != CHUNK_STNG) return false;
  if (!ReadText(stream, r3d::StreamChunkLength(stream), view.name, sizeof view.name)) return false;
  if (!r3d::StreamReadChunkHeader(stream, &type) || type != CHUNK_STNG) return false;
  if (!ReadText(stream, r3d::StreamChunkLength(stream), view.description, sizeof view.description))
    return false;
  float reals[15];
  if (!r3d::StreamReadReals(stream, reals, 15)) return false;
  int32_t words[4];
  if (!r3d::StreamReadInts(stream, words, 4)) return false;
  memcpy(view.lookAt, &reals[0], sizeof view.lookAt);
  memcpy(view.lookUp, &reals[3], sizeof view.lookUp);
  view.viewWindowWidth = reals[6];
  view.viewWindowHeight = reals[7];
  view.viewOffsetX = reals[8];
  view.viewOffsetY = reals[9];
  view.nearClip = reals[10];
  view.farClip = reals[11];
  memcpy(view.position, &reals[12], sizeof view.position);
  view.word0 = words[0];
  view.perspective = words[1];
  view.word2 = words[2];
  view.word3 = words[3];
  AddSavedView(window, &view);
  return true;
}

void ComputeSceneExtent() {
  float lo[3] = {1e10f, 1e10f, 1e10f};
  float hi[3] = {-1e10f, -1e10f, -1e10f};
  if (gViewer.scene) {
    struct Box {
      float lo[3], hi[3];
    } box = {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    r3d::SceneForAllClumps(
        gViewer.scene,
        [](r3d::Clump* clump, void* arg) -> r3d::Clump* {
          Box* b = static_cast<Box*>(arg);
          r3d::Vec3 mn, mx;
          r3d::ClumpBoundingBox(clump, &mn, &mx);
          const float cmin[3] = {mn.x, mn.y, mn.z}, cmax[3] = {mx.x, mx.y, mx.z};
          for (int i = 0; i < 3; ++i) {
            if (cmin[i] < b->lo[i]) b->lo[i] = cmin[i];
            if (cmax[i] > b->hi[i]) b->hi[i] = cmax[i];
          }
          return clump;
        },
        &box);
    memcpy(lo, box.lo, sizeof lo);
    memcpy(hi, box.hi, sizeof hi);
  }
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    float extent = hi[i] - lo[i];
    gViewer.sceneBoxMin[i] = lo[i];
    gViewer.sceneBoxMax[i] = hi[i];
    gViewer.sceneCentre[i] = lo[i] + extent / 2;
    sum += double(extent) * double(extent);
  }
  gViewer.sceneDiagonal = float(sqrt(sum));
}

bool LoadSceneFile(desk::Window window, const char* path) {
  // Mesh and CAD files go through the import library instead.
  if (ImportFormatKnown(path)) return LoadImportedFile(window, path);
  momentumActive = false;
  desk::Cursor previous = desk::SetCursor(desk::LoadCursor(desk::IDC_WAIT));
  bool result = false;
  r3d::Stream* stream = r3d::StreamOpenRead(path);
  if (stream) {
    int header = ReadSceneHeader(stream, window);
    if (header != 1) {
      r3d::StreamClose(stream);
      desk::SetCursor(previous);
      if (header == -1) return true;
      WarnFormatted(window, IDS_INCOMPATIBLE, path);
      return false;
    }
    ClearSavedViews(window);
    bool cameraRead = false, sceneRead = false, ok = true;
    uint32_t type = 0;
    while (ok && r3d::StreamReadChunkHeader(stream, &type)) {
      switch (type) {
        case CHUNK_CAME: ok = cameraRead = ReadCameraChunk(stream, window); break;
        case CHUNK_PALL: ok = ReadPaletteChunk(stream); break;
        case CHUNK_SCEN:
          ok = sceneRead = ReadSceneChunk(stream);
          r3d::StreamSkipChunk(stream);
          break;
        case CHUNK_VIEW: ok = ReadSavedViewChunk(window, stream); break;
        case r3d::CHUNK_EDGE:
          // The scene's CAD edges. Without them, or with a damaged chunk,
          // the scene is whole and draws its feature edges instead.
          if (sceneRead)
            r3d::StreamReadSceneEdges(stream, gViewer.scene);
          else
            r3d::StreamSkipChunk(stream);
          break;
        default: r3d::StreamSkipChunk(stream); break;
      }
    }
    r3d::StreamClose(stream);
    if (!gViewer.camera || !gViewer.scene) ReplaceMissingObjects(window);
    if (cameraRead && sceneRead) {
      gViewer.upAxis = 1;  // a scene file is Z-up as it is
      UpdateUpAxisMarks(window);
      AttachHeadlight();
      ComputeSceneExtent();
      EnableViewButtons();
      snprintf(gViewer.currentScenePath, sizeof gViewer.currentScenePath, "%s", path);
      ResetStatusBar();
      RefreshLevelsPanel();
      result = true;
    }
  }
  if (!result) WarnFormatted(window, IDS_READ_ERROR, path);
  playDirection = 0;
  DiscardScript();
  EnableAnimationButtons(false);
  desk::SetCursor(previous);
  return result;
}
