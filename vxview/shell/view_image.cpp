// Writing the current view as PNG (see view_image.h): the one path both
// File > Save Image and vxrender take, so a saved image is what vxrender
// would make of the same view. Saved images are drawn as resting frames
// are (anti-aliased unless the rest samples are 1).
#include "vxview/shell/view_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/render3d/render3d.h"
#include "vxview/panels/save_image_dialog.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

// Turns the current view into an 8-bit RGB PNG file. SaveImageCommand proposes a name and size and
// hands the user's choice to SaveViewImage, which either copies the window's pixels through
// WriteShownView or renders the camera at another size and then puts it back. Both routes finish
// in this function. A failure travels up as false with a text in the caller's error buffer, which
// SaveImageCommand shows in a message box.
bool WriteImagePng(const char* path, const uint32_t* pixels, int width, int height, int stride, char* error,
                   size_t errorSize) {
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::snprintf(error, errorSize, "cannot write %s: %s", path, std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Allocated before setjmp, so that an error jump out of libpng skips no constructor or
  // destructor and the buffer is still freed on return.
  std::vector<uint8_t> row(size_t(width) * 3);
  bool ok = png && info;
  // The first pass gets 0 from setjmp and goes on to the writing branch. An error inside libpng
  // jumps back here with a non-zero value, which marks the failure and falls through to the shared
  // clean-up.
  if (ok && setjmp(png_jmpbuf(png))) {
    ok = false;
  } else if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      // The stride counts pixels, not bytes, and may exceed the width: with a stride of 1024, row
      // 2 starts at pixel 2048.
      const uint32_t* src = pixels + size_t(y) * size_t(stride);
      for (int x = 0; x < width; ++x) {
        // Red is in bits 16 to 23 and blue in the lowest byte, so 0x00336699 becomes the bytes 33
        // 66 99; the top byte is dropped.
        row[3 * x] = uint8_t(src[x] >> 16);
        row[3 * x + 1] = uint8_t(src[x] >> 8);
        row[3 * x + 2] = uint8_t(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // Closing flushes what is still buffered, so a full disk may show up only here.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::snprintf(error, errorSize, "failed writing %s", path);
  return ok;
}

namespace {

// The 3D band of the window's client framebuffer, as on screen.
bool WriteShownView(desk::Window window, const char* path, char* error, size_t errorSize) {
  int fw = 0, fh = 0, stride = 0;
  const uint32_t* fb = desk::WindowFramebuffer(window, &fw, &fh, &stride);
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
  // The viewport must lie wholly inside the framebuffer, or the copy would read past it: vy 40
  // with vh 600 needs a height of at least 640.
  if (!fb || vx < 0 || vy < 0 || vy + vh > fh || vx + vw > fw) {
    std::snprintf(error, errorSize, "no image to write");
    return false;
  }
  // The start moves to the viewport's first pixel while the stride stays that of the whole
  // framebuffer, so each row step passes over the window's other columns.
  return WriteImagePng(path, fb + size_t(vy) * size_t(stride) + size_t(vx), vw, vh, stride, error, errorSize);
}

}  // namespace

bool SaveViewImage(desk::Window window, const char* path, int width, int height, char* error,
                   size_t errorSize) {
  r3d::Camera* cam = gViewer.camera;
  if (!cam) {
    std::snprintf(error, errorSize, "no view to save");
    return false;
  }
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(cam, &vx, &vy, &vw, &vh);
  // A size of zero or less stands for the window's own, which needs no second rendering at another
  // size.
  if (width <= 0 || height <= 0 || (width == vw && height == vh)) {
    // The view drawn as at rest (anti-aliased) and shown, then the screen's pixels.
    if (!ShowRestFrameNow(window)) {
      std::snprintf(error, errorSize, "the view could not be drawn");
      return false;
    }
    return WriteShownView(window, path, error, errorSize);
  }
  if (width > VX_MAX_IMAGE_SIDE || height > VX_MAX_IMAGE_SIDE) {
    std::snprintf(error, errorSize, "%d x %d is larger than %d pixels a side", width, height,
                  VX_MAX_IMAGE_SIDE);
    return false;
  }
  // Kept so that the user's view window can be put back exactly after the rendering.
  float ww, wh;
  r3d::CameraGetViewWindow(cam, &ww, &wh);
  // The viewport at the image's size and the view window to its shape, as
  // SetViewportSize does for a window of that size (without showing it).
  bool ok = r3d::CameraSetViewport(cam, vx, vy, width, height);
  if (ok) {
    float w = ww, h = wh;
    // The longer image side keeps its view window extent and the other follows the image's shape.
    // A 2 x 1.5 view window becomes 2 x 1 for 1600 x 800, and 0.75 x 1.5 for 800 x 1600.
    if (height < width)
      h = float(double(w) * height / width);
    else
      w = float(double(h) * width / height);
    r3d::CameraSetViewWindow(cam, w, h);
    if (r3d::CameraGetBackdrop(cam)) CentreBackdrop();
    // The higher sample count holds for this one frame and is set back to 1 before the pixels are
    // fetched.
    r3d::CameraSetSamples(cam, RestSamples());
    r3d::CameraBeginUpdate(cam);
    r3d::CameraClear(cam);
    ApplyLook(gViewer.scene);
    if (gViewer.scene) r3d::SceneRender(gViewer.scene);
    r3d::CameraEndUpdate(cam);
    r3d::CameraSetSamples(cam, 1);
    int stride = 0;
    const uint32_t* px = r3d::CameraPixels(cam, &stride);
    // Written while the camera still has the image's size, since the viewport is reset just below.
    ok = px && WriteImagePng(path, px, width, height, stride, error, errorSize);
  } else {
    std::snprintf(error, errorSize, "not enough memory for a %d x %d image", width, height);
  }
  // Reached after a failure too, so the window gets its view back either way; the result of the
  // redraw does not change what is returned.
  r3d::CameraSetViewport(cam, vx, vy, vw, vh);
  r3d::CameraSetViewWindow(cam, ww, wh);
  if (r3d::CameraGetBackdrop(cam)) CentreBackdrop();
  ShowRestFrameNow(window);
  return ok;
}

void SaveImageCommand(desk::Window window) {
  if (!gViewer.camera) return;
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
  SaveImageChoice choice{};
  // Suggested name: the scene's with ".png", else view.png.
  const char* scene = gViewer.currentScenePath;
  if (scene[0]) {
    std::snprintf(choice.path, sizeof choice.path, "%s", scene);
    char* dot = std::strrchr(choice.path, '.');
    char* slash = std::strrchr(choice.path, '/');
    // Only a dot after the last slash starts an extension: "/a/model.vxs" gives "/a/model.png",
    // while "/a.b/model" keeps its directory and gives "/a.b/model.png".
    if (dot && (!slash || dot > slash)) *dot = '\0';
    size_t n = std::strlen(choice.path);
    // Leaves room for the four characters and the terminator; a longer path stays without the
    // extension.
    if (n + 4 < sizeof choice.path) std::strcat(choice.path, ".png");
  } else {
    std::snprintf(choice.path, sizeof choice.path, "view.png");
  }
  choice.width = gTools.imageWidth > 0 ? gTools.imageWidth : vw;
  choice.height = gTools.imageHeight > 0 ? gTools.imageHeight : vh;
  if (!ChooseImageFile(instance, window, choice, VX_MAX_IMAGE_SIDE)) return;
  bool windowSize = choice.width == vw && choice.height == vh;
  // The window's own size is remembered as 0 x 0, so the next dialog follows the window even after
  // it is resized.
  int keptW = windowSize ? 0 : choice.width, keptH = windowSize ? 0 : choice.height;
  // The size is kept before the image is written, so it survives a failed save.
  if (keptW != gTools.imageWidth || keptH != gTools.imageHeight) {
    gTools.imageWidth = keptW;
    gTools.imageHeight = keptH;
    gSettings.settingsChanged = true;
  }
  char error[600];
  if (!SaveViewImage(window, choice.path, choice.width, choice.height, error, sizeof error)) {
    char text[700];
    std::snprintf(text, sizeof text, "The image was not saved: %s.", error);
    desk::MessageBox(window, text, caption, MB_ICONEXCLAMATION | MB_OK);
  }
}
