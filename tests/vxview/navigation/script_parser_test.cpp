// The .vxa reader on real files: the name rule, the magic line, keyword
// case, separators, number conversion, matrix lines, frames not inheriting,
// a Clump before the first frame, long lines, and the list links.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vxview/navigation/navigation.h"

namespace fs = std::filesystem;

namespace {

// Drives ParseAnimationScript with small scripts written to a temporary directory made afresh for
// each test, and checks the frame list that comes back. Parse saves its text as s.vxa, frees the
// list of the previous call and keeps the new one in head_, so a frame pointer it returned is dead
// after the next Parse. TearDown frees the last list and removes the directory. A test that calls
// ParseAnimationScript directly must either store the result in head_ or free it itself.
class ScriptParser : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array. The path has no dot in
    // it, which the no-dot case of the name rule test relies on.
    char tmpl[] = "/tmp/vxa_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    FreeAnimationScript(head_);
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it. Binary mode keeps \r and \n exactly as the test wrote them.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ScriptFrame* Parse(const std::string& text) {
    FreeAnimationScript(head_);
    head_ = ParseAnimationScript(Write("s.vxa", text).c_str());
    return head_;
  }
  // An empty list counts as 0, so asserting the count first also stops a test before it
  // dereferences the null of a rejected script.
  static int Count(const ScriptFrame* f) {
    int n = 0;
    for (; f; f = f->next) ++n;
    return n;
  }
  std::string dir_;
  ScriptFrame* head_ = nullptr;
};

TEST_F(ScriptParser, NameRuleReadsTheVxaBesideTheChosenFile) {
  Write("walk.vxa", "VX-ANI-V0\nFrame 3\n");
  // walk.txt is never created; the frame can only come from walk.vxa, the name with its extension
  // replaced.
  head_ = ParseAnimationScript((dir_ + "/walk.txt").c_str());
  ASSERT_NE(head_, nullptr);
  EXPECT_EQ(head_->number, 3);
  // No dot anywhere: nothing is read, even though "walk" exists.
  Write("walk", "VX-ANI-V0\nFrame 4\n");
  EXPECT_EQ(ParseAnimationScript((dir_ + "/walk").c_str()), nullptr);
  // The last dot anywhere in the path counts, even in a folder name.
  fs::create_directory(dir_ + "/d.x");
  Write("d.vxa", "VX-ANI-V0\nFrame 5\n");
  // The last dot is the one in d.x, so "d.x/plain" is cut to "d" and becomes d.vxa. The result
  // goes in a local because head_ still owns the walk.vxa list.
  ScriptFrame* f = ParseAnimationScript((dir_ + "/d.x/plain").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->number, 5);
  FreeAnimationScript(f);
  // Missing file, and a derived name past the 260-character limit.
  EXPECT_EQ(ParseAnimationScript((dir_ + "/absent.vxa").c_str()), nullptr);
  std::string longName = dir_ + "/" + std::string(300, 'a') + ".txt";
  EXPECT_EQ(ParseAnimationScript(longName.c_str()), nullptr);
}

