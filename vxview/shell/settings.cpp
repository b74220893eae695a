// Settings and recent files: "vxview.ini" read once at start-up and written
// on close, the ten recent-file slots and their File menu entries, the
// File > Open dialog and opening a recent file.
#include "vxview/shell/settings.h"

#include <string>

#include "platform/import/import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system/profile.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/viewer_state.h"

// Holds the viewer's options and recent paths in gSettings and carries them between "vxview.ini",
// the File menu and the open dialog. AllocateRecentFiles has to run before ReadSettings and
// AddRecentFile, since both give up on the list when they meet a null slot. The menu entries
// mirror the first recentFileCount slots, so a change to the list goes between
// RemoveRecentFilesFromMenu and AppendRecentFilesToMenu. Both ways of opening a file end in
// LoadSceneFile, but only the dialog adds to the list.
ViewerSettings gSettings;

namespace {

constexpr const char* kOptions = "Options";
constexpr const char* kFiles = "Files";
constexpr int kValueSize = 128;

// Packs three colour numbers, each cut to its low 8 bits.
uint32_t PackRgb(int r, int g, int b) {
  // Red lands in the lowest byte: 255 128 0 gives 0x020080FF. WriteSettings takes the bytes apart
  // in the same order and ignores the top one, so the two must change together.
  return 0x02000000u | (uint32_t(b) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(r) & 0xFF);
}

}  // namespace

void AllocateRecentFiles() {
  for (int i = 0; i < RECENT_FILE_SLOTS; ++i) {
    // A slot that already has a buffer keeps it, text included; a new one starts as an empty
    // string.
    if (!gSettings.recentFiles[i]) gSettings.recentFiles[i] = static_cast<char*>(calloc(1, VX_PATH_SIZE));
  }
  gSettings.recentFileCount = 0;
}

void FreeRecentFiles() {
  for (int i = 0; i < RECENT_FILE_SLOTS; ++i) {
    free(gSettings.recentFiles[i]);
    // The null lets this run twice without a double free and makes AllocateRecentFiles give the
    // slot a new buffer.
    gSettings.recentFiles[i] = nullptr;
  }
  gSettings.recentFileCount = 0;
}

void ReadSettings() {
  char value[kValueSize];
  sys::ProfileReadString(kOptions, "BackgroundColor", "0 0 0", value, sizeof value, VX_SETTINGS_FILE);
  int r = 0, g = 0, b = 0;
  // A value with fewer than three numbers is malformed as a whole: black.
  if (sscanf(value, "%d %d %d", &r, &g, &b) != 3) r = g = b = 0;
  gSettings.backgroundColour = PackRgb(r, g, b);

  sys::ProfileReadString(kOptions, "ObjectMomentum", "0", value, sizeof value, VX_SETTINGS_FILE);
  // Text that is not a number reads as 0, which is also this option's default but turns the next
  // one off.
  gSettings.objectMomentum = int32_t(strtol(value, nullptr, 10));
  sys::ProfileReadString(kOptions, "WalkThruMap", "1", value, sizeof value, VX_SETTINGS_FILE);
  gSettings.walkThruMap = int32_t(strtol(value, nullptr, 10));
  ReadToolSettings();
  ReadLookSettings();

  gSettings.recentFileCount = 0;
  for (int i = 0; i < RECENT_FILE_SLOTS; ++i) {
    char key[16];
    snprintf(key, sizeof key, "File%d", i);
    char* slot = gSettings.recentFiles[i];
    if (!slot) break;
    // The list ends at the first key that yields nothing: with File0, File1 and File3 present the
    // count is 2 and File3 is not read.
    if (sys::ProfileReadString(kFiles, key, "", slot, VX_PATH_SIZE, VX_SETTINGS_FILE) == 0) {
      slot[0] = '\0';
      break;
    }
    gSettings.recentFileCount = i + 1;
  }
}

