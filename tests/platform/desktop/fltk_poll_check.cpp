// desktop-fltk-poll: shows a window on the fltk backend, lets it paint, and
// then works without running its message loop, as a long frame does,
// asking desk::InputPending every 10 ms. Prints "quiet" when nothing was
// pending for its first half second (or "pending too early"), then
// "busy", then "saw the click" as soon as a click or key press shows, or
// "saw nothing" after 20 seconds. fltk_poll_test.cpp drives it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/desktop/desktop.h"

namespace {

intptr_t Proc(desk::Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_DESTROY) {
    desk::PostQuitMessage(0);
    return 0;
  }
  return desk::DefWindowProc(w, m, wp, lp);
}

// Asks InputPending every 10 ms for up to ms; true when it said yes.
bool PendingWithin(int ms) {
  for (int t = 0; t < ms; t += 10) {
    if (desk::InputPending()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int main() {
  if (!desk::Init(desk::Backend::Fltk)) return 3;
  desk::WindowClass wc;
  wc.windowProc = Proc;
  wc.className = "PollClass";
  wc.cursor = desk::LoadCursor(IDC_ARROW);
  wc.background = desk::GetStockObject(LTGRAY_BRUSH);
  if (!desk::RegisterClass(&wc)) return 4;
  desk::Window w = desk::CreateWindow("PollClass", "Poll window", WS_OVERLAPPEDWINDOW, 40, 40, 300, 200,
                                      nullptr, nullptr, desk::GetInstance(), nullptr);
  if (!w) return 5;
  desk::ShowWindow(w, SW_SHOWNORMAL);
  desk::UpdateWindow(w);
  // Let it map and paint: run what is there, without waiting for more.
  desk::Msg m;
  for (int i = 0; i < 50; ++i) {
    while (desk::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) desk::DispatchMessage(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("%s\n", PendingWithin(500) ? "pending too early" : "quiet");
  std::printf("busy\n");
  std::fflush(stdout);
  std::printf("%s\n", PendingWithin(20000) ? "saw the click" : "saw nothing");
  std::fflush(stdout);
  desk::DestroyWindow(w);
  desk::Shutdown();
  return 0;
}
