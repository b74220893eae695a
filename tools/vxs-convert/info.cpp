// The --info report. Chunks are read through the 3D library's stream, as
// the viewer reads them: the header texts in order, then CAME, PALL, SCEN
// and ZZZ[ bodies, every other type skipped. Reading stops at the first
// chunk that fails, as in the viewer, and the report names it.
#include "tools/vxs-convert/info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/render3d/render3d.h"

namespace {

std::string TypeName(uint32_t type) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = (char)((type >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

const char* ErrorText(int code) {
  switch (code) {
    case r3d::ERROR_OUT_OF_MEMORY: return "out of memory";
    case r3d::ERROR_READ: return "the data runs past the end of its chunk or of the file";
    case r3d::ERROR_BAD_FORMAT: return "a count, index or value in the body is damaged";
    case r3d::ERROR_WRONG_CHUNK: return "wrong chunk type";
    case r3d::ERROR_TOO_DEEP: return "clumps or chunks nested too deep";
    case r3d::ERROR_FILE_OPEN: return "the file cannot be opened";
    default: return "unreadable";
  }
}

// Escapes quotes, backslashes and control characters so that a text from the file stays on one
// report line; a newline becomes \x0a.
std::string Quoted(const std::string& s) {
  std::string q = "\"";
  // The unsigned type matters: with a signed char, bytes from 128 up would be negative, pass the
  // test for less than 32 and be escaped. As it is, they go through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += (char)c;
    } else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      q += buf;
    } else {
      q += (char)c;
    }
  }
  return q + "\"";
}

// State shared by all the reading functions during one RunInfo call. RunInfo opens and closes the
// stream, and out and result belong to its caller. The offsets are worked out from the chunk
// lengths, not asked of the stream.
struct Reader {
  r3d::Stream* stream = nullptr;
  FILE* out = nullptr;
  long fileSize = 0;
  InfoResult* result = nullptr;
  int chunkIndex = 0;
  long offset = 0;      // of the top-level chunk whose header was read last
  // Sub-chunks inside a saved view do not change this; ReadText asks the stream for their length
  // instead.
  uint32_t length = 0;  // its data length
  long nextOffset = 0;  // where the next top-level chunk starts
};

// Bytes of a chunk header in the stream encoding: type and length.
const long kChunkHeaderBytes = 8;

void Fail(Reader* r, const std::string& problem) {
  // The first problem is kept, so a precise message from an inner function survives a more general
  // one added later by its caller.
  if (r->result->problem.empty()) r->result->problem = problem;
  r->result->damaged = true;
}

// Reads the next top-level chunk header, noting where it starts. On
// failure, says why when it can.
bool NextChunk(Reader* r, uint32_t* type, bool atEndIsFine) {
  // The start was computed when the previous header was read: a chunk at offset 12 with 100 bytes
  // of data puts the next one at 12 + 8 + 100 = 120.
  r->offset = r->nextOffset;
  long remaining = r->fileSize - r->offset;
  if (!r3d::StreamReadChunkHeader(r->stream, type)) {
    // No bytes left means the file stopped exactly between chunks. That is a normal end after the
    // header (atEndIsFine true) but a failure within it; leftover bytes are a failure in both
    // cases.
    if (remaining == 0) {
      if (!atEndIsFine) Fail(r, "the file ends before the header is complete");
      return false;
    }
    char buf[160];
    std::snprintf(
        buf, sizeof buf,
        "%ld bytes at offset %ld do not form a whole chunk (a truncated chunk header, or a length past the "
        "end of the file)",
        remaining, r->offset);
    Fail(r, buf);
    return false;
  }
  r->length = r3d::StreamChunkLength(r->stream);
  r->nextOffset = r->offset + kChunkHeaderBytes + r->length;
  r->chunkIndex++;
  r->result->chunks++;
  return true;
}

// Prints the index, offset and length held in the Reader, so it must be called before NextChunk
// moves on. The body readers call it after trying the body, which lets the line tell whether that
// worked.
void ChunkLine(Reader* r, uint32_t type, const std::string& what) {
  std::fprintf(r->out, "  %3d  %s  offset %-9ld length %-9u %s\n", r->chunkIndex, TypeName(type).c_str(),
               r->offset, r->length, what.c_str());
}

