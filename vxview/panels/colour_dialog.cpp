// The background colour: packing the camera's three floats into the
// 0x02BBGGRR value the settings keep and back, the modal "Color" dialog
// (three edits, three scroll bars and an owner-drawn sample), and the
// Background Color command around it.
#include "vxview/panels/colour_dialog.h"

#include <cstdio>
#include <cstring>

#include "platform/render3d/render3d.h"
#include "vxview/panels/panel_resources.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/viewer_state.h"

// Colours live here in two forms, three floats for the camera and one packed integer for settings
// and painting, with red in the lowest byte. The dialog edits a packed working copy: a scroll or a
// finished edit changes one channel of it, brings the other control into line and invalidates the
// sample. OK unpacks the copy into the caller's floats, and Cancel leaves them as they were. The
// dialog's state is a single file-level object filled at initialisation and reset on destruction,
// so one dialog can be open at a time.
uint32_t PackColour(const float rgb[3]) {
  uint32_t packed = 0x02000000u;
  for (int c = 0; c < 3; ++c) {
    // Truncation toward zero, then the low 8 bits. A value no integer can
    // hold (a damaged camera chunk: NaN, huge) packs as 0 instead of being
    // converted with undefined behaviour.
    const double v = static_cast<double>(rgb[c] * 255.0f);
    // Multiplying and truncating turns 0.5 into 127.5 and then 127. Values outside 0 to 1 wrap
    // instead of being clamped: 2.0 gives 510, whose low byte is 254.
    int64_t whole = 0;
    if (v > -9.0e18 && v < 9.0e18) whole = static_cast<int64_t>(v);
    packed |= (static_cast<uint32_t>(whole) & 0xFFu) << (8 * c);
  }
  return packed;
}

// Ignores the top byte, so the marker that PackColour puts there has no effect on the floats.
void UnpackColour(uint32_t packed, float rgb[3]) {
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(packed >> (8 * c) & 0xFFu) / 255.0f;
}

// Clears the channel's byte before inserting the new one, then rebuilds the top byte. Setting
// channel 1 of 0x02102030 to 255 gives 0x0210FF30. The channel must be 0, 1 or 2, and just the low
// 8 bits of the value are kept.
uint32_t SetColourChannel(uint32_t colour, int channel, int value) {
  const uint32_t shift = 8u * static_cast<uint32_t>(channel);
  colour &= ~(0xFFu << shift);
  colour |= (static_cast<uint32_t>(value) & 0xFFu) << shift;
  return (colour & 0x00FFFFFFu) | 0x02000000u;
}

int ColourChannel(uint32_t colour, int channel) { return colour >> (8 * channel) & 0xFF; }

// Works out the new position without touching the scroll bar. Steps are clamped to 0 to 255, so a
// line right from 254 ends at 255, not 258. An unknown request keeps the current position.
int ScrollRequestPosition(int current, uint32_t request, int thumb) {
  int p = current;
  switch (request) {
    case SB_LINELEFT: p -= 4; break;
    case SB_LINERIGHT: p += 4; break;
    case SB_PAGELEFT: p -= 16; break;
    case SB_PAGERIGHT: p += 16; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: p = thumb; break;
    case SB_LEFT: p = 0; break;
    case SB_RIGHT: p = 255; break;
    default: break;
  }
  return p < 0 ? 0 : p > 255 ? 255 : p;
}

// Reads a leading decimal number and ignores what follows it, so "12abc" gives 12. Empty text,
// text without a number and values outside 0 to 255 return false and leave the output untouched.
bool ParseChannelText(const char* text, int* value) {
  char buffer[10] = {};
  // The buffer starts zeroed and its tenth byte is never written, so the text stays terminated.
  // Nine characters also keep the number within the range of an int.
  std::strncpy(buffer, text ? text : "", 9);  // at most 9 characters
  int v = 0;
  if (std::sscanf(buffer, "%d", &v) != 1 || v < 0 || v > 255) return false;
  *value = v;
  return true;
}

