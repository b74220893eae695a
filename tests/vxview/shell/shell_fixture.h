// Test fixture for the viewer shell: a fresh headless desktop, the viewer's
// resources, a private settings directory and instance lock, and a way to
// run the real ViewerMain with a list of steps that the idle hook runs one at
// a time (each step posts input, inspects state; the loop then runs until
// idle again). After the last step the main window gets WM_CLOSE.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/automation.h"
#include "platform/desktop/desktop.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/viewer_state.h"

namespace shelltest {

using Step = std::function<void()>;

// Message boxes shown so far whose text contains part.
inline int BoxesWith(const std::string& part) {
  int n = 0;
  for (const auto& box : desk::HeadlessMessageBoxes())
    if (box.text.find(part) != std::string::npos) ++n;
  return n;
}

// Sends a command as a menu click or accelerator would.
inline void Command(int id) { desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(id, 0), 0); }

// Items of a menu as text lines "id text" ("popup text" for popups, "id -"
// for separators).
inline std::vector<std::string> MenuItems(desk::Menu menu) {
  std::vector<std::string> items;
  int n = desk::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    char text[512] = "";
    uint32_t state = desk::GetMenuState(menu, uint32_t(i), MF_BYPOSITION);
    desk::GetMenuString(menu, uint32_t(i), text, sizeof text, MF_BYPOSITION);
    uint32_t id = desk::GetMenuItemID(menu, i);
    std::string line = (state & MF_POPUP) ? "popup" : std::to_string(int(id));
    line += ' ';
    line += (state & MF_SEPARATOR) ? "-" : text;
    items.push_back(line);
  }
  return items;
}
inline desk::Menu FileMenu() { return desk::GetSubMenu(desk::GetMenu(mainWindow), 0); }
inline desk::Menu ViewMenu() { return desk::GetSubMenu(desk::GetMenu(mainWindow), 2); }

class ShellTest : public ::testing::Test {
 public:
  std::filesystem::path dir;

  std::string Path(const std::string& name) const { return (dir / name).string(); }

 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxshell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "lock");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("VX_INSTANCE_LOCK_DIR", (dir / "lock").c_str(), 1);
    ASSERT_TRUE(desk::Init(desk::Backend::Headless));
    RegisterViewerResources(desk::GetInstance());
    RegisterPanelResources(desk::GetInstance());
  }

  void TearDown() override {
    desk::HeadlessSetIdleHook(nullptr, nullptr);
    desk::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string SettingsPath() const { return (dir / "config" / "vxview.ini").string(); }

  void WriteSettingsFile(const std::string& text) const {
    std::ofstream(SettingsPath(), std::ios::binary) << text;
  }
  std::string ReadSettingsFile() const {
    std::ifstream in(SettingsPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  struct Run {
    std::vector<Step> steps;
    size_t next = 0;
    bool closed = false;
  };
  // Captions of the modal dialogs that opened inside steps; each is ended
  // with IDCANCEL as soon as its loop is idle.
  static inline std::vector<std::string> modalCaptions;
  // Called in each idle turn of a modal loop before the dialog is ended;
  // returning false keeps the dialog open for another turn.
  static inline std::function<bool()> onModal;

  static void Idle(void* user) {
    Run* run = static_cast<Run*>(user);
    if (desk::HeadlessModalDepth() > 0) {
      if (onModal && !onModal()) return;
      std::vector<desk::Window> windows = desk::TopLevelWindows();
      for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (*it == mainWindow || !desk::IsWindow(*it) || !desk::IsWindowVisible(*it)) continue;
        char text[256] = "";
        desk::GetWindowText(*it, text, sizeof text);
        modalCaptions.push_back(text);
        desk::EndDialog(*it, IDCANCEL);
        return;
      }
      return;
    }
    if (run->next < run->steps.size()) {
      Step step = run->steps[run->next++];
      step();
      return;
    }
    if (!run->closed && mainWindow && desk::IsWindow(mainWindow)) {
      run->closed = true;
      desk::PostMessage(mainWindow, WM_CLOSE, 0, 0);
    }
  }

  // Runs the viewer on commandLine with steps; returns ViewerMain's result.
  int RunViewer(const char* commandLine, std::vector<Step> steps = {}) {
    return RunEntry([&] { return ViewerMain(desk::GetInstance(), nullptr, commandLine, SW_SHOWNORMAL); },
                    std::move(steps));
  }
  // The same through ViewerMainFiles with the file arguments of a shell.
  int RunViewerFiles(const std::vector<std::string>& names, std::vector<Step> steps = {}) {
    std::vector<const char*> argv;
    for (const std::string& n : names) argv.push_back(n.c_str());
    return RunEntry(
        [&] { return ViewerMainFiles(desk::GetInstance(), int(argv.size()), argv.data(), SW_SHOWNORMAL); },
        std::move(steps));
  }
  int RunEntry(const std::function<int()>& entry, std::vector<Step> steps) {
    Run run;
    run.steps = std::move(steps);
    modalCaptions.clear();
    onModal = nullptr;
    desk::HeadlessSetIdleHook(&ShellTest::Idle, &run);
    int code = entry();
    desk::HeadlessSetIdleHook(nullptr, nullptr);
    onModal = nullptr;
    stepsRun = run.next;
    return code;
  }
  size_t stepsRun = 0;
};

}  // namespace shelltest
