// File > Save Image: at the window's size the PNG holds exactly the pixels
// of the 3D band on screen at rest (anti-aliased); at a typed size it holds
// what the viewer shows at rest when its viewport has that size; the screen
// is left as it was; a size
// out of range keeps the dialog open; a file that cannot be written is
// reported. The dialog is driven through its controls and typed keys.
#include <png.h>

#include <cstdio>
#include <functional>

#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"
#include "vxview/panels/save_image_dialog.h"
#include "vxview/shell/view_image.h"

namespace navtest {
namespace {

bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& px) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = true;
  if (setjmp(png_jmpbuf(png))) {
    ok = false;
  } else {
    png_init_io(png, f);
    png_read_info(png, info);
    w = int(png_get_image_width(png, info));
    h = int(png_get_image_height(png, info));
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
      ok = false;
    } else {
      std::vector<uint8_t> row(size_t(w) * 3);
      px.assign(size_t(w) * h, 0);
      for (int y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < w; ++x)
          px[size_t(y) * w + x] = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

class SaveImage : public Viewer {
 protected:
  // The 3D band of the main window as on screen.
  std::vector<uint32_t> Band(int& w, int& h) {
    int vx, vy;
    Viewport(vx, vy, w, h);
    std::vector<uint32_t> px;
    for (int y = vy; y < vy + h; ++y)
      for (int x = vx; x < vx + w; ++x) px.push_back(desk::WindowPixel(window, x, y));
    return px;
  }
  // One step per idle turn of the dialog's modal loop.
  struct Steps {
    std::vector<std::function<void(desk::Window)>> list;
    size_t next = 0;
  };
  static void Idle(void* user) {
    auto* s = static_cast<Steps*>(user);
    if (desk::HeadlessModalDepth() != 1 || s->next >= s->list.size()) return;
    s->list[s->next++](desk::GetActiveWindow());
  }
  // Ctrl+S through accelerator table 108, as the viewer's message loop
  // translates it, with the steps run inside the dialog.
  void CtrlS(Steps& steps) {
    desk::HeadlessSetIdleHook(&SaveImage::Idle, &steps);
    desk::Accel table = desk::LoadAccelerators(desk::GetInstance(), VX_ACCELERATORS);
    desk::Msg msg{};
    msg.window = window;
    msg.message = WM_KEYDOWN;
    msg.wParam = 'S';
    msg.keyState = MK_CONTROL;
    EXPECT_EQ(desk::TranslateAccelerator(window, table, &msg), 1);
    desk::HeadlessRunUntilIdle();
    desk::HeadlessSetIdleHook(nullptr, nullptr);
  }
  // Replaces a field's text by typing.
  static void TypeInto(desk::Window dialog, int id, const char* text) {
    desk::Window edit = desk::GetDlgItem(dialog, id);
    desk::SetDlgItemText(dialog, id, "");
    desk::SetFocus(edit);
    desk::HeadlessType(edit, text);
    desk::HeadlessRunUntilIdle();
  }
  static void Ok(desk::Window dialog) {
    desk::HeadlessKey(desk::GetFocus(), VK_RETURN);
    (void)dialog;
  }
};

TEST_F(SaveImage, WindowSizeWritesThePixelsOnScreen) {
  Load(LPart());
  desk::HeadlessWheel(window, 150, 200, 240);  // some view other than the file's
  desk::HeadlessRunUntilIdle();
  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);  // at rest: anti-aliased on screen
  int bw, bh;
  std::vector<uint32_t> screen = Band(bw, bh);
  std::string out = dir + "/shown.png";
  int shownW = -1, shownH = -1;
  Steps steps;
  steps.list = {[&](desk::Window d) {
                  bool ok = false;
                  shownW = desk::GetDlgItemInt(d, IDC_IMAGE_WIDTH, &ok, false);
                  shownH = desk::GetDlgItemInt(d, IDC_IMAGE_HEIGHT, &ok, false);
                  TypeInto(d, IDC_IMAGE_FILE, out.c_str());
                },
                Ok};
  CtrlS(steps);
  EXPECT_EQ(shownW, bw);  // offered: the window's size
  EXPECT_EQ(shownH, bh);
  int w = 0, h = 0;
  std::vector<uint32_t> png;
  ASSERT_TRUE(ReadPng(out, w, h, png));
  EXPECT_EQ(w, bw);
  EXPECT_EQ(h, bh);
  EXPECT_TRUE(png == screen);
  size_t distinct = 0;
  for (uint32_t p : png) distinct += p != png[0];
  EXPECT_GT(distinct, png.size() / 50);  // the part is in the picture
}

TEST_F(SaveImage, TypedSizeDrawsTheViewAtThatSize) {
  Load(LPart());
  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);
  int bw, bh;
  std::vector<uint32_t> before = Band(bw, bh);
  std::string out = dir + "/sized.png";
  Steps steps;
  steps.list = {[&](desk::Window d) { TypeInto(d, IDC_IMAGE_FILE, out.c_str()); },
                [&](desk::Window d) { TypeInto(d, IDC_IMAGE_WIDTH, "300"); },
                [&](desk::Window d) { TypeInto(d, IDC_IMAGE_HEIGHT, "180"); }, Ok};
  CtrlS(steps);
  int w = 0, h = 0;
  std::vector<uint32_t> png;
  ASSERT_TRUE(ReadPng(out, w, h, png));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 180);
  // The screen is as it was.
  int aw, ah;
  EXPECT_TRUE(Band(aw, ah) == before);
  // What the viewer shows in a viewport of that size.
  desk::HeadlessResizeClient(window, 300, 180 + VX_BANDS_HEIGHT);
  desk::HeadlessRunUntilIdle();
  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);  // as it shows at rest
  std::vector<uint32_t> resized = Band(aw, ah);
  ASSERT_EQ(aw, 300);
  ASSERT_EQ(ah, 180);
  EXPECT_TRUE(png == resized);
  // The typed size is offered next time and kept with the settings.
  EXPECT_EQ(gTools.imageWidth, 300);
  EXPECT_EQ(gTools.imageHeight, 180);
}