TEST_F(ScriptParser, MagicLineMustMatchExactly) {
  struct Case {
    const char* first;
    bool ok;
  } cases[] = {
      {"VX-ANI-V0\n", true},    {"VX-ANI-V0\r\n", true}, {"vx-ani-v0\n", false}, {"VX-ANI-V0 \n", false},
      {"VX-ANI-V0\t\n", false}, {" VX-ANI-V0\n", false}, {"VX-ANI-V1\n", false}, {"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Every case gets the same valid Frame line, so a null result can only be due to the first
    // line.
    ScriptFrame* f = Parse(std::string(c.first) + "Frame 1\n");
    EXPECT_EQ(f != nullptr, c.ok);
  }
  EXPECT_EQ(Parse(""), nullptr);
  EXPECT_EQ(Parse("VX-ANI-V0\nCamera 1 2 3\n"), nullptr);  // no Frame line
}

TEST_F(ScriptParser, KeywordsInAnyCaseAndThePerspectiveWord) {
  struct Case {
    const char* line;
    int perspective;
  } cases[] = {
      {"Perspective On", 1}, {"perspective ON", 1},  {"PERSPECTIVE on", 1},     {"Perspective Off", 0},
      {"Perspective", 0},    {"Perspective yes", 0}, {"Perspective Onward", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Perspective is switched on first, so an expected 0 proves that the tested line wrote 0 and
    // was not just skipped.
    ScriptFrame* f = Parse(std::string("VX-ANI-V0\nFRAME 2\nPerspective On\n") + c.line + "\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->perspective, c.perspective);
  }
  ScriptFrame* f = Parse(
      "VX-ANI-V0\nframe 1\nlookat 0 1 0\nLOOKUP 0 0 1\ncamera 4 5 6\n"
      "viewport 0.4 0.3\noffset 0.1 0.2\nclip 1 500\n");
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->lookAt[1], 1);
  EXPECT_FLOAT_EQ(f->lookUp[2], 1);
  EXPECT_FLOAT_EQ(f->position[2], 6);
  EXPECT_FLOAT_EQ(f->viewWindow[0], 0.4f);
  EXPECT_FLOAT_EQ(f->viewWindow[1], 0.3f);
  EXPECT_FLOAT_EQ(f->viewOffset[1], 0.2f);
  EXPECT_FLOAT_EQ(f->nearClip, 1);
  EXPECT_FLOAT_EQ(f->farClip, 500);
}

TEST_F(ScriptParser, SeparatorsGiveTheSameFrame) {
  const char* lines[] = {"LookAt: 0, 1, 0", "LookAt (0 1 0)", "LookAt\t0\t1\t0\r", "LookAt:(0),(1),(0)"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // The 9 9 9 line comes first so that a line the reader failed to split would leave nines, not
    // zeros that look right.
    ScriptFrame* f = Parse(std::string("VX-ANI-V0\nFrame 1\nLookAt 9 9 9\n") + line + "\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lookAt[0], 0.0f);
    EXPECT_EQ(f->lookAt[1], 1.0f);
    EXPECT_EQ(f->lookAt[2], 0.0f);
  }
}

TEST_F(ScriptParser, NumberConversion) {
  // A word that is no number still uses up its place: "abc 1e 3e-1" gives 0, then 1 because the
  // exponent has no digits, then 0.3. Likewise 0x10 stops at the x and gives 0.
  struct Case {
    const char* values;
    float x, y, z;
  } cases[] = {
      {"1.5e2x -3 .5", 150, -3, 0.5f},
      {"+2 -0.25E+1 7.", 2, -2.5f, 7},
      {"abc 1e 3e-1", 0, 1, 0.3f},
      {"inf nan 0x10", 0, 0, 0},  // only decimal reals
      {"5", 5, 0, 0},             // missing values keep the field (zero)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    ScriptFrame* f = Parse(std::string("VX-ANI-V0\nFrame 12abc\nCamera ") + c.values + "\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->number, 12);
    EXPECT_FLOAT_EQ(f->position[0], c.x);
    EXPECT_FLOAT_EQ(f->position[1], c.y);
    EXPECT_FLOAT_EQ(f->position[2], c.z);
  }
  // A Frame line without a usable number still starts a frame, numbered 0, and a number too large
  // for an int is held at the largest int.
  ScriptFrame* f = Parse("VX-ANI-V0\nFrame -7\nFrame x\nFrame 99999999999\n");
  ASSERT_EQ(Count(f), 3);
  EXPECT_EQ(f->number, -7);
  EXPECT_EQ(f->next->number, 0);
  EXPECT_EQ(f->next->next->number, 2147483647);
}

TEST_F(ScriptParser, RepeatedKeywordOverwritesOnlyTheValuesItGives) {
  ScriptFrame* f = Parse("VX-ANI-V0\nFrame 1\nCamera 1 2 3\nCamera 9\nClip 1 500\nClip 2\n");
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->position[0], 9);
  EXPECT_FLOAT_EQ(f->position[1], 2);
  EXPECT_FLOAT_EQ(f->position[2], 3);
  EXPECT_FLOAT_EQ(f->nearClip, 2);
  EXPECT_FLOAT_EQ(f->farClip, 500);
}

TEST_F(ScriptParser, FramesDoNotInheritAndKeepFileOrder) {
  // Frame 2 gives only LookAt, so anything else non-zero in it would have leaked from frame 1.
  ScriptFrame* f = Parse(
      "VX-ANI-V0\nFrame 1\nPerspective On\nCamera 0 -50 10\nLookAt (0, 1, 0)\n"
      "LookUp (0, 0, 1)\nViewPort 0.4 0.3\nClip 1 500\n"
      "# a comment line\n\nFrame 2\nLookAt 1 0 0\n");
  ASSERT_EQ(Count(f), 2);
  ScriptFrame* second = f->next;
  EXPECT_EQ(second->prev, f);
  EXPECT_EQ(f->prev, nullptr);
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(second->number, 2);
  EXPECT_EQ(second->perspective, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(second->position[i], 0.0f);  // at the origin
  EXPECT_EQ(second->lookUp[2], 0.0f);
  EXPECT_EQ(second->viewWindow[0], 0.0f);
  EXPECT_EQ(second->farClip, 0.0f);
  EXPECT_FLOAT_EQ(second->lookAt[0], 1);
}

TEST_F(ScriptParser, ClumpMatrixLines) {
  // The three lines after a Clump are taken as rows by position, whatever they say. The second
  // pose therefore gets "Frame 9 not a number" as its row 2.
  ScriptFrame* f = Parse(
      "VX-ANI-V0\nFrame 1\nClump 7 8\n1 0 0 5\n0 1 0 -2.5\n0 0 1 1e1\n"
      "Clump: 3, 4\n1, 0, 0, 5\n\t0   2 0 0 trailing\nFrame 9 not a number\n"
      "Camera 1 2 3\n");
  ASSERT_EQ(Count(f), 1);  // "Frame 9 ..." was a matrix line
  ClumpPose* p = f->poses;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sceneTag, 7);
  EXPECT_EQ(p->partTag, 8);
  EXPECT_EQ(p->matrix[0][3], 5.0);
  EXPECT_EQ(p->matrix[1][3], -2.5);
  EXPECT_EQ(p->matrix[2][2], 1.0);
  EXPECT_EQ(p->matrix[2][3], 10.0);
  ClumpPose* q = p->next;
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->sceneTag, 3);
  EXPECT_EQ(q->partTag, 4);
  // Commas stop the row after its first number.
  EXPECT_EQ(q->matrix[0][0], 1.0);
  EXPECT_EQ(q->matrix[0][3], 0.0);
  EXPECT_EQ(q->matrix[1][1], 2.0);
  // The text of this row starts with no number, so all four values stay zero.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(q->matrix[2][j], 0.0);
  EXPECT_EQ(q->next, nullptr);
  EXPECT_FLOAT_EQ(f->position[0], 1);  // the line after the three rows
}

TEST_F(ScriptParser, ClumpBeforeTheFirstFrameConsumesItsRows) {
  // The Camera line has no frame to go to and is dropped. Frames 50 to 52 are eaten as the rows of
  // the ownerless Clump, which leaves Frame 1 as the first real frame.
  ScriptFrame* f = Parse("VX-ANI-V0\nCamera 5 5 5\nClump 1 1\nFrame 50\nFrame 51\nFrame 52\nFrame 1\n");
  ASSERT_EQ(Count(f), 1);
  EXPECT_EQ(f->number, 1);
  EXPECT_EQ(f->poses, nullptr);
  EXPECT_EQ(f->position[0], 0.0f);
}

TEST_F(ScriptParser, FileEndingInsideAFrameOrAPose) {
  // The last line has no newline and must still be read as row 0.
  ScriptFrame* f = Parse("VX-ANI-V0\nFrame 1\nFrame 2\nClump 1 2\n1 2 3 4");
  ASSERT_EQ(Count(f), 2);
  ClumpPose* p = f->next->poses;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->matrix[0][3], 4.0);
  EXPECT_EQ(p->matrix[1][0], 0.0);  // rows whose lines are missing stay zero
}

TEST_F(ScriptParser, LongLinesAreReadInPieces) {
  // A 1023-character piece, then the rest of the line on its own.
  std::string longLine = std::string(1023, 'x') + "Frame 7";
  ScriptFrame* f = Parse("VX-ANI-V0\nFrame 1\n" + longLine + "\n");
  ASSERT_EQ(Count(f), 2);
  EXPECT_EQ(f->next->number, 7);
  // A matrix line past 511 characters: its tail is the next line.
  std::string row = "1 2 3 4" + std::string(504, ' ') + "Camera 8 8 8";
  f = Parse("VX-ANI-V0\nFrame 1\nClump 1 1\n" + row + "\n0 1 0 0\nCamera 9 9 9\n");
  ASSERT_EQ(Count(f), 1);
  EXPECT_EQ(f->poses->matrix[0][3], 4.0);
  EXPECT_EQ(f->poses->matrix[1][0], 0.0);  // "Camera 8 8 8" read as row 1
  EXPECT_EQ(f->poses->matrix[2][1], 1.0);
  EXPECT_FLOAT_EQ(f->position[0], 9);
}

}  // namespace
