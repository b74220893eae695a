// Scene building and file writing for vxs-convert, over the 3D library.
#include "tools/vxs-convert/build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/render3d/render3d.h"

namespace {

// Begins a chunk, writes two strings, fifteen reals and four integers, and ends it; ReadView in
// info.cpp expects that same order. The && chain stops at the first failure and may leave the
// chunk unended, which does no harm because WriteSceneFile then deletes the temporary file.
bool WriteSavedView(r3d::Stream* stream, const SavedViewOut& sv) {
  const FramedView& v = sv.view;
  // Position decides meaning here: 0-2 look-at, 3-5 up, 6-7 window, 8-9 offset, 10 and 11 the
  // clips, 12-14 position. ReadView prints by these indices, so a change has to be made on both
  // sides.
  float reals[15] = {v.lookAt[0], v.lookAt[1],     v.lookAt[2],     v.lookUp[0],     v.lookUp[1],
                     v.lookUp[2], v.viewWindow[0], v.viewWindow[1], v.viewOffset[0], v.viewOffset[1],
                     v.nearClip,  v.farClip,       v.position[0],   v.position[1],   v.position[2]};
  // The second word carries the projection, and ReadView prints "perspective" when it is not zero.
  int32_t words[4] = {0, v.perspective ? 1 : 0, 0, 0};
  return r3d::StreamBeginChunk(stream, r3d::CHUNK_VIEW) && r3d::StreamWriteString(stream, sv.name.c_str()) &&
         r3d::StreamWriteString(stream, sv.description.c_str()) && r3d::StreamWriteReals(stream, reals, 15) &&
         r3d::StreamWriteInts(stream, words, 4) && r3d::StreamEndChunk(stream);
}

std::string LibraryError(const char* what) {
  return std::string(what) + " (3D library error " + std::to_string(r3d::LastError()) + ")";
}

}  // namespace

void MakePalette(unsigned char e[1024]) {
  // The loops below write three bytes of each entry, so this clearing is what leaves every fourth
  // byte, the flags, at 0.
  std::memset(e, 0, 1024);
  // a grey ramp everywhere, then the 6 x 6 x 6 colour cube in the settable
  // entries 10 to 225 and finer greys up to 245
  for (int i = 0; i < 256; i++) e[i * 4] = e[i * 4 + 1] = e[i * 4 + 2] = (unsigned char)i;
  // Red changes slowest and blue fastest, in steps of 51 from 0 to 255. For i = 100 the digits are
  // 2, 4, 4, so entry 110 becomes 102, 204, 204.
  for (int i = 0; i < 216; i++) {
    unsigned char* p = &e[(10 + i) * 4];
    p[0] = (unsigned char)(51 * (i / 36));
    p[1] = (unsigned char)(51 * ((i / 6) % 6));
    p[2] = (unsigned char)(51 * (i % 6));
  }
  // Entries 226 to 245 get greys 12, 24, ... 240 in place of the ramp; 246 to 255 keep their ramp
  // values.
  for (int i = 0; i < 20; i++) {
    unsigned char g = (unsigned char)(12 + i * 12);
    e[(226 + i) * 4] = e[(226 + i) * 4 + 1] = e[(226 + i) * 4 + 2] = g;
  }
}

std::vector<SavedViewOut> FrameRequestedViews(const ConvertOptions& options,
                                              const std::vector<float>& worldPoints,
                                              std::vector<std::string>* warnings) {
  std::vector<ViewRequest> wanted;
  if (options.standardViews)
    for (int i = 0; i < StandardViewCount(); i++) wanted.push_back(StandardView(i));
  wanted.insert(wanted.end(), options.views.begin(), options.views.end());
  // The standard views were put in first, so the cut falls on the last --view requests: eight
  // standard views and ten requested ones make 18, and the last three go. The warning is built
  // before the resize because it quotes the full count.
  if (wanted.size() > 15) {
    warnings->push_back(std::to_string(wanted.size()) +
                        " views asked for; the viewer keeps 15, so only the first 15 are saved");
    wanted.resize(15);
  }
  std::vector<SavedViewOut> out;
  for (const ViewRequest& w : wanted) {
    SavedViewOut sv;
    sv.name = w.name;
    sv.description = w.description;
    FrameView(w, worldPoints, &sv.view);
    out.push_back(sv);
  }
  return out;
}

