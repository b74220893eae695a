// The shared fixture of the desktop tests (see desk_fixture.h).
#include "platform/desktop/automation.h"
#include "desk_fixture.h"

#include <cstdlib>
#include <filesystem>

// Starts the headless desktop layer before each test and shuts it down afterwards. TestProc
// appends each message to this global before handling it, and SeenOf filters it by message, so a
// test can clear it midway to look at later messages only.
std::vector<Seen> gSeen;

static intptr_t TestProc(desk::Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  gSeen.push_back(Seen{w, m, wp, lp});
  if (m == WM_GETMINMAXINFO) {
    // Answers the size query itself and skips the default procedure, so windows of this class get
    // a minimum of 200 x 210.
    reinterpret_cast<desk::MinMaxInfo*>(lp)->minTrackSize = desk::Point{200, 210};
    return 0;
  }
  return desk::DefWindowProc(w, m, wp, lp);
}

void DeskTest::SetUp() {
  gSeen.clear();
  ASSERT_TRUE(desk::Init(desk::Backend::Headless));
  desk::WindowClass wc;
  wc.windowProc = TestProc;
  wc.className = "TestClass";
  wc.cursor = desk::LoadCursor(IDC_ARROW);
  wc.background = desk::GetStockObject(LTGRAY_BRUSH);
  ASSERT_TRUE(desk::RegisterClass(&wc));
  char tmpl[] = "/tmp/desktest-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  scratch = tmpl;
}

void DeskTest::TearDown() {
  // The hook's user pointer may refer to a local of the finished test body, so the hook is removed
  // before shutdown.
  desk::HeadlessSetIdleHook(nullptr, nullptr);
  desk::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
}

desk::Window DeskTest::MakeWindow(desk::Menu menu, int w, int h) {
  desk::Window win = desk::CreateWindow("TestClass", "Test window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, w,
                                        h, nullptr, menu, desk::GetInstance(), nullptr);
  if (win) desk::ShowWindow(win, SW_SHOWNORMAL);
  return win;
}

std::vector<Seen> DeskTest::SeenOf(uint32_t message) const {
  std::vector<Seen> out;
  for (const Seen& s : gSeen)
    if (s.message == message) out.push_back(s);
  return out;
}