// The recent files are written on every call; saveOptions governs only the options, including
// those of the tools and the look.
void WriteSettings(bool saveOptions) {
  char value[kValueSize];
  if (saveOptions) {
    uint32_t c = gSettings.backgroundColour;
    snprintf(value, sizeof value, "%d %d %d", int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
    sys::ProfileWriteString(kOptions, "BackgroundColor", value, VX_SETTINGS_FILE);
    // Any non-zero value is stored as 1, so a 5 read from the file comes back as 1.
    sys::ProfileWriteString(kOptions, "ObjectMomentum", gSettings.objectMomentum ? "1" : "0",
                            VX_SETTINGS_FILE);
    sys::ProfileWriteString(kOptions, "WalkThruMap", gSettings.walkThruMap ? "1" : "0", VX_SETTINGS_FILE);
    WriteToolSettings();
    WriteLookSettings();
  }
  // Goes over all slots, not just the counted ones, so that unused slots overwrite whatever their
  // keys held before.
  for (int i = 0; i < RECENT_FILE_SLOTS; ++i) {
    char key[16];
    snprintf(key, sizeof key, "File%d", i);
    const char* slot = gSettings.recentFiles[i];
    sys::ProfileWriteString(kFiles, key, slot ? slot : "", VX_SETTINGS_FILE);
  }
}

// The result points into the slot's own buffer, so it is good only until FreeRecentFiles, and a
// later AddRecentFile may overwrite its text.
const char* MostRecentFile() {
  const char* slot = gSettings.recentFiles[0];
  return slot ? slot : "";
}

void AddRecentFile(const char* path) {
  if (!gSettings.recentFiles[0]) return;
  for (int i = 0; i < RECENT_FILE_SLOTS; ++i) {
    // The comparison is of exact text, so the same file reached by two spellings takes two slots.
    if (strcmp(gSettings.recentFiles[i], path) == 0) return;  // keeps its place
  }
  // The pointers rotate and no path is copied between slots: the last buffer, holding the oldest
  // path, moves to the front and takes the new one. Each buffer thus stays owned by exactly one
  // slot.
  char* taken = gSettings.recentFiles[RECENT_FILE_SLOTS - 1];
  memmove(&gSettings.recentFiles[1], &gSettings.recentFiles[0], sizeof(char*) * (RECENT_FILE_SLOTS - 1));
  gSettings.recentFiles[0] = taken;
  snprintf(taken, VX_PATH_SIZE, "%s", path);
  if (gSettings.recentFileCount < RECENT_FILE_SLOTS) ++gSettings.recentFileCount;
}

namespace {

// Both menu functions rely on the File menu being the first one in the bar.
desk::Menu FileMenu(desk::Window window) { return desk::GetSubMenu(desk::GetMenu(window), 0); }

}  // namespace

void AppendRecentFilesToMenu(desk::Window window) {
  if (gSettings.recentFileCount == 0) return;
  desk::Menu file = FileMenu(window);
  if (!file) return;
  desk::AppendMenu(file, MF_SEPARATOR, CMD_MENU_SEPARATOR, nullptr);
  for (int i = 0; i < gSettings.recentFileCount; ++i) {
    char item[VX_PATH_SIZE + 16];
    // The label counts from 1 and the command from 0: slot 0 shows as "&1 path" and sends
    // CMD_RECENT_FIRST itself.
    snprintf(item, sizeof item, "&%d %s", i + 1, gSettings.recentFiles[i]);
    desk::AppendMenu(file, MF_STRING, CMD_RECENT_FIRST + i, item);
  }
}

// Uses the current count to know what is in the menu, so it must run before AddRecentFile.
// Afterwards, three entries would already be counted as four, and an empty list would no longer
// return early.
void RemoveRecentFilesFromMenu(desk::Window window) {
  if (gSettings.recentFileCount == 0) return;
  desk::Menu file = FileMenu(window);
  if (!file) return;
  desk::DeleteMenu(file, CMD_MENU_SEPARATOR, MF_BYCOMMAND);
  for (int i = 0; i < gSettings.recentFileCount; ++i) {
    desk::DeleteMenu(file, CMD_RECENT_FIRST + i, MF_BYCOMMAND);
  }
}

bool OpenSceneDialog(desk::Window window) {
  // Initial directory and name from the most recent file.
  const char* recent = MostRecentFile();
  const char* slash = strrchr(recent, '/');
  char directory[VX_PATH_SIZE] = "";
  char name[VX_PATH_SIZE] = "";
  if (slash) {
    // "/data/a.vxs" splits into "/data" and "a.vxs"; for "/a.vxs" the length is 0 and is raised to
    // 1, giving "/".
    size_t n = size_t(slash - recent);
    if (n == 0) n = 1;  // the root keeps its slash
    snprintf(directory, sizeof directory, "%.*s", int(n), recent);
    snprintf(name, sizeof name, "%s", slash + 1);
  } else {
    snprintf(name, sizeof name, "%s", recent);
  }
  char description[128], title[128], filterText[160];
  desk::LoadStringRes(instance, IDS_SCENE_FILTER, description, sizeof description);
  desk::LoadStringRes(instance, IDS_OPEN_SCENE_TITLE, title, sizeof title);
  snprintf(filterText, sizeof filterText, "%s (*.vxs)", description);
  // The scene filter first and chosen, then what the import library reads.
  std::string meshes = ImportMeshPatterns(), cad = ImportCadPatterns();
  // The filter is a run of label and pattern pairs, each text ended by a null and the whole by one
  // more. The nulls are added as single characters because a string literal would be cut at an
  // embedded one.
  std::string filter = std::string(filterText) + '\0' + "*.vxs" + '\0' + "All supported" + '\0' + "*.vxs;" +
                       meshes + ";" + cad + '\0' + "Meshes" + '\0' + meshes + '\0' +
                       "CAD (STEP, IGES, BREP)" + '\0' + cad + '\0' + "All files" + '\0' + "*" + '\0' + '\0';
  desk::OpenFileName ofn{};
  ofn.owner = window;
  ofn.filter = filter.c_str();
  ofn.filterIndex = 1;
  ofn.initialDir = directory[0] ? directory : nullptr;
  // This buffer works both ways: it offers the initial name and receives the chosen path.
  ofn.file = name;
  ofn.maxFile = sizeof name;
  ofn.title = title;
  ofn.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP;
  if (!desk::GetOpenFileName(&ofn)) return false;
  // A failed load returns before the list and menu are touched.
  if (!LoadSceneFile(window, name)) return false;
  RemoveRecentFilesFromMenu(window);
  AddRecentFile(name);
  AppendRecentFilesToMenu(window);
  RenderAndShow(window);
  return true;
}

// Unlike OpenSceneDialog this neither reorders the list nor draws the view after loading.
bool OpenRecentFile(desk::Window window, int index) {
  if (index < 0 || index >= gSettings.recentFileCount) return false;  // no such item
  return LoadSceneFile(window, gSettings.recentFiles[index]);
}
