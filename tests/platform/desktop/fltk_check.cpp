// desktop-fltk-check: a small program that the fltk tests run on a private
// X server (fltk_test.cpp drives it and looks at the screen).
//   cycle             starts the layer on the fltk backend and shuts it down
//                     twice, each time with a window (menu bar drawn by FLTK,
//                     text drawn by the layer) shown for a while and then
//                     the open-file dialog, then once on the headless
//                     backend; prints "round N shown" when each window has
//                     painted, "round N dialog ..." when its dialog ended
//                     and "done" at the end
//   open DIR FILE N   one open-file dialog with DIR as initial directory,
//                     FILE as initial name and filter N preselected; prints
//                     "chosen PATH filter N" or "cancelled", then shuts down
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/desktop.h"

namespace {

constexpr desk::ColorRef kClient = desk::RGB(0x30, 0xA0, 0x50);
int gRound = 0;
bool gShown = false;

intptr_t CheckProc(desk::Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  switch (m) {
    case WM_PAINT: {
      desk::PaintStruct ps;
      desk::DC dc = desk::BeginPaint(w, &ps);
      desk::Rect r = desk::GetClientRect(w);
      desk::Brush b = desk::CreateSolidBrush(kClient);
      desk::FillRect(dc, &r, b);
      desk::DeleteObject(b);
      desk::Font f = desk::CreateFont(-24, "MS Sans Serif", 700);
      desk::GdiObject old = desk::SelectObject(dc, f);
      desk::SetBkMode(dc, TRANSPARENT);
      desk::SetTextColor(dc, desk::RGB(0, 0, 0));
      desk::Rect t{10, 10, r.right - 10, 60};
      desk::DrawText(dc, "Round text WWW", -1, &t, 0);
      desk::SelectObject(dc, old);
      desk::DeleteObject(f);
      desk::EndPaint(w, &ps);
      if (!gShown) {
        gShown = true;
        std::printf("round %d shown\n", gRound);
        std::fflush(stdout);
      }
      return 0;
    }
    case WM_TIMER: desk::DestroyWindow(w); return 0;
    case WM_DESTROY: desk::PostQuitMessage(0); return 0;
    default: return desk::DefWindowProc(w, m, wp, lp);
  }
}

desk::Window MakeWindow() {
  desk::WindowClass wc;
  wc.windowProc = CheckProc;
  wc.className = "CheckClass";
  wc.cursor = desk::LoadCursor(IDC_ARROW);
  wc.background = desk::GetStockObject(LTGRAY_BRUSH);
  if (!desk::RegisterClass(&wc)) return nullptr;
  desk::Menu bar = desk::CreateMenu();
  desk::Menu file = desk::CreateMenu();
  desk::AppendMenu(file, MF_STRING, 1, "E&xit");
  desk::AppendMenuPopup(bar, file, "&File");
  desk::AppendMenuPopup(bar, desk::CreateMenu(), "&View");
  desk::Window w = desk::CreateWindow("CheckClass", "Check window", WS_OVERLAPPEDWINDOW, 40, 40, 400, 300,
                                      nullptr, bar, desk::GetInstance(), nullptr);
  if (!w) return nullptr;
  desk::ShowWindow(w, SW_SHOWNORMAL);
  desk::UpdateWindow(w);
  return w;
}

int RunLoop() {
  desk::Msg m;
  while (desk::GetMessage(&m, nullptr, 0, 0) > 0) {
    desk::TranslateMessage(&m);
    desk::DispatchMessage(&m);
  }
  return static_cast<int>(m.wParam);
}

int Cycle() {
  for (gRound = 1; gRound <= 2; ++gRound) {
    if (!desk::Init(desk::Backend::Fltk)) {
      std::fprintf(stderr, "desktop-fltk-check: no display in round %d\n", gRound);
      return 3;
    }
    gShown = false;
    desk::Window w = MakeWindow();
    if (!w) return 4;
    desk::SetTimer(w, 1, 2500, nullptr);  // real time on this backend
    RunLoop();
    // FLTK's own dialog, all its texts drawn by FLTK, in the working directory.
    char file[512] = "";
    char title[32];
    std::snprintf(title, sizeof title, "Round %d Files", gRound);
    desk::OpenFileName o;
    o.filter = "Text files (*.txt)\0*.txt\0";
    o.file = file;
    o.maxFile = sizeof file;
    o.title = title;
    bool chosen = desk::GetOpenFileName(&o);
    std::printf("round %d dialog %s\n", gRound, chosen ? file : "cancelled");
    std::fflush(stdout);
    desk::Shutdown();
    desk::Shutdown();  // a second call does nothing
  }
  // Then the headless backend in the same process: text still renders.
  if (!desk::Init(desk::Backend::Headless)) return 5;
  desk::Window w = MakeWindow();
  if (!w) return 6;
  desk::Font f = desk::CreateFont(-24, "MS Sans Serif", 700);
  if (!f) return 7;
  desk::DeleteObject(f);
  desk::DestroyWindow(w);
  desk::Shutdown();
  std::printf("done\n");
  return 0;
}

int Open(const char* dir, const char* name, int filterIndex) {
  if (!desk::Init(desk::Backend::Fltk)) return 3;
  char file[1024];
  std::snprintf(file, sizeof file, "%s", name);
  desk::OpenFileName o;
  o.filter = "Text files (*.txt)\0*.txt\0All files (*.*)\0*\0";
  o.filterIndex = filterIndex;
  o.initialDir = *dir ? dir : nullptr;
  o.file = file;
  o.maxFile = sizeof file;
  o.title = "Open Check File";
  o.flags = OFN_FILEMUSTEXIST;
  if (desk::GetOpenFileName(&o))
    std::printf("chosen %s filter %d\n", file, o.filterIndex);
  else
    std::printf("cancelled\n");
  std::fflush(stdout);
  desk::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "cycle") == 0) return Cycle();
  if (argc == 5 && std::strcmp(argv[1], "open") == 0) return Open(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: desktop-fltk-check cycle | open DIR FILE FILTER\n");
  return 2;
}
