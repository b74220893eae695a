// Background colour: packing and unpacking, and the "Color" dialog driven
// through its real messages (scroll requests, an edit losing the focus, OK
// and Cancel) from the idle hook of its modal loop, started by the Background
// Color command of the main window.
#include <cstring>
#include <string>

#include "platform/desktop/automation.h"
#include "panels_fixture.h"
#include "vxview/panels/panel_resources.h"

namespace paneltest {
namespace {

// A channel is multiplied by 255 and its fraction dropped: 0.5 gives 127.5, stored as 127 (0x7F),
// and 0.999 gives 254.7, stored as 254 (0xFE). Red sits in the low byte, green in the next, blue
// in the third, and the top byte is 0x02.
TEST(PackedColour, PacksByTruncationAndUnpacksByDivision) {
  struct Case {
    float r, g, b;
    uint32_t packed;
  };
  const Case cases[] = {
      {1.0f, 0.5f, 0.0f, 0x02007FFFu},           {0.0f, 0.0f, 0.0f, 0x02000000u},
      {1.0f, 1.0f, 1.0f, 0x02FFFFFFu},           {0.2f, 0.4f, 0.6f, 0x02996633u},  // 51, 102, 153
      {0.999f, 0.001f, 0.5019608f, 0x028000FEu},
  };
  for (const Case& c : cases) {
    const float rgb[3] = {c.r, c.g, c.b};
    EXPECT_EQ(PackColour(rgb), c.packed) << c.r << " " << c.g << " " << c.b;
  }
  // Every byte survives unpacking and packing again.
  for (int v = 0; v < 256; ++v) {
    float rgb[3];
    // The three channels get different values for most v, so a swapped channel fails the
    // comparison: v = 200 packs red 200, green 55 and blue 100.
    UnpackColour(0x02000000u | uint32_t(v) | uint32_t(255 - v) << 8 | uint32_t(v / 2) << 16, rgb);
    EXPECT_FLOAT_EQ(rgb[0], v / 255.0f);
    EXPECT_EQ(PackColour(rgb), 0x02000000u | uint32_t(v) | uint32_t(255 - v) << 8 | uint32_t(v / 2) << 16)
        << v;
  }
  // Values no byte can hold do not upset the conversion.
  const float odd[3] = {2.0f, -1.0f, 1e30f};
  // Only red and the top byte are pinned for these inputs; the green and blue results are left
  // open.
  EXPECT_EQ(PackColour(odd) & 0xFF, 254u);  // 510 cut to its low 8 bits
  EXPECT_EQ(PackColour(odd) >> 24, 0x02u);
}

TEST(PackedColour, ChannelsKeepTheOthersAndTheTopByte) {
  // The top byte starts as 0 on purpose: setting a channel must also put 0x02 there. Writing 40
  // (0x28) to channel 1 replaces 0x34 and leaves 0x56 and 0x12 alone.
  uint32_t c = 0x00123456u;
  c = SetColourChannel(c, 1, 40);
  EXPECT_EQ(c, 0x02122856u);
  EXPECT_EQ(ColourChannel(c, 0), 0x56);
  EXPECT_EQ(ColourChannel(c, 1), 40);
  EXPECT_EQ(ColourChannel(c, 2), 0x12);
}

// A line request moves by 4 and a page request by 16, with the result held to 0..255, so 253 + 4
// ends at 255 and 10 - 16 at 0. The thumb value counts only for the two thumb requests, and an
// unknown request returns the current position.
TEST(ColourDialogHelpers, ScrollRequestsMoveAndClamp) {
  struct Case {
    int current;
    uint32_t request;
    int thumb;
    int expected;
  };
  const Case cases[] = {
      {100, SB_LINELEFT, 0, 96},   {100, SB_LINERIGHT, 0, 104},  {100, SB_PAGELEFT, 0, 84},
      {100, SB_PAGERIGHT, 0, 116}, {100, SB_THUMBTRACK, 37, 37}, {100, SB_THUMBPOSITION, 200, 200},
      {100, SB_LEFT, 0, 0},        {100, SB_RIGHT, 0, 255},      {100, SB_ENDSCROLL + 5, 0, 100},
      {2, SB_LINELEFT, 0, 0},      {10, SB_PAGELEFT, 0, 0},      {253, SB_LINERIGHT, 0, 255},
      {250, SB_PAGERIGHT, 0, 255}, {0, SB_THUMBTRACK, 400, 255}, {0, SB_THUMBTRACK, -3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScrollRequestPosition(c.current, c.request, c.thumb), c.expected)
        << c.current << " " << c.request;
}

// Leading blanks and a plus sign are accepted and reading stops at the first non-digit, but a
// number outside 0..255 is refused. Of the ten characters in "0000000012" the first nine are read,
// which gives 1.
TEST(ColourDialogHelpers, EditTextIsReadWithPercentD) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"0", true, 0},  {"255", true, 255}, {"  7", true, 7},        {"12abc", true, 12},
      {"+9", true, 9}, {"256", false, 0},  {"-1", false, 0},        {"abc", false, 0},
      {"", false, 0},  {"   ", false, 0},  {"0000000012", true, 1},  // only 9 characters count
  };
  for (const Case& c : cases) {
    // No valid channel can be -99, so finding it afterwards proves that a refused text left the
    // output untouched.
    int value = -99;
    EXPECT_EQ(ParseChannelText(c.text, &value), c.ok) << "'" << c.text << "'";
    if (c.ok)
      EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    else
      EXPECT_EQ(value, -99) << "'" << c.text << "'";
  }
}

