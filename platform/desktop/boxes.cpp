// Message boxes and the open-file dialog (the backend asks the user; the
// common code validates the answer against the flags and the buffer), and
// file drops (the drop handle's names, count and point).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "platform/desktop/core.h"

namespace desk {
namespace {

// The set of drop handles still alive. Handles are looked up by pointer value, so a finished one
// is recognised without being dereferenced.
std::set<DropObj*>& Drops() {
  static std::set<DropObj*> d;
  return d;
}

bool LiveDrop(DropObj* d) { return d && Drops().count(d) != 0; }

}  // namespace

// The set owns the object from here on: DragFinish or FreeAllDrops deletes it, so it must come
// from new.
void RegisterDrop(DropObj* d) { Drops().insert(d); }

void FreeAllDrops() {
  for (DropObj* d : Drops()) delete d;
  Drops().clear();
}

// Returns 0 before initialisation; otherwise the result is a button that the box type really has.
int MessageBox(Window owner, const char* text, const char* title, uint32_t flags) {
  if (!IsInitialised()) return 0;
  DeskState& s = State();
  WindowObj* o = IsLiveWindow(owner) ? owner : nullptr;
  // The owner takes no input while the box is up.
  bool wasEnabled = o && o->enabled;
  if (wasEnabled) o->enabled = false;
  int answer = s.ops.messageBox ? s.ops.messageBox(o, text ? text : "", title ? title : "", flags) : IDOK;
  // The owner may have been destroyed while the box was up, so it is checked again. An owner that
  // was already disabled stays disabled.
  if (wasEnabled && IsLiveWindow(o)) o->enabled = true;
  uint32_t type = flags & MB_TYPEMASK;
  bool valid = false;
  switch (type) {
    case MB_OKCANCEL: valid = answer == IDOK || answer == IDCANCEL; break;
    case MB_YESNO: valid = answer == IDYES || answer == IDNO; break;
    case MB_YESNOCANCEL: valid = answer == IDYES || answer == IDNO || answer == IDCANCEL; break;
    default: valid = answer == IDOK; break;
  }
  // An answer that does not fit the type becomes the default: IDCANCEL for an MB_YESNO box turns
  // into IDYES.
  if (!valid) answer = type == MB_YESNO || type == MB_YESNOCANCEL ? IDYES : IDOK;
  return answer;
}

// Reads description and pattern pairs, each string ending in a zero and the list in an empty
// string. "Text\0*.txt\0\0" gives "Text" and "*.txt".
static std::vector<std::string> FilterList(const OpenFileName* ofn) {
  std::vector<std::string> out;
  if (ofn->filter) {
    const char* p = ofn->filter;
    while (*p) {
      std::string desc = p;
      p += desc.size() + 1;
      // A description with no pattern after it is dropped, so the list keeps an even length.
      if (!*p) break;
      std::string pat = p;
      p += pat.size() + 1;
      out.push_back(desc);
      out.push_back(pat);
    }
  } else if (ofn->filterPattern) {
    out.push_back(ofn->filterDescription ? ofn->filterDescription : ofn->filterPattern);
    out.push_back(ofn->filterPattern);
  }
  return out;
}

// The caller's buffer is written only after every check has passed; on false it is left as it was.
bool GetOpenFileName(OpenFileName* ofn) {
  if (!IsInitialised() || !ofn || !ofn->file || ofn->maxFile <= 0) return false;
  DeskState& s = State();
  std::vector<std::string> filters = FilterList(ofn);
  std::string chosen;
  WindowObj* o = IsLiveWindow(ofn->owner) ? ofn->owner : nullptr;
  bool wasEnabled = o && o->enabled;
  if (wasEnabled) o->enabled = false;
  bool ok = s.ops.openFile && s.ops.openFile(ofn, filters, &chosen);
  if (wasEnabled && IsLiveWindow(o)) o->enabled = true;
  if (!ok || chosen.empty()) return false;
  // Counts the terminating zero: an 8-character path needs maxFile of at least 9.
  if (chosen.size() + 1 > static_cast<size_t>(ofn->maxFile)) return false;
  struct stat st;
  if (ofn->flags & OFN_FILEMUSTEXIST) {
    if (stat(chosen.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  } else if (ofn->flags & OFN_PATHMUSTEXIST) {
    size_t slash = chosen.rfind('/');
    // The folder to check: "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : chosen.substr(0, slash));
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  std::memcpy(ofn->file, chosen.c_str(), chosen.size() + 1);
  return true;
}

void DragAcceptFiles(Window window, bool accept) {
  if (IsLiveWindow(window)) window->acceptDrops = accept;
}

bool AcceptsDroppedFiles(Window window) { return IsLiveWindow(window) && window->acceptDrops; }

// Returns the full name length even when the copy is cut. For "abcdef" and size 4 the buffer gets
// "abc" and the result is 6, so a caller can size its buffer with a null first call.
uint32_t DragQueryFile(Drop drop, uint32_t index, char* buffer, uint32_t size) {
  if (!LiveDrop(drop)) return 0;
  if (index == DRAG_QUERY_COUNT) return static_cast<uint32_t>(drop->files.size());
  if (index >= drop->files.size()) return 0;
  const std::string& f = drop->files[index];
  if (buffer && size > 0) {
    size_t n = std::min<size_t>(f.size(), size - 1);
    std::memcpy(buffer, f.data(), n);
    buffer[n] = 0;
  }
  return static_cast<uint32_t>(f.size());
}

uint32_t DragQueryFileCount(Drop drop) { return DragQueryFile(drop, DRAG_QUERY_COUNT, nullptr, 0); }

bool DragQueryPoint(Drop drop, Point* point) {
  if (!LiveDrop(drop) || !point) return false;
  *point = drop->point;
  return true;
}

// Ends the handle's life; names and point must be read before this. A handle no longer in the set
// is ignored.
void DragFinish(Drop drop) {
  if (!LiveDrop(drop)) return;
  Drops().erase(drop);
  delete drop;
}

}  // namespace desk
