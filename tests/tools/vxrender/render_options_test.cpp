// vxrender's command line: every option parsed, and each malformed one
// refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vxrender/render_options.h"
#include "vxview/navigation/navigation.h"

namespace {

// Command lines are written as plain argument lists, turned into an argument count and array, and
// handed to ParseRenderOptions. Successful parses are checked field by field in RenderOptions, and
// refused ones by a fragment of the error text. View names are checked separately through
// StandardViewByName, without a command line.
bool Parse(std::vector<const char*> args, RenderOptions& o, std::string& error) {
  // Fills the program name's place at index 0, so the lists in the tests hold real arguments only.
  // args is a by-value copy, so the caller's list is unchanged.
  args.insert(args.begin(), "vxrender");
  // Unlike the argv of main, this array has no null pointer after the last entry, so the count is
  // the only mark of its end.
  return ParseRenderOptions(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(RenderOptions, EveryOptionIsRead) {
  RenderOptions o;
  std::string error;
  ASSERT_TRUE(
      Parse({"part.vxs", "-o", "out.png", "--view", "riso", "--fit", "--lens", "85", "--size", "640x480",
             "--background", "10,20,255", "--levels", "1,3-5,33:off", "--edges", "--shading", "flat"},
            o, error))
      << error;
  EXPECT_EQ(o.scenePath, "part.vxs");
  EXPECT_EQ(o.outputPath, "out.png");
  EXPECT_EQ(o.standardView, CMD_VIEW_RISO);
  EXPECT_TRUE(o.fit);
  EXPECT_TRUE(o.lensGiven);
  EXPECT_FALSE(o.lensOff);
  EXPECT_EQ(o.focalLength, 85);
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  EXPECT_EQ(o.background[0], 10);
  EXPECT_EQ(o.background[2], 255);
  EXPECT_TRUE(o.levelsGiven);
  // Level n is bit n - 1 of a 64-bit set split into two words. Level 1 gives 0x1 and levels 3 to 5
  // give 0x1C, together 0x1D; level 33 is bit 0 of the high word.
  EXPECT_EQ(o.levelsLow, 0x1Du);
  EXPECT_EQ(o.levelsHigh, 0x1u);
  EXPECT_TRUE(o.levelsOffHidden);
  EXPECT_TRUE(o.edges);
  EXPECT_TRUE(o.flat);
  EXPECT_EQ(o.samples, 16);  // anti-aliased unless told otherwise

  // Parses into the same object on purpose: edges and levelsOffHidden were set by the first call
  // and must be back at their defaults after this one. It also shows that --script with --frames
  // is accepted without -o.
  ASSERT_TRUE(Parse({"a.vxs", "--saved", "3", "--lens", "off", "--script", "w.vxa", "--frames", "d",
                     "--levels", "64:transparent"},
                    o, error))
      << error;
  EXPECT_EQ(o.savedView, 3);
  EXPECT_TRUE(o.lensOff);
  EXPECT_EQ(o.scriptPath, "w.vxa");
  EXPECT_EQ(o.framesDir, "d");
  // Level 64 is the highest bit of the high word, and the low word has no part in it.
  EXPECT_EQ(o.levelsHigh, 0x80000000u);
  EXPECT_FALSE(o.levelsOffHidden);
  EXPECT_FALSE(o.edges);  // off unless asked

  // A fresh object shows the default shading without any trace of the earlier parses.
  RenderOptions smooth;
  ASSERT_TRUE(Parse({"a.vxs", "-o", "x.png"}, smooth, error)) << error;
  EXPECT_FALSE(smooth.flat);  // smooth unless asked
  ASSERT_TRUE(Parse({"a.vxs", "-o", "x.png", "--shading", "smooth"}, smooth, error)) << error;
  EXPECT_FALSE(smooth.flat);
  ASSERT_TRUE(Parse({"a.vxs", "-o", "x.png", "--aa", "1"}, o, error)) << error;
  EXPECT_EQ(o.samples, 1);
  ASSERT_TRUE(Parse({"a.vxs", "-o", "x.png", "--aa", "16"}, o, error)) << error;
  EXPECT_EQ(o.samples, 16);
}

// Names match by exact case, so "Top" is as unknown as "side", and an unknown name gives 0. A view
// command with the id 0 could therefore not be told from a failure.
TEST(RenderOptions, ViewNames) {
  struct Case {
    const char* name;
    int id;
  } cases[] = {
      {"top", CMD_VIEW_TOP},
      {"bottom", CMD_VIEW_BOTTOM},
      {"front", CMD_VIEW_FRONT},
      {"back", CMD_VIEW_BACK},
      {"right", CMD_VIEW_RIGHT},
      {"left", CMD_VIEW_LEFT},
      {"iso", CMD_VIEW_ISO},
      {"riso", CMD_VIEW_RISO},
      {"Top", 0},
      {"side", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StandardViewByName(c.name), c.id) << c.name;
}

// Each list is meant to fail for one reason, so the rest of the line is kept valid; otherwise
// another complaint could come first and hide the one under test. Several values sit just outside
// a limit, such as 19 and 1001 for --lens or 256 for a colour part, while "50mm" and "16x" check
// that text after a number is refused.
TEST(RenderOptions, MalformedOptionsAreRefused) {
  struct Case {
    std::vector<const char*> args;
    // A fragment the error must contain, not the whole message, so the wording around it can
    // change without breaking the case.
    const char* reason;
  } cases[] = {
      {{}, "no scene file"},
      {{"a.vxs"}, "no output"},
      {{"a.vxs", "-o"}, "needs a value"},
      {{"a.vxs", "-o", "x.png", "--view", "side"}, "unknown view"},
      {{"a.vxs", "-o", "x.png", "--saved", "15"}, "--saved"},
      {{"a.vxs", "-o", "x.png", "--saved", "-1"}, "--saved"},
      {{"a.vxs", "-o", "x.png", "--lens", "19"}, "--lens"},
      {{"a.vxs", "-o", "x.png", "--lens", "1001"}, "--lens"},
      {{"a.vxs", "-o", "x.png", "--lens", "50mm"}, "--lens"},
      {{"a.vxs", "-o", "x.png", "--size", "640"}, "--size"},
      {{"a.vxs", "-o", "x.png", "--size", "0x480"}, "--size"},
      {{"a.vxs", "-o", "x.png", "--size", "640x99999"}, "--size"},
      {{"a.vxs", "-o", "x.png", "--background", "1,2"}, "--background"},
      {{"a.vxs", "-o", "x.png", "--background", "1,2,256"}, "--background"},
      {{"a.vxs", "-o", "x.png", "--levels", "0"}, "--levels"},
      {{"a.vxs", "-o", "x.png", "--levels", "5-3"}, "--levels"},
      {{"a.vxs", "-o", "x.png", "--levels", "1,,2"}, "--levels"},
      {{"a.vxs", "-o", "x.png", "--levels", "1:dim"}, "mode"},
      {{"a.vxs", "-o", "x.png", "--shading", "phong"}, "--shading"},
      {{"a.vxs", "-o", "x.png", "--shading"}, "needs a value"},
      {{"a.vxs", "--script", "w.vxa"}, "go together"},
      {{"a.vxs", "-o", "x.png", "--view", "top", "--saved", "0"}, "exclude"},
      {{"a.vxs", "b.vxs", "-o", "x.png"}, "only one scene"},
      {{"a.vxs", "-o", "x.png", "--zoom"}, "unknown option"},
      {{"a.vxs", "-o", "x.png", "--aa"}, "--aa needs a value"},
      {{"a.vxs", "-o", "x.png", "--aa", "4"}, "--aa wants 16 or 1"},
      {{"a.vxs", "-o", "x.png", "--aa", "0"}, "--aa wants 16 or 1"},
      {{"a.vxs", "-o", "x.png", "--aa", "16x"}, "--aa wants 16 or 1"},
      {{"a.vxs", "-o", "x.png", "--aa", "off"}, "--aa wants 16 or 1"},
  };
  for (const Case& c : cases) {
    // New for each case, so no option or error text carries over from the case before.
    RenderOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "error was: " << error;
  }
}

}  // namespace