class ColourDialogTest : public ViewerTest {
 protected:
  void SetCamera(float r, float g, float b) { r3d::CameraSetBackground(gViewer.camera, r, g, b); }
  void CameraColour(float* rgb) { r3d::CameraGetBackground(gViewer.camera, &rgb[0], &rgb[1], &rgb[2]); }
  // Looked up by title on each call because every command creates a new dialog; the result is null
  // once it has closed, which RunCommand relies on.
  static desk::Window Dialog() { return desk::FindWindow(nullptr, "Color"); }
  static std::string EditText(int id) {
    char text[32] = {};
    desk::GetDlgItemText(Dialog(), id, text, sizeof text);
    return text;
  }
  static int ScrollPos(int id) { return desk::GetScrollPos(desk::GetDlgItem(Dialog(), id), SB_CTL); }
  static void Scroll(int barId, uint32_t request, int position = 0) {
    desk::Window bar = desk::GetDlgItem(Dialog(), barId);
    // The request and thumb position travel together in the first parameter and the bar's window
    // in the second, which is how the dialog can tell the three channels apart.
    desk::SendMessage(Dialog(), WM_HSCROLL, desk::MakeWParam(int(request), position),
                      reinterpret_cast<intptr_t>(bar));
  }
  // Types text into an edit and moves the focus on, as Tab does.
  static void TypeAndLeave(int editId, const char* text, int nextId) {
    desk::Window edit = desk::GetDlgItem(Dialog(), editId);
    // The edit must hold the focus before the text is set, otherwise moving on to the next control
    // would not make it lose the focus and the dialog would not read the text.
    desk::SetFocus(edit);
    desk::SetDlgItemText(Dialog(), editId, text);
    desk::SetFocus(desk::GetDlgItem(Dialog(), nextId));
  }
  static void Press(int id) {
    desk::Window control = desk::GetDlgItem(Dialog(), id);
    const desk::Rect r = desk::GetControlRect(control);
    desk::HeadlessClick(Dialog(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The sample's colour as painted in the dialog (its middle).
  static uint32_t SamplePixel() {
    // The pixel has red in the high byte of its 24 bits and blue in the low one, the reverse of a
    // packed colour, so expected values for the two are written differently.
    desk::Window sample = desk::GetDlgItem(Dialog(), IDC_SAMPLE);
    const desk::Rect r = desk::GetControlRect(sample);
    return desk::WindowPixel(Dialog(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Runs the steps in order while the dialog is open. The last step has to close it with OK or
  // Cancel, because the command does not return before that. Sample pixels are read a step after
  // the change, which lets the dialog repaint; edit texts can be read in the same step.
  void RunCommand(const std::vector<std::function<void()>>& steps) {
    InModal(steps, [this] { desk::SendMessage(window, WM_COMMAND, 131, 0); });
    desk::HeadlessRunUntilIdle();
    EXPECT_EQ(Dialog(), nullptr);  // the dialog is gone after the command
  }
};

TEST_F(ColourDialogTest, OpensWithTheCameraColourAndOkStoresTheTruncatedValues) {
  SetCamera(1.0f, 0.5f, 0.0f);
  std::string red, green, blue;
  int positions[3] = {};
  // The values are copied out while the dialog exists and compared after it has closed, when its
  // controls can no longer be queried.
  RunCommand({[&] {
                ASSERT_NE(Dialog(), nullptr);
                red = EditText(IDC_RED_EDIT);
                green = EditText(IDC_GREEN_EDIT);
                blue = EditText(IDC_BLUE_EDIT);
                positions[0] = ScrollPos(IDC_RED_SCROLL);
                positions[1] = ScrollPos(IDC_GREEN_SCROLL);
                positions[2] = ScrollPos(IDC_BLUE_SCROLL);
              },
              [&] { Press(IDOK); }});
  EXPECT_EQ(red, "255");
  EXPECT_EQ(green, "127");
  EXPECT_EQ(blue, "0");
  EXPECT_EQ(positions[0], 255);
  EXPECT_EQ(positions[1], 127);
  EXPECT_EQ(positions[2], 0);
  float rgb[3];
  CameraColour(rgb);
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  // OK writes the byte value back even though nothing was edited: 0.5 became 127, and 127 / 255 is
  // about 0.498, so the camera colour shifts slightly.
  EXPECT_FLOAT_EQ(rgb[1], 127.0f / 255.0f);
  EXPECT_NE(rgb[1], 0.5f);
  EXPECT_FLOAT_EQ(rgb[2], 0.0f);
  EXPECT_TRUE(gSettings.settingsChanged);
  EXPECT_EQ(gSettings.backgroundColour, 0x02007FFFu);
}

TEST_F(ColourDialogTest, BadEditInputFallsBackAndGoodInputChangesOneChannel) {
  SetCamera(0.2f, 0.4f, 0.6f);  // 51, 102, 153
  std::string redAfter300, greenAfter40;
  int greenPos = -1;
  uint32_t sample = 0;
  // Each edit is left in one step and inspected in the next. The 300 is out of range, so red
  // returns to 51 and must not disturb the later green change.
  RunCommand({[&] { TypeAndLeave(IDC_RED_EDIT, "300", IDC_GREEN_EDIT); },
              [&] {
                redAfter300 = EditText(IDC_RED_EDIT);
                TypeAndLeave(IDC_GREEN_EDIT, "40", IDC_BLUE_EDIT);
              },
              [&] {
                greenAfter40 = EditText(IDC_GREEN_EDIT);
                greenPos = ScrollPos(IDC_GREEN_SCROLL);
                sample = SamplePixel();
                TypeAndLeave(IDC_BLUE_EDIT, "x7", IDC_RED_EDIT);  // not a number
              },
              [&] {
                EXPECT_EQ(EditText(IDC_BLUE_EDIT), "153");
                Press(IDOK);
              }});
  EXPECT_EQ(redAfter300, "51");
  EXPECT_EQ(greenAfter40, "40");
  EXPECT_EQ(greenPos, 40);
  EXPECT_EQ(sample, (51u << 16) | (40u << 8) | 153u);
  // Blue 153 is 0x99, green 40 is 0x28 and red 51 is 0x33: only green differs from the colour the
  // dialog opened with.
  EXPECT_EQ(gSettings.backgroundColour, 0x02992833u);
  float rgb[3];
  CameraColour(rgb);
  EXPECT_FLOAT_EQ(rgb[0], 51 / 255.0f);
  EXPECT_FLOAT_EQ(rgb[1], 40 / 255.0f);
  EXPECT_FLOAT_EQ(rgb[2], 153 / 255.0f);
}

TEST_F(ColourDialogTest, ScrollRequestsThroughTheDialogClampAndFollowTheThumb) {
  SetCamera(0.0f, 0.0f, 253.0f / 255.0f);
  // Despite its name this collects texts of all three edits, in the order blue, blue, red, red,
  // green, green.
  std::vector<std::string> blueTexts;
  std::vector<uint32_t> samples;
  RunCommand({[&] {
                Scroll(IDC_BLUE_SCROLL, SB_LINERIGHT);
                blueTexts.push_back(EditText(IDC_BLUE_EDIT));
                Scroll(IDC_BLUE_SCROLL, SB_ENDSCROLL);  // ignored
                blueTexts.push_back(EditText(IDC_BLUE_EDIT));
                Scroll(IDC_RED_SCROLL, SB_THUMBTRACK, 10);
              },
              [&] {
                blueTexts.push_back(EditText(IDC_RED_EDIT));
                samples.push_back(SamplePixel());
                Scroll(IDC_RED_SCROLL, SB_THUMBTRACK, 200);
              },
              [&] {
                blueTexts.push_back(EditText(IDC_RED_EDIT));
                samples.push_back(SamplePixel());
                // Green starts at 0, so a page right and a line left give 0 + 16 - 4 = 12 before
                // the jump to the left end returns it to 0.
                Scroll(IDC_GREEN_SCROLL, SB_PAGERIGHT);
                Scroll(IDC_GREEN_SCROLL, SB_LINELEFT);
                blueTexts.push_back(EditText(IDC_GREEN_EDIT));
                Scroll(IDC_GREEN_SCROLL, SB_LEFT);
                blueTexts.push_back(EditText(IDC_GREEN_EDIT));
                Press(IDOK);
              }});
  EXPECT_EQ(blueTexts, (std::vector<std::string>{"255", "255", "10", "200", "12", "0"}));
  ASSERT_EQ(samples.size(), 2u);
  // Blue is already 255 from the first step, so the sample must combine the channels rather than
  // show just the one being dragged.
  EXPECT_EQ(samples[0], (10u << 16) | 255u);
  EXPECT_EQ(samples[1], (200u << 16) | 255u);
  EXPECT_EQ(gSettings.backgroundColour, 0x02FF00C8u);
}

TEST_F(ColourDialogTest, OnAPaletteDisplayTheSampleStillShowsTheWorkingColour) {
  // The desktop and the 3D library each keep their own display depth, so both are switched to 8
  // bits before the dialog opens; the assertion confirms that the library is in palette mode.
  desk::HeadlessSetDisplay(8, 1024, 768);
  r3d::SetDisplayDepth(8);
  ASSERT_EQ(r3d::DeviceInfo(r3d::DEVICE_USES_PALETTE), 1);
  SetCamera(0.0f, 0.0f, 0.0f);
  uint32_t sample = 0;
  RunCommand({[&] { Scroll(IDC_GREEN_SCROLL, SB_THUMBPOSITION, 128); },
              [&] {
                sample = SamplePixel();
                Press(IDOK);
              }});
  // The library's depth is put back before the checks, so a failing expectation cannot leave it in
  // palette mode.
  r3d::SetDisplayDepth(24);
  // The exact green 128 is expected, not a nearby palette entry.
  EXPECT_EQ(sample, 128u << 8);
  EXPECT_EQ(gSettings.backgroundColour, 0x02008000u);
}

TEST_F(ColourDialogTest, CancelAfterChangesLeavesCameraAndSettings) {
  SetCamera(0.2f, 0.4f, 0.6f);
  // This preset differs from both the opening colour (0x02996633) and the edited one, so storing
  // either of them on Cancel would be noticed.
  gSettings.backgroundColour = 0x02010203u;
  RunCommand({[&] {
                Scroll(IDC_RED_SCROLL, SB_RIGHT);
                TypeAndLeave(IDC_GREEN_EDIT, "0", IDC_BLUE_EDIT);
              },
              [&] { Press(IDCANCEL); }});
  float rgb[3];
  CameraColour(rgb);
  // The edits had moved red to 255 and green to 0, so the original floats here show that the
  // changes stayed in the dialog's working colour.
  EXPECT_FLOAT_EQ(rgb[0], 0.2f);
  EXPECT_FLOAT_EQ(rgb[1], 0.4f);
  EXPECT_FLOAT_EQ(rgb[2], 0.6f);
  EXPECT_FALSE(gSettings.settingsChanged);
  EXPECT_EQ(gSettings.backgroundColour, 0x02010203u);
}

}  // namespace
}  // namespace paneltest