bool WriteSceneFile(const std::string& path, const ConvertOptions& options, const Model& model,
                    const LevelAssignment& levels, const FramedView& cameraView,
                    const std::vector<SavedViewOut>& views, WriteSummary* summary, Progress* progress,
                    std::string* error) {
  // From here on each return has to undo what was opened: the library, then the temporary file,
  // then the scene resources.
  if (!r3d::LibraryOpen("MSWindows")) {
    *error = LibraryError("cannot open the 3D library");
    return false;
  }
  bool ok = false;
  r3d::Scene* scene = nullptr;
  r3d::Camera* camera = nullptr;
  // The temporary file is made new with a name no one else can have
  // chosen, and given the permissions a new file would have.
  std::string temp = path + ".XXXXXX";
  // mkstemp overwrites the six X characters in place, so temp holds the real name afterwards.
  // Being beside path keeps the file in the same directory, which the later rename needs since it
  // cannot cross file systems.
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    r3d::LibraryClose();
    return false;
  }
  // The mask can be read only by setting it, hence the second call that puts it back. mkstemp
  // creates the file with mode 0600; with a mask of 022 the fchmod makes it 0644.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  if (!r3d::SceneResourcesOpen()) {
    *error = LibraryError("cannot open the scene resources");
    std::remove(temp.c_str());
    r3d::LibraryClose();
    return false;
  }
  scene = BuildScene(
      model, levels, cameraView, summary,
      [](void* p, double f) { ProgressShow(static_cast<Progress*>(p), "building", f); }, progress, error);
  ProgressEnd(progress);
  // BuildScene is handed error itself, so a null scene needs no message here.
  if (scene) {
    camera = MakeFramedCamera(cameraView, 400, 420);
    if (!camera) *error = LibraryError("cannot create the camera");
  }
  if (scene && camera) {
    r3d::Stream* stream = r3d::StreamOpenWrite(temp.c_str());
    if (!stream) {
      *error = "cannot create " + temp + ": " + std::strerror(errno);
    } else {
      unsigned char palette[1024];
      MakePalette(palette);
      std::string depth = std::to_string(options.pixelDepth);
      // ReadHeader takes the first six texts by position: the second must be exactly "2" and the
      // fourth is the pixel depth. ENDREFSECTION comes straight after them, so the reference
      // section has no entries.
      const char* texts[] = {options.title.c_str(),
                             "2",
                             options.comment.c_str(),
                             depth.c_str(),
                             options.deviceDependent ? "DEVICEDEPENDENT" : "ANYDEPTH",
                             options.reference.c_str(),
                             "ENDREFSECTION"};
      // Once w is false, the remaining writes are skipped, but control still reaches StreamClose.
      bool w = true;
      for (const char* t : texts) w = w && r3d::StreamWriteString(stream, t);
      w = w && r3d::StreamWriteCamera(stream, camera) && r3d::StreamWritePalette(stream, palette);
      ProgressShow(progress, "writing", 0);
      w = w && r3d::StreamWriteScene(stream, scene) && r3d::StreamWriteSceneEdges(stream, scene);
      for (const SavedViewOut& v : views) w = w && WriteSavedView(stream, v);
      ProgressEnd(progress);
      // Closing is kept out of the && chain so that it happens after a failed write too, and its
      // own result counts before the file may replace path.
      bool closed = r3d::StreamClose(stream);
      if (!w || !closed) {
        *error = LibraryError(("cannot write " + path).c_str());
      } else if (std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
      } else {
        ok = true;
        summary->views = (int)views.size();
        // The size is measured on the finished file. If it cannot be reopened, the conversion
        // still succeeds and fileBytes keeps its earlier value.
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
          std::fseek(f, 0, SEEK_END);
          summary->fileBytes = std::ftell(f);
          std::fclose(f);
        }
      }
    }
  }
  // After a successful rename the temporary name no longer exists; in every other case, a failed
  // rename included, it is removed here. The camera and scene are then destroyed before the
  // resources and library they came from are closed.
  if (!ok) std::remove(temp.c_str());
  if (camera) r3d::CameraDestroy(camera);
  if (scene) r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
  return ok;
}
