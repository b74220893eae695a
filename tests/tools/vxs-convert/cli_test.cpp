// The vxs-convert program as a user runs it: every claimed format converts
// to a file that --info finds sound; bad command lines, unreadable and
// damaged inputs fail with a message and leave an existing output as it
// was; progress shows only when asked for (or on a terminal).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"
#include "vx_version.h"

// Runs the built converter as a child process and judges it by its exit status, its two output
// streams and the files it leaves. The statuses asserted are 0 for success, 1 for an input that
// cannot be converted or a file found damaged, and 2 for a command line that cannot be used. Tests
// that write files each make their own ScratchDir, so none relies on another's output. Many
// outputs are checked by passing them back to --info. The terminal test spawns the program itself,
// because it needs a pseudo-terminal as stderr.
extern char** environ;

namespace {

struct FormatCase {
  const char* file;
  const char* polygons;  // as --info prints them
  const char* clumps;
};

TEST(Program, ConvertsEveryClaimedFormat) {
  // The pyramid has four sides and a base: 4 + 1 = 5 polygons where the base stays one quad, 4 + 2
  // = 6 where the format holds it as two triangles. The COLLADA file places its one mesh at a
  // parent and a child node, so it gives two clumps and 2 x 5 = 10 polygons.
  const FormatCase cases[] = {
      {"pyramid.obj", "5 polygons", "1 clumps"},     {"pyramid.stl", "6 polygons", "1 clumps"},
      {"pyramid-bin.stl", "6 polygons", "1 clumps"}, {"pyramid.ply", "5 polygons", "1 clumps"},
      {"pyramid-bin.ply", "5 polygons", "1 clumps"}, {"pyramid.off", "5 polygons", "1 clumps"},
      {"pyramid.gltf", "6 polygons", "1 clumps"},    {"pyramid.glb", "6 polygons", "1 clumps"},
      {"pyramid.3ds", "6 polygons", "1 clumps"},     {"pyramid.dae", "10 polygons", "2 clumps"},
  };
  ScratchDir dir;
  for (const FormatCase& c : cases) {
    // The source extension stays in the name, giving pyramid.stl.vxs beside pyramid.obj.vxs, so
    // the cases sharing this directory do not overwrite each other.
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

TEST(Program, VerboseListsTheClumpsWithTheirTags) {
  ScratchDir dir;
  RunResult r = RunConvert({"--verbose", ExamplesPath("models/robot-arm.gltf"), dir.File("arm.vxs")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Entries ending in a newline pin the polygon count as well; those ending in a comma leave the
  // count open and pin only the tag, the parent's tag and the name.
  for (const char* line :
       {"clump 1 at the top level: base, 124 polygons\n", "clump 2 in 1: turret, 116 polygons\n",
        "clump 3 in 2: upper_arm,", "clump 5 in 4: wrist,", "clump 6 in 5: finger_left, 12 polygons\n",
        "clump 7 in 5: finger_right,", "clump 8 at the top level: floor, 12 polygons\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(Program, HelpAndBadCommandLines) {
  RunResult help = RunConvert({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: vxs-convert"), std::string::npos);
  // message is the text between the program's name and the hint at --help; the loop rebuilds the
  // full line from it, so any extra output on stderr fails the case.
  struct Bad {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "an input and an output file are needed"},
      {{"--views", "some", "a.obj", "b.vxs"}, "--views takes standard, not \"some\""},
      {{"--nonsense"}, "unknown option --nonsense"},
  };
  for (const Bad& c : cases) {
    RunResult r = RunConvert(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // One line naming the problem and pointing at --help, not the usage text.
    EXPECT_EQ(r.err, "vxs-convert: " + std::string(c.message) + " (try --help)\n");
  }
}

TEST(Program, VersionAndAnOutputNameWithoutVxsSuffix) {
  RunResult version = RunConvert({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("vxs-convert ") + VX_VERSION + "\n");
  ScratchDir dir;
  struct Case {
    const char* name;
    // The suffix is matched without regard to case, so out.VXS passes, and it needs its dot, so a
    // file named just vxs is warned about.
    bool warned;
  } cases[] = {{"out.png", true}, {"out", true}, {"vxs", true}, {"out.VXS", false}, {"out.vxs", false}};
  for (const Case& c : cases) {
    RunResult r = RunConvert({"--no-progress", FixturePath("pyramid.obj"), dir.File(c.name)});
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    // Comparing the search result with the flag catches both a missing warning and one given for a
    // good name.
    EXPECT_EQ(r.err.find("warning: the output name " + dir.File(c.name) + " does not end in .vxs") !=
                  std::string::npos,
              c.warned)
        << c.name << ": " << r.err;
    if (!c.warned) {
      EXPECT_EQ(r.err, "") << c.name;
    }
    EXPECT_EQ(RunConvert({"--info", dir.File(c.name)}).exitCode, 0)
        << c.name;  // the scene is written all the same
  }
}

TEST(Program, FailuresLeaveAnExistingOutputAsItWas) {
  ScratchDir dir;
  std::string out = dir.File("keep.vxs");
  WriteWholeFile(out, "previous contents");
  // The last case is a well-formed command line whose --level name matches nothing in the model,
  // so it ends with status 1 like an unreadable input, not with 2.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{dir.File("absent.obj"), out}, "No such file or directory"},
      {{FixturePath("truncated-bin.stl"), out}, "cannot read"},
      {{FixturePath("bad-header.ply"), out}, "cannot read"},
      {{FixturePath("broken.gltf"), out}, "cannot read"},
      {{FixturePath("truncated.3ds"), out}, "cannot read"},
      {{FixturePath("bad-index.obj"), out}, "vertex index out of range"},
      {{FixturePath("overflow.obj"), out}, "not a finite number"},
      {{"--level", "washer=3", FixturePath("pyramid.obj"), out},
       "no mesh, node or material is named \"washer\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-progress"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunConvert(args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The file is written once before the loop, so damage done by one case also fails the cases
    // after it; the first failure reported names the culprit.
    EXPECT_EQ(ReadWholeFile(out), "previous contents") << c.message;
  }
  // and a successful run does replace it
  RunResult ok = RunConvert({FixturePath("pyramid.obj"), out});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_NE(ReadWholeFile(out), "previous contents");
}

// Files that crash, hang or exhaust memory inside assimp 5.2.5 (from
// Debian's assimp-testmodels; the PLY ones made from its cube files) cost
// vxs-convert a message naming the file and the reason, never the program.
TEST(Program, ImporterCrashHangAndRunawayMemoryAreReported) {
  const std::string models = "/usr/share/assimp/models";
  if (ReadWholeFile(models + "/PLY/cube.ply").empty())
    GTEST_SKIP() << "Debian's assimp-testmodels is not installed (scripts/install-deps.sh installs it)";
  ScratchDir dir;
  std::string binary = ReadWholeFile(models + "/PLY/cube_binary.ply");
  // Erasing the character after the first e turns end_header into ed_header, so the header loses
  // its end marker while the binary data still follows.
  binary.erase(binary.find("end_header") + 1, 1);
  WriteWholeFile(dir.File("crash.ply"), binary);
  WriteWholeFile(dir.File("hang.ply"), ReadWholeFile(models + "/PLY/cube.ply").substr(0, 124));
  // The crash is a stray read past the reader's data: SIGSEGV, or SIGBUS in
  // about one run in five, as the address-space layout of the run falls.
  struct Case {
    std::vector<std::string> args;
    std::string file;
    const char* reason;
    // Cases that leave this out get null, and the check below then accepts the first reason alone.
    const char* otherReason = nullptr;  // the one other reason that may come instead
  } cases[] = {
      {{},
       dir.File("crash.ply"),
       "the importer crashed (signal 11, Segmentation fault)",
       "the importer crashed (signal 7, Bus error)"},
      {{"--import-timeout", "1.5"}, dir.File("hang.ply"), "made no progress for 1.5 seconds"},
      {{"--max-memory", "300"},
       models + "/invalid/OutOfMemory.off",
       "needed more than its memory limit of 300 MB"},
  };
  for (const Case& c : cases) {
    // The case's options come first and the input and output paths are appended, so one loop
    // serves cases with and without a limit.
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--no-progress", c.file, dir.File("out.vxs")});
    RunResult r = RunConvert(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("vxs-convert: cannot read " + c.file + ": "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.find(c.reason) != std::string::npos ||
                (c.otherReason && r.err.find(c.otherReason) != std::string::npos))
        << r.err;
  }
}

TEST(Program, InfoOnADamagedFileFails) {
  ScratchDir dir;
  std::string out = dir.File("p.vxs");
  ASSERT_EQ(RunConvert({FixturePath("pyramid.obj"), out}).exitCode, 0);
  std::string bytes = ReadWholeFile(out);
  // Cutting 10 bytes off the end leaves the last chunk shorter than its header claims.
  WriteWholeFile(out, bytes.substr(0, bytes.size() - 10));
  RunResult r = RunConvert({"--info", out});
  EXPECT_EQ(r.exitCode, 1);
  // The verdict of --info is part of its report and so goes to stdout, unlike conversion errors,
  // which go to stderr.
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
  // Progress must not affect the result, and two runs on one input must give the same bytes
  // whatever the output is called.
  EXPECT_EQ(ReadWholeFile(dir.File("a.vxs")), ReadWholeFile(dir.File("b.vxs")));
}

// A binary STL of n triangles in a strip, large enough to count as a large input.
void WriteStripStl(const std::string& path, int n) {
  // A binary STL starts with an 80-byte header, then a 4-byte triangle count. Blanks keep the
  // header from starting with "solid", the word that opens a text STL.
  std::string b(80, ' ');
  b.append((const char*)&n, 4);
  for (int i = 0; i < n; i++) {
    // The normal comes first, then three corners: for i = 2 they are (2,0,0), (3,0,0) and (2,1,0).
    // With the 2-byte attribute field each triangle takes 48 + 2 = 50 bytes, so 90000 of them make
    // 4,500,084 bytes with the header and count.
    float t[12] = {0, 0, 1, (float)i, 0, 0, (float)i + 1, 0, 0, (float)i, 1, 0};
    b.append((const char*)t, sizeof t);
    b.append(2, '\0');
  }
  WriteWholeFile(path, b);
}

TEST(Program, ALargeInputShowsProgressOnATerminalOnly) {
  ScratchDir dir;
  std::string input = dir.File("strip.stl");
  WriteStripStl(input, 90000);  // 4.5 MB
  // stderr on a pseudo-terminal
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string program = VXS_CONVERT_PROGRAM, output = dir.File("strip.vxs"), log = dir.File("stdout");
  // argv needs writable char pointers and a closing null; they point into the strings above, which
  // must stay alive and unchanged until the spawn.
  std::vector<char*> argv = {program.data(), input.data(), output.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stderr goes to the terminal; stdout goes to a file, so the report can be checked apart
  // from the progress text.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the slave end, or the read loop would never finish: the
  // master reports the end only once every slave descriptor is closed.
  close(slave);
  std::string seen;
  char buf[512];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, (size_t)n);
  close(master);
  int status = 0;
  // Waiting comes after the output is drained; a child blocked on a full terminal buffer would
  // otherwise never exit.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("reading"), std::string::npos) << seen;
  EXPECT_NE(seen.find("%"), std::string::npos) << seen;
  EXPECT_NE(ReadWholeFile(log).find("90000 polygons"), std::string::npos) << ReadWholeFile(log);
  // the same input with stderr in a file stays quiet
  RunResult quiet = RunConvert({input, dir.File("again.vxs")});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(Program, TheSampleScenesAreRemadeExactlyFromTheirSources) {
  ScratchDir dir;
  // The script inherits these variables, which point it at the program under test and at the
  // scratch directory. They are unset before the first assertion, so a failure cannot leave them
  // set for later tests.
  setenv("VXS_CONVERT", VXS_CONVERT_PROGRAM, 1);
  setenv("VXS_EXAMPLES_OUT", dir.path.c_str(), 1);
  RunResult r = RunProgram("/bin/bash", {ExamplesPath("make-examples.sh")});
  unsetenv("VXS_CONVERT");
  unsetenv("VXS_EXAMPLES_OUT");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* f : {"bracket.vxs", "robot-arm.vxs", "robot-arm.vxa", "models/bracket.obj",
                        "models/bracket.mtl", "models/robot-arm.gltf"}) {
    std::string made = ReadWholeFile(dir.File(f));
    // Without this check, two files that both read as empty would count as equal.
    EXPECT_FALSE(made.empty()) << f;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' whole contents.
    EXPECT_TRUE(made == ReadWholeFile(ExamplesPath(f))) << f << " differs from the committed file";
  }
}

TEST(Program, TheSampleScenesAreSoundAndMatchTheirScripts) {
  struct Sample {
    const char* file;
    std::vector<const char*> parts;
  } samples[] = {
      {"bracket.vxs",
       {"4 clumps", "levels: 1 (", " 2 (", " 3 (", " 4 (", "saved view 0: \"Top\"",
        "saved view 7: \"Right Isometric\"", "saved view 9: \"Profile\"", "result: sound"}},
      {"robot-arm.vxs",
       {"8 clumps (2 at the top level)", "clump tags, depth first: 1 2 3 4 5 6 7 8", "result: sound"}},
  };
  for (const Sample& s : samples) {
    RunResult r = RunConvert({"--info", ExamplesPath(s.file)});
    EXPECT_EQ(r.exitCode, 0) << s.file << "\n" << r.out;
    for (const char* p : s.parts)
      EXPECT_NE(r.out.find(p), std::string::npos) << s.file << ": " << p << "\n" << r.out;
  }
  // the script's poses name the arm's clumps: scene tag 1, parts 2 to 7
  std::string script = ReadWholeFile(ExamplesPath("robot-arm.vxa"));
  // rfind with position 0 can match only at the start, so this tests that the script begins with
  // its header line.
  EXPECT_EQ(script.rfind("VX-ANI-V0\n", 0), 0u);
  // The newline closes each tag, so "Clump 1 2" cannot match a longer number such as 25. Tags 1
  // and 8, the base and the floor, are not looked for.
  for (const char* pose :
       {"Clump 1 2\n", "Clump 1 3\n", "Clump 1 4\n", "Clump 1 5\n", "Clump 1 6\n", "Clump 1 7\n"})
    EXPECT_NE(script.find(pose), std::string::npos) << pose;
}

}  // namespace