namespace {

struct ColourChannelControls {
  int edit;
  int scrollBar;
};
// The row number is the channel number, 0 for red up to 2 for blue, and is used directly as the
// byte position in the packed colour.
constexpr ColourChannelControls kChannels[3] = {
    {IDC_RED_EDIT, IDC_RED_SCROLL}, {IDC_GREEN_EDIT, IDC_GREEN_SCROLL}, {IDC_BLUE_EDIT, IDC_BLUE_SCROLL}};

// One showing of the dialog.
struct ColourDialogState {
  float* callerColour = nullptr;  // written back on OK
  uint32_t workingColour = 0x02000000u;
  desk::Palette palette = nullptr;  // the library's palette, when the display uses one
};
ColourDialogState colourDialog;

int ChannelOfEdit(int id) {
  for (int c = 0; c < 3; ++c)
    if (kChannels[c].edit == id) return c;
  return -1;
}

int ChannelOfScrollBar(int id) {
  for (int c = 0; c < 3; ++c)
    if (kChannels[c].scrollBar == id) return c;
  return -1;
}

void PutNumber(desk::Window dialog, int editId, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  desk::SetDlgItemText(dialog, editId, text);
}

void InvalidateSample(desk::Window dialog) {
  desk::Window sample = desk::GetDlgItem(dialog, IDC_SAMPLE);
  // The background need not be erased, because PaintSample fills the whole rectangle.
  if (sample != nullptr) desk::InvalidateRect(sample, nullptr, false);
}

// A palette made from the 3D library's palette entries (red, green, blue,
// flags), or none when the display does not work through a palette.
desk::Palette LibraryPalette() {
  // The query returns an integer, which for the palette entries is really a pointer to 256 groups
  // of four bytes. The caller owns the palette made from them and must delete it.
  if (r3d::DeviceInfo(r3d::DEVICE_USES_PALETTE) == 0) return nullptr;
  const auto* raw = reinterpret_cast<const uint8_t*>(r3d::DeviceInfo(r3d::DEVICE_PALETTE));
  if (raw == nullptr) return nullptr;
  desk::PaletteEntry entries[256];
  // The library's own flag byte is dropped and 0 is stored in its place.
  for (int i = 0; i < 256; ++i) entries[i] = {raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], 0};
  desk::LogPalette logPalette;
  logPalette.numEntries = 256;
  logPalette.entries = entries;
  return desk::CreatePalette(&logPalette);
}

// The working colour is set before the controls, as they are filled from it. The caller's array is
// remembered for OK and not written here.
void InitColourDialog(desk::Window dialog, float* rgb) {
  colourDialog.callerColour = rgb;
  colourDialog.palette = LibraryPalette();
  colourDialog.workingColour = PackColour(rgb);
  for (int c = 0; c < 3; ++c) {
    desk::Window bar = desk::GetDlgItem(dialog, kChannels[c].scrollBar);
    // The range comes before the position so that the position is set against 0 to 255 and not the
    // bar's earlier range.
    desk::SetScrollRange(bar, SB_CTL, 0, 255, false);
    desk::SetScrollPos(bar, SB_CTL, ColourChannel(colourDialog.workingColour, c), false);
  }
  for (int c = 0; c < 3; ++c)
    PutNumber(dialog, kChannels[c].edit, ColourChannel(colourDialog.workingColour, c));
}

void OnScroll(desk::Window dialog, uintptr_t wParam, intptr_t lParam) {
  const uint32_t request = desk::LoWord(wParam);
  // The end of a scroll carries no new position; the requests before it have already been applied.
  if (request == SB_ENDSCROLL) return;
  auto bar = reinterpret_cast<desk::Window>(lParam);
  const int channel = ChannelOfScrollBar(desk::GetDlgCtrlID(bar));
  if (channel < 0) return;
  // The thumb position arrives in the upper 16 bits of wParam and is read as signed, so a negative
  // one is clamped to 0 by ScrollRequestPosition.
  const int thumb = static_cast<int16_t>(desk::HiWord(wParam));
  const int p = ScrollRequestPosition(desk::GetScrollPos(bar, SB_CTL), request, thumb);
  desk::SetScrollPos(bar, SB_CTL, p, true);
  PutNumber(dialog, kChannels[channel].edit, p);
  colourDialog.workingColour = SetColourChannel(colourDialog.workingColour, channel, p);
  InvalidateSample(dialog);
}

// Typed text is taken when the edit loses focus, not at each keystroke, so a half-typed number is
// not rejected. Good input moves the scroll bar too, which keeps it usable as the fallback for the
// next bad one.
void OnEditLostFocus(desk::Window dialog, int editId) {
  const int channel = ChannelOfEdit(editId);
  if (channel < 0) return;
  char text[10] = {};
  desk::GetDlgItemText(dialog, editId, text, sizeof text);  // at most 9 characters
  desk::Window bar = desk::GetDlgItem(dialog, kChannels[channel].scrollBar);
  int value = 0;
  if (ParseChannelText(text, &value)) {
    colourDialog.workingColour = SetColourChannel(colourDialog.workingColour, channel, value);
    desk::SetScrollPos(bar, SB_CTL, value, true);
    InvalidateSample(dialog);
  } else {
    // Bad input falls back to what the scroll bar shows.
    PutNumber(dialog, editId, desk::GetScrollPos(bar, SB_CTL));
  }
}