// The data of an STNG chunk whose header was read last: at most 256 bytes
// ending in its terminating zero.
bool ReadText(Reader* r, const char* where, std::string* text) {
  uint32_t length = r3d::StreamChunkLength(r->stream);
  // This check has to come before the read, as it bounds what goes into the 257-byte buffer.
  if (length > 256) {
    Fail(r, std::string(where) + ": a text of " + std::to_string(length) +
                " bytes (at most 256 with its terminator)");
    return false;
  }
  char data[257] = {};
  if (length && !r3d::StreamReadBytes(r->stream, data, length)) {
    Fail(r, std::string(where) + ": the text cannot be read (" + ErrorText(r3d::LastError()) + ")");
    return false;
  }
  // An empty chunk skips the read and is rejected here, and the length test first keeps the index
  // from going below zero. A zero byte earlier in the data passes, but the text then ends at that
  // byte.
  if (length == 0 || data[length - 1] != 0) {
    Fail(r, std::string(where) + ": the text has no terminating zero");
    return false;
  }
  *text = data;
  return true;
}

// Prints the header and returns true once ENDREFSECTION is found. The first six texts are known by
// their position; whatever follows them is a reference entry.
bool ReadHeader(Reader* r) {
  static const char* kRoles[] = {"text 1", "version", "text 3", "pixel depth", "device", "reference"};
  std::fprintf(r->out, "header:\n");
  std::vector<std::string> texts;
  // The loop has no end condition of its own: it leaves at ENDREFSECTION or at the first chunk
  // that is missing, of another type or unreadable.
  for (int i = 0;; i++) {
    uint32_t type = 0;
    std::string where = i < 6 ? std::string("header ") + kRoles[i] : "reference section";
    if (!NextChunk(r, &type, false)) {
      // NextChunk's general message about the file ending is replaced by one naming the text that
      // was expected. A message about a truncated chunk does not contain "ends before" and is left
      // alone; damaged is already set either way.
      if (r->result->problem.empty() || r->result->problem.find("ends before") != std::string::npos)
        r->result->problem = where + ": the file ends before the header's \"ENDREFSECTION\"";
      return false;
    }
    if (type != r3d::CHUNK_STNG) {
      Fail(r, "chunk " + std::to_string(r->chunkIndex) + " (" + TypeName(type) +
                  "): the header needs an STNG chunk for the " + where + " here");
      return false;
    }
    std::string text;
    if (!ReadText(r, where.c_str(), &text)) return false;
    if (i < 6) {
      std::fprintf(r->out, "  %-12s %s\n", kRoles[i], Quoted(text).c_str());
      if (i == 1 && text != "2") {
        Fail(r, "header version is " + Quoted(text) + "; the viewer reads only version \"2\"");
        return false;
      }
      if (i == 3) {
        char* end = nullptr;
        // strtol reads the leading digits and gives 0 when there are none, so "24" prints as 24
        // bits and "abc" as 0 bits. The value is reported but not judged.
        long depth = std::strtol(text.c_str(), &end, 10);
        std::fprintf(r->out, "  %-12s %ld bits\n", "", depth);
      }
      if (i == 4)
        std::fprintf(r->out, "  %-12s %s\n", "",
                     text == "DEVICEDEPENDENT" ? "shown only on a display of exactly that depth"
                                               : "shown on any display");
      continue;
    }
    // Reached after the six fixed texts, so the same word in one of those would be taken as an
    // ordinary value.
    if (text == "ENDREFSECTION") {
      std::fprintf(r->out, "  reference section: %zu entries\n", texts.size());
      return true;
    }
    int number = 0;
    char word[257];
    // Both conversions must succeed: "12 abc" fits the form, "abc" does not. The width 256 leaves
    // room in word for the terminator. Entries of the wrong form are still counted.
    if (std::sscanf(text.c_str(), "%d %256s", &number, word) == 2)
      std::fprintf(r->out, "  reference    %s\n", Quoted(text).c_str());
    else
      std::fprintf(r->out, "  reference    %s (not of the form \"NUMBER WORD\"; the viewer ignores it)\n",
                   Quoted(text).c_str());
    texts.push_back(text);
  }
}

// Filled by CountClump and CountPolygon while ReadScene walks the scene.
struct SceneCounts {
  int clumps = 0, topLevel = 0;
  long polygons = 0, vertices = 0, triangles = 0;
  std::map<int, long> levels;  // level -> polygons
  std::vector<int> tags;
};

r3d::Polygon* CountPolygon(r3d::Polygon* p, void* arg) {
  SceneCounts* c = (SceneCounts*)arg;
  // The level sits above the low ten bits of the tag, so 3077 is level 3 with 5 in the low bits. A
  // level of zero or less is counted as it stands; ReadScene maps it for display.
  int level = r3d::PolygonGetTag(p) >> 10;
  c->levels[level]++;
  return p;
}

