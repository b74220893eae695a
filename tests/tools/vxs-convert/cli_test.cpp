// The vxs-convert program as a user runs it: every claimed format converts
// to a file that --info finds sound; bad command lines, unreadable and
// damaged inputs fail with a message and leave an existing output as it
// was; progress shows only when asked for (or on a terminal).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

struct FormatCase {
  const char *file;
  const char *polygons;  // as --info prints them
  const char *clumps;
};

TEST(Program, ConvertsEveryClaimedFormat) {
  const FormatCase cases[] = {
      {"pyramid.obj", "5 polygons", "1 clumps"},     {"pyramid.stl", "6 polygons", "1 clumps"},
      {"pyramid-bin.stl", "6 polygons", "1 clumps"}, {"pyramid.ply", "5 polygons", "1 clumps"},
      {"pyramid-bin.ply", "5 polygons", "1 clumps"}, {"pyramid.off", "5 polygons", "1 clumps"},
      {"pyramid.gltf", "6 polygons", "1 clumps"},    {"pyramid.glb", "6 polygons", "1 clumps"},
      {"pyramid.3ds", "6 polygons", "1 clumps"},     {"pyramid.dae", "10 polygons", "2 clumps"},
  };
  ScratchDir dir;
  for (const FormatCase &c : cases) {
    std::string out = dir.File(std::string(c.file) + ".vxs");
    RunResult r = RunConvert({"--views", "standard", FixturePath(c.file), out});
    EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
    EXPECT_NE(r.out.find("8 saved views"), std::string::npos) << c.file << ": " << r.out;
    EXPECT_EQ(r.err, "") << c.file;
    RunResult info = RunConvert({"--info", out});
    EXPECT_EQ(info.exitCode, 0) << c.file << ":\n" << info.out;
    EXPECT_NE(info.out.find(c.polygons), std::string::npos) << c.file << ":\n" << info.out;
    EXPECT_NE(info.out.find(c.clumps), std::string::npos) << c.file << ":\n" << info.out;
    EXPECT_NE(info.out.find("result: sound"), std::string::npos) << c.file;
  }
}

TEST(Program, HelpAndBadCommandLines) {
  RunResult help = RunConvert({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: vxs-convert"), std::string::npos);
  struct Bad {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{}, "an input and an output file are needed"},
      {{"--views", "some", "a.obj", "b.vxs"}, "--views takes standard"},
      {{"--nonsense"}, "unknown option --nonsense"},
  };
  for (const Bad &c : cases) {
    RunResult r = RunConvert(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

TEST(Program, FailuresLeaveAnExistingOutputAsItWas) {
  ScratchDir dir;
  std::string out = dir.File("keep.vxs");
  WriteWholeFile(out, "previous contents");
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{dir.File("absent.obj"), out}, "No such file or directory"},
      {{FixturePath("truncated-bin.stl"), out}, "cannot read"},
      {{FixturePath("bad-header.ply"), out}, "cannot read"},
      {{FixturePath("broken.gltf"), out}, "cannot read"},
      {{FixturePath("truncated.3ds"), out}, "cannot read"},
      {{FixturePath("bad-index.obj"), out}, "vertex index out of range"},
      {{"--level", "washer=3", FixturePath("pyramid.obj"), out}, "no mesh, node or material is named \"washer\""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"--no-progress"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunConvert(args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadWholeFile(out), "previous contents") << c.message;
  }
  // and a successful run does replace it
  RunResult ok = RunConvert({FixturePath("pyramid.obj"), out});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_NE(ReadWholeFile(out), "previous contents");
}

TEST(Program, InfoOnADamagedFileFails) {
  ScratchDir dir;
  std::string out = dir.File("p.vxs");
  ASSERT_EQ(RunConvert({FixturePath("pyramid.obj"), out}).exitCode, 0);
  std::string bytes = ReadWholeFile(out);
  WriteWholeFile(out, bytes.substr(0, bytes.size() - 10));
  RunResult r = RunConvert({"--info", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("result: damaged: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("do not form a whole chunk"), std::string::npos) << r.out;
}

TEST(Program, ProgressOnlyWhenAskedOrOnATerminal) {
  ScratchDir dir;
  RunResult quiet = RunConvert({FixturePath("pyramid-bin.stl"), dir.File("a.vxs")});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");  // stderr is a file here, not a terminal
  RunResult loud = RunConvert({"--progress", FixturePath("pyramid-bin.stl"), dir.File("b.vxs")});
  EXPECT_EQ(loud.exitCode, 0);
  EXPECT_NE(loud.err.find("reading"), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("%"), std::string::npos) << loud.err;
  EXPECT_EQ(ReadWholeFile(dir.File("a.vxs")), ReadWholeFile(dir.File("b.vxs")));
}

TEST(Program, TheSampleScenesAreSoundAndMatchTheirScripts) {
  struct Sample {
    const char *file;
    std::vector<const char *> parts;
  } samples[] = {
      {"bracket.vxs",
       {"4 clumps", "levels: 1 (", " 2 (", " 3 (", " 4 (", "saved view 0: \"Top\"", "saved view 7: \"Right Isometric\"",
        "saved view 9: \"Section view\"", "result: sound"}},
      {"robot-arm.vxs", {"8 clumps (2 at the top level)", "clump tags, depth first: 1 2 3 4 5 6 7 8", "result: sound"}},
  };
  for (const Sample &s : samples) {
    RunResult r = RunConvert({"--info", ExamplesPath(s.file)});
    EXPECT_EQ(r.exitCode, 0) << s.file << "\n" << r.out;
    for (const char *p : s.parts) EXPECT_NE(r.out.find(p), std::string::npos) << s.file << ": " << p << "\n" << r.out;
  }
  // the script's poses name the arm's clumps: scene tag 1, parts 2 to 7
  std::string script = ReadWholeFile(ExamplesPath("robot-arm.vxa"));
  EXPECT_EQ(script.rfind("VX-ANI-V0\n", 0), 0u);
  for (const char *pose : {"Clump 1 2\n", "Clump 1 3\n", "Clump 1 4\n", "Clump 1 5\n", "Clump 1 6\n", "Clump 1 7\n"})
    EXPECT_NE(script.find(pose), std::string::npos) << pose;
}

}  // namespace