TEST_F(SaveImage, SizeOutOfRangeKeepsTheDialogOpen) {
  Load(LPart());
  std::string out = dir + "/never.png";
  struct Case {
    const char* width;
    const char* height;
  };
  for (const Case& c : {Case{"0", "100"}, Case{"100", "99999"}, Case{"abc", "100"}}) {
    SCOPED_TRACE(c.width);
    bool stillOpen = false;
    Steps steps;
    steps.list = {[&](desk::Window d) { TypeInto(d, IDC_IMAGE_FILE, out.c_str()); },
                  [&](desk::Window d) { TypeInto(d, IDC_IMAGE_WIDTH, c.width); },
                  [&](desk::Window d) { TypeInto(d, IDC_IMAGE_HEIGHT, c.height); }, Ok,
                  [&](desk::Window d) {
                    stillOpen = desk::HeadlessModalDepth() == 1;
                    desk::SendMessage(d, WM_COMMAND, IDCANCEL, 0);
                  }};
    CtrlS(steps);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(SaveImage, UnwritableFileIsReported) {
  Load(LPart());
  desk::HeadlessClearRecords();
  std::string out = dir + "/no/such/folder/view.png";
  Steps steps;
  steps.list = {[&](desk::Window d) { TypeInto(d, IDC_IMAGE_FILE, out.c_str()); }, Ok};
  CtrlS(steps);
  ASSERT_EQ(desk::HeadlessMessageBoxes().size(), 1u);
  EXPECT_NE(desk::HeadlessMessageBoxes()[0].text.find("not saved"), std::string::npos);
  EXPECT_NE(desk::HeadlessMessageBoxes()[0].text.find(out), std::string::npos);
}

}  // namespace
}  // namespace navtest