r3d::Clump* CountClump(r3d::Clump* clump, void* arg) {
  SceneCounts* c = (SceneCounts*)arg;
  c->clumps++;
  // A clump without a parent is at the top level.
  if (!r3d::ClumpGetParent(clump)) c->topLevel++;
  c->polygons += r3d::ClumpPolygonCount(clump);
  c->vertices += r3d::ClumpVertexCount(clump);
  c->tags.push_back(r3d::ClumpGetTag(clump));
  // Passes the same SceneCounts on, so the polygons of all clumps add up in one level table.
  r3d::ClumpForAllPolygons(clump, CountPolygon, arg);
  return clump;
}

struct LightList {
  FILE* out;
  int count;
  int headlights;
};

// Prints each light as it is visited and counts it; ReadScene prints the total afterwards, and
// warns when headlights is still 0. A light with no name gives a null pointer, shown as "no name".
r3d::Light* ListLight(r3d::Light* light, void* arg) {
  LightList* l = (LightList*)arg;
  l->count++;
  int type = r3d::LightGetType(light);
  if (type == 1) l->headlights++;
  const char* name = r3d::LightGetName(light);
  float rgb[3];
  r3d::LightGetColour(light, &rgb[0], &rgb[1], &rgb[2]);
  const char* kind = type == r3d::LIGHT_DIRECTIONAL ? "directional"
                     : type == r3d::LIGHT_AMBIENT   ? "ambient"
                     : type == r3d::LIGHT_POINT     ? "point"
                                                    : "unknown";
  std::fprintf(l->out, "    light type %d (%s)%s, %s, colour %.2f %.2f %.2f%s\n", type, kind,
               type == 1 ? ", the viewer's headlight" : "", name ? Quoted(name).c_str() : "no name", rgb[0],
               rgb[1], rgb[2], r3d::LightGetState(light) == r3d::LIGHT_ON ? "" : ", off");
  return light;
}

bool ReadScene(Reader* r, uint32_t type) {
  // The resources are opened before the scene is read, and both later exits close them again.
  if (!r3d::SceneResourcesOpen()) {
    Fail(r, "cannot open the 3D library's scene resources");
    return false;
  }
  r3d::Scene* scene = r3d::StreamReadScene(r->stream, 0);
  if (!scene) {
    ChunkLine(r, type, "scene: unreadable");
    Fail(r, "chunk " + std::to_string(r->chunkIndex) + " (SCEN at offset " + std::to_string(r->offset) +
                "): the scene cannot be read: " + ErrorText(r3d::LastError()));
    r3d::SceneResourcesClose();
    return false;
  }
  SceneCounts c;
  r3d::SceneForAllClumps(scene, CountClump, (void*)&c);
  c.triangles = r3d::SceneTriangleCount(scene);
  ChunkLine(r, type, "scene");
  std::fprintf(r->out, "    %d clumps (%d at the top level), %ld polygons (%ld triangles), %ld vertices\n",
               c.clumps, c.topLevel, c.polygons, c.triangles, c.vertices);
  std::string tags;
  // Lists at most 40 tags so that a large model does not flood the report; an ellipsis shows that
  // there were more.
  for (size_t i = 0; i < c.tags.size() && i < 40; i++) tags += (i ? " " : "") + std::to_string(c.tags[i]);
  if (c.tags.size() > 40) tags += " ...";
  if (!c.tags.empty()) std::fprintf(r->out, "    clump tags, depth first: %s\n", tags.c_str());
  std::fprintf(r->out, "    levels:");
  // One bit per level as the viewer shows it: bit 0 is level 1 and bit 63 is level 64. The shift
  // needs the 64-bit constant, since an int would not reach the upper half.
  unsigned long long used = 0;
  for (const auto& [level, n] : c.levels) {
    // the viewer counts a tag below 1024 as level 32 and wraps levels past 64
    int shown = level;
    // Levels 1 to 64 are shown as they are. Above that they wrap within 33 to 64: 65 gives 64 % 32
    // + 33 = 33, 96 gives 64, and 97 gives 33 again.
    if (level <= 0)
      shown = 32;
    else if (level > 64)
      shown = (level - 1) % 32 + 33;
    used |= 1ull << (shown - 1);
    // The level stored in the file is printed, and the mapped one is added where it differs, so
    // several entries may name the same shown level.
    std::fprintf(r->out, " %d (%ld polygons%s)", level, n,
                 shown != level ? (", shown as level " + std::to_string(shown)).c_str() : "");
  }
  std::fprintf(r->out, "%s\n", c.levels.empty() ? " none" : "");
  LightList lights{r->out, 0, 0};
  r3d::SceneForAllLights(scene, ListLight, &lights);
  std::fprintf(r->out, "    %d lights%s\n", lights.count,
               lights.headlights ? "" : " (none of type 1: the viewer has no headlight)");
  // Set after a successful read, so an unreadable scene leaves the counts in the result untouched.
  r->result->clumps = c.clumps;
  r->result->polygons = c.polygons;
  r->result->lights = lights.count;
  r->result->levelsUsed = used;
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  return true;
}