void PaintSample(const desk::DrawItemStruct* item) {
  desk::Palette previousPalette = nullptr;
  if (colourDialog.palette != nullptr) {
    // The palette has to be selected and realised before drawing for the sample to use its
    // colours. The previous one is kept so the device context can be handed back as it came.
    previousPalette = desk::SelectPalette(item->dc, colourDialog.palette, true);
    desk::RealizePalette(item->dc);
  }
  desk::GdiObject previousPen = desk::SelectObject(item->dc, desk::GetStockObject(BLACK_PEN));
  desk::Brush brush = desk::CreateSolidBrush(colourDialog.workingColour);
  desk::GdiObject previousBrush = desk::SelectObject(item->dc, brush);
  desk::Rectangle(item->dc, item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom);
  // The brush must be out of the device context before it is deleted; the stock pen is put back
  // but needs no deletion.
  desk::SelectObject(item->dc, previousBrush);
  desk::DeleteObject(brush);
  desk::SelectObject(item->dc, previousPen);
  if (colourDialog.palette != nullptr) {
    desk::SelectPalette(item->dc, previousPalette, true);
    desk::RealizePalette(item->dc);
  }
}

intptr_t ColourDialogProc(desk::Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_INITDIALOG: InitColourDialog(dialog, reinterpret_cast<float*>(lParam)); return 1;
    case WM_HSCROLL: OnScroll(dialog, wParam, lParam); return 1;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const desk::DrawItemStruct*>(lParam);
      // Returning 0 leaves drawing requests for other controls to the default handling.
      if (item == nullptr || item->ctlId != IDC_SAMPLE) return 0;
      PaintSample(item);
      return 1;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(desk::LoWord(wParam));
      const uint32_t code = desk::HiWord(wParam);
      // Edit notifications are handled before the buttons, and those other than loss of focus are
      // swallowed without action.
      if (ChannelOfEdit(id) >= 0) {
        if (code == EN_KILLFOCUS) OnEditLostFocus(dialog, id);
        return 1;
      }
      if (id == IDOK) {
        // The result has to be written before the dialog closes, because WM_DESTROY resets the
        // state that holds the caller's pointer.
        UnpackColour(colourDialog.workingColour, colourDialog.callerColour);
        desk::EndDialog(dialog, IDOK);
        return 1;
      }
      if (id == IDCANCEL) {
        desk::EndDialog(dialog, IDCANCEL);
        return 1;
      }
      return 0;
    }
    case WM_DESTROY:
      // Runs for OK and Cancel alike, so the palette is released once per showing and no pointer
      // to the caller's array is left behind.
      if (colourDialog.palette != nullptr) desk::DeleteObject(colourDialog.palette);
      colourDialog = ColourDialogState{};
      return 0;
    default: return 0;
  }
}

}  // namespace

// Blocks until the dialog closes. The array must stay valid for that time and changes just when
// the result is true; a cancelled or failed dialog gives false.
bool RunColourDialog(desk::Instance instance, desk::Window owner, float rgb[3]) {
  const intptr_t result =
      desk::DialogBoxParam(instance, DLG_COLOUR, owner, ColourDialogProc, reinterpret_cast<intptr_t>(rgb));
  return result == IDOK;
}

// Works on a local copy of the camera's colour, so cancelling leaves camera and settings alone. On
// OK the packed value goes to the settings and the floats to the camera, and the viewport is
// marked before rendering so the new background is drawn.
void BackgroundColourCommand(desk::Instance instance, desk::Window window) {
  if (gViewer.camera == nullptr) return;
  float rgb[3] = {0, 0, 0};
  r3d::CameraGetBackground(gViewer.camera, &rgb[0], &rgb[1], &rgb[2]);
  if (!RunColourDialog(instance, window, rgb)) return;
  gSettings.settingsChanged = true;
  gSettings.backgroundColour = PackColour(rgb);
  r3d::CameraSetBackground(gViewer.camera, rgb[0], rgb[1], rgb[2]);
  r3d::CameraMarkViewport(gViewer.camera);
  RenderAndShow(window);
}