bool ReadCamera(Reader* r, uint32_t type) {
  r3d::Camera* camera = r3d::StreamReadCamera(r->stream, 8);
  if (!camera) {
    ChunkLine(r, type, "camera: unreadable");
    Fail(r, "chunk " + std::to_string(r->chunkIndex) + " (CAME at offset " + std::to_string(r->offset) +
                "): the camera cannot be read: " + ErrorText(r3d::LastError()));
    return false;
  }
  r3d::Vec3 pos, at, up;
  r3d::CameraGetPosition(camera, &pos);
  r3d::CameraGetLookAt(camera, &at);
  r3d::CameraGetLookUp(camera, &up);
  float w, h;
  r3d::CameraGetViewWindow(camera, &w, &h);
  ChunkLine(r, type, "camera");
  std::fprintf(r->out,
               "    %s, position %g %g %g, look-at %.4f %.4f %.4f, up %.4f %.4f %.4f, view window %g x %g, "
               "clip %g to %g\n",
               r3d::CameraGetProjection(camera) == r3d::PROJECTION_PARALLEL ? "parallel" : "perspective",
               pos.x, pos.y, pos.z, at.x, at.y, at.z, up.x, up.y, up.z, w, h, r3d::CameraGetNearClip(camera),
               r3d::CameraGetFarClip(camera));
  // The camera does not own its backdrop image: free it with the camera.
  r3d::ImageDestroy(r3d::CameraGetBackdrop(camera));
  r3d::CameraDestroy(camera);
  return true;
}

bool ReadView(Reader* r, uint32_t type) {
  std::string where =
      "chunk " + std::to_string(r->chunkIndex) + " (ZZZ[ at offset " + std::to_string(r->offset) + ")";
  // Tested apart from the rest so that an empty view is reported as such and not as a missing
  // name.
  if (r->length == 0) {
    ChunkLine(r, type, "saved view: empty");
    Fail(r, where + ": a saved view with no data");
    return false;
  }
  std::string name, description;
  uint32_t sub = 0;
  // The name and then the description are read by the same steps, each into its own string;
  // comparing the pointer picks the word for the message.
  for (std::string* text : {&name, &description}) {
    const char* what = text == &name ? "name" : "description";
    if (!r3d::StreamReadChunkHeader(r->stream, &sub) || sub != r3d::CHUNK_STNG) {
      ChunkLine(r, type, "saved view: damaged");
      Fail(r, where + ": the view's " + what + " is not an STNG sub-chunk");
      return false;
    }
    if (!ReadText(r, (where + ": the view's " + what).c_str(), text)) {
      ChunkLine(r, type, "saved view: damaged");
      return false;
    }
  }
  float reals[15];
  int32_t words[4];
  // Reals before integers, the order in which WriteSavedView puts them.
  if (!r3d::StreamReadReals(r->stream, reals, 15) || !r3d::StreamReadInts(r->stream, words, 4)) {
    ChunkLine(r, type, "saved view: damaged");
    Fail(r, where + ": the view's 15 reals and 4 integers do not fit in the chunk");
    return false;
  }
  // Counted before printing, so the number shown is views - 1, from 0. The sixteenth view prints
  // as 15 and is the first marked as not shown.
  r->result->views++;
  ChunkLine(r, type,
            "saved view " + std::to_string(r->result->views - 1) + ": " + Quoted(name) +
                (description.empty() ? "" : " (" + Quoted(description) + ")") +
                (r->result->views > 15 ? ", past the viewer's 15: not shown" : ""));
  // Indices 8 to 11, the view offset and the clip distances, are read but not printed.
  std::fprintf(r->out,
               "    %s, look-at %.4f %.4f %.4f, up %.4f %.4f %.4f, position %g %g %g, view window %g x %g\n",
               words[1] ? "perspective" : "parallel", reals[0], reals[1], reals[2], reals[3], reals[4],
               reals[5], reals[12], reals[13], reals[14], reals[6], reals[7]);
  return true;
}

}  // namespace

// Returns 0 when no problem was found and 1 otherwise, also for a file that loads but has damage.
// The result is reset first, so a caller may reuse the same record.
int RunInfo(const std::string& path, FILE* out, InfoResult* result) {
  *result = InfoResult();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    result->problem = "cannot open " + path + ": " + std::strerror(errno);
    result->damaged = true;
    std::fprintf(out, "%s\n", result->problem.c_str());
    return 1;
  }
  // Anything but a regular file is turned away, as NextChunk relies on the size from stat to tell
  // a clean end from a truncated one.
  if (!S_ISREG(st.st_mode)) {
    result->problem = path + " is not a regular file";
    result->damaged = true;
    std::fprintf(out, "%s\n", result->problem.c_str());
    return 1;
  }
  // The result is not marked damaged here, because a library that does not open says nothing about
  // the file.
  if (!r3d::LibraryOpen("MSWindows")) {
    result->problem = "cannot open the 3D library";
    std::fprintf(out, "%s\n", result->problem.c_str());
    return 1;
  }
  Reader r;
  r.out = out;
  r.result = result;
  r.fileSize = (long)st.st_size;
  r.stream = r3d::StreamOpenRead(path.c_str());
  if (!r.stream) {
    result->problem =
        "cannot open " + path + " as a stream (3D library error " + std::to_string(r3d::LastError()) + ")";
    result->damaged = true;
    std::fprintf(out, "%s\n", result->problem.c_str());
    r3d::LibraryClose();
    return 1;
  }
  std::fprintf(out, "file: %s (%ld bytes)\n", path.c_str(), r.fileSize);
  bool headerOk = ReadHeader(&r);
  bool camera = false, scene = false;
  if (headerOk) {
    std::fprintf(out, "chunks after the header:\n");
    uint32_t type = 0;
    bool go = true;
    while (go && NextChunk(&r, &type, true)) {
      switch (type) {
        // One assignment both decides whether to go on and records the outcome. The latest chunk
        // of a type counts: a second camera that cannot be read sets camera back to false. The
        // scene case works alike.
        case r3d::CHUNK_CAME: go = camera = ReadCamera(&r, type); break;
        case r3d::CHUNK_PALL: {
          uint8_t entries[1024];
          go = r3d::StreamReadPalette(r.stream, entries);
          ChunkLine(&r, type, go ? "palette: 256 entries" : "palette: unreadable");
          if (!go)
            Fail(&r, "chunk " + std::to_string(r.chunkIndex) + " (PALL at offset " +
                         std::to_string(r.offset) +
                         "): the palette cannot be read: " + ErrorText(r3d::LastError()));
          break;
        }
        case r3d::CHUNK_SCEN: go = scene = ReadScene(&r, type); break;
        case r3d::CHUNK_VIEW: go = ReadView(&r, type); break;
        case r3d::CHUNK_EDGE:
          ChunkLine(&r, type, "edges of the CAD parts, drawn with Settings > Edges");
          // Nothing reads the body here, so it has to be skipped to bring the stream to the next
          // header.
          r3d::StreamSkipChunk(r.stream);
          break;
        default:
          ChunkLine(&r, type, "not a type the viewer reads: skipped");
          r3d::StreamSkipChunk(r.stream);
          break;
      }
    }
  }
  r3d::StreamClose(r.stream);
  r3d::LibraryClose();
  // Usable and damaged can both be true: with a good camera and scene followed by a broken saved
  // view, the result line says "loads, but damaged".
  result->usable = headerOk && camera && scene;
  // A missing chunk is reported when reading reached a clean end. After damage, the chunk may
  // simply lie beyond the point where reading stopped, and the first problem already explains the
  // result.
  if (headerOk && !result->damaged) {
    if (!camera && !scene)
      result->problem = "the file has neither a CAME nor a SCEN chunk; the viewer needs both";
    else if (!camera)
      result->problem = "the file has no CAME chunk; the viewer needs a camera";
    else if (!scene)
      result->problem = "the file has no SCEN chunk; the viewer needs a scene";
  }
  std::fprintf(out, "saved views: %d\n", result->views);
  if (result->problem.empty()) {
    std::fprintf(out, "result: sound\n");
    return 0;
  }
  std::fprintf(out, "result: %s: %s\n", result->usable ? "loads, but damaged" : "damaged",
               result->problem.c_str());
  return 1;
}
