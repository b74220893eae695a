// The import worker as its callers meet it: real damaged files from
// Debian's assimp-testmodels that crash, hang or exhaust memory inside
// assimp become a message naming the file and the reason, and the caller
// goes on to import the next file. The damaged PLY files are made at run
// time from the package's own cube files (one cut short, one with a broken
// header keyword), never kept in the repository.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/import/import.h"

namespace {

const char kModels[] = "/usr/share/assimp/models";

bool HaveTestModels() {
  struct stat st;
  return stat((std::string(kModels) + "/invalid/OutOfMemory.off").c_str(), &st) == 0;
}

#define REQUIRE_TEST_MODELS() \
  if (!HaveTestModels())      \
  GTEST_SKIP() << "Debian's assimp-testmodels is not installed (scripts/install-deps.sh installs it)"

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Scratch {
  std::string dir;
  Scratch() {
    char name[] = "/tmp/vx-import-test-XXXXXX";
    dir = mkdtemp(name);
  }
  ~Scratch() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
};

// cube.ply cut after 124 bytes: assimp 5.2.5 reads on for ever.
std::string MakeHangingPly(Scratch* s) {
  return s->Write("hang-124.ply", ReadFile(std::string(kModels) + "/PLY/cube.ply").substr(0, 124));
}

// cube_binary.ply with "end_header" misspelt "ed_header": assimp 5.2.5
// reads past its buffers and dies of SIGSEGV or, about one run in five as
// the address-space layout of the run falls, SIGBUS.
std::string MakeCrashingPly(Scratch* s) {
  std::string data = ReadFile(std::string(kModels) + "/PLY/cube_binary.ply");
  size_t at = data.find("end_header");
  EXPECT_NE(at, std::string::npos);
  data.erase(at + 1, 1);
  return s->Write("crash.ply", data);
}

struct DamageCase {
  const char* name;
  std::string (*make)(Scratch*);
  uint64_t memory;  // 0: the default limit
  double stall;
  const char* reason;
  const char* otherReason = nullptr;  // the one other reason that may come instead
};

std::string OutOfMemoryOff(Scratch*) { return std::string(kModels) + "/invalid/OutOfMemory.off"; }

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, CostsAMessageAndTheCallerGoesOn) {
  REQUIRE_TEST_MODELS();
  const DamageCase& c = GetParam();
  Scratch scratch;
  std::string path = c.make(&scratch);
  ImportOptions options;
  options.memoryLimit = c.memory;
  options.stallSeconds = c.stall;
  Model model;
  std::string error;
  EXPECT_FALSE(ImportModel(path, options, &model, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_TRUE(error.find(c.reason) != std::string::npos ||
              (c.otherReason && error.find(c.otherReason) != std::string::npos))
      << error;
  EXPECT_TRUE(model.meshes.empty());
  // the same process imports the next file as if nothing had happened
  ASSERT_TRUE(ImportModel(std::string(kModels) + "/PLY/cube.ply", ImportOptions(), &model, &error)) << error;
  EXPECT_EQ(ModelPolygonCount(model), 6u);
  EXPECT_EQ(ModelVertexCount(model), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    AssimpTestModels, Damaged,
    ::testing::Values(DamageCase{"crash", MakeCrashingPly, 0, 60,
                                 "the importer crashed (signal 11, Segmentation fault)",
                                 "the importer crashed (signal 7, Bus error)"},
                      DamageCase{"hang", MakeHangingPly, 0, 2,
                                 "the importer made no progress for 2 seconds and was stopped"},
                      DamageCase{"memory", OutOfMemoryOff, 400ull << 20, 60,
                                 "the importer needed more than its memory limit of 400 MB and was stopped"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(Worker, TheModelComesBackAsTheReaderGaveIt) {
  REQUIRE_TEST_MODELS();
  const std::string path = std::string(kModels) + "/PLY/Wuson.ply";
  Model direct, piped;
  std::string error;
  ASSERT_TRUE(ImportModelInProcess(path, ImportOptions(), &direct, &error)) << error;
  int reports = 0;
  ImportOptions options;
  options.progressContext = &reports;
  options.progress = [](void* c, double f) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
    ++*static_cast<int*>(c);
  };
  ASSERT_TRUE(ImportModel(path, options, &piped, &error)) << error;
  EXPECT_GT(reports, 0);
  ASSERT_EQ(piped.meshes.size(), direct.meshes.size());
  ASSERT_EQ(piped.nodes.size(), direct.nodes.size());
  EXPECT_EQ(piped.roots, direct.roots);
  EXPECT_GT(ModelPolygonCount(piped), 3000u);
  for (size_t i = 0; i < piped.meshes.size(); i++) {
    EXPECT_EQ(piped.meshes[i].positions, direct.meshes[i].positions);
    EXPECT_EQ(piped.meshes[i].faceSizes, direct.meshes[i].faceSizes);
    EXPECT_EQ(piped.meshes[i].indices, direct.meshes[i].indices);
    EXPECT_EQ(piped.meshes[i].name, direct.meshes[i].name);
  }
}

TEST(Worker, TheReadersOwnMessageNamesTheFile) {
  REQUIRE_TEST_MODELS();
  Model model;
  std::string error;
  const std::string path = std::string(kModels) + "/invalid/empty.obj";
  EXPECT_FALSE(ImportModel(path, ImportOptions(), &model, &error));
  EXPECT_EQ(error.rfind(path, std::string::npos), error.find(path)) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(Worker, AMissingWorkerProgramIsNamed) {
  REQUIRE_TEST_MODELS();
  setenv("VX_IMPORT_WORKER", "/nonexistent/vx-import-worker", 1);
  Model model;
  std::string error;
  bool ok = ImportModel(std::string(kModels) + "/PLY/cube.ply", ImportOptions(), &model, &error);
  unsetenv("VX_IMPORT_WORKER");
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("cannot start the importer /nonexistent/vx-import-worker"), std::string::npos)
      << error;
}

TEST(MemoryLimit, LargerOfTwoGigabytesAnd64TimesTheFileCappedAtHalfTheMachine) {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  uint64_t half = uint64_t(pages) * uint64_t(size) / 2;
  auto expect = [&](uint64_t v) { return std::min(v, half); };
  EXPECT_EQ(DefaultMemoryLimit(309), expect(2ull << 30));
  EXPECT_EQ(DefaultMemoryLimit(32ull << 20), expect(2ull << 30));
  EXPECT_EQ(DefaultMemoryLimit(40ull << 20), expect(40ull << 26));
  EXPECT_EQ(DefaultMemoryLimit(1ull << 40), half);
}

TEST(Formats, KnownByExtensionWithoutRegardToCase) {
  for (const char* name : {"a.obj", "b.STL", "c.ply", "d.glb", "e.dae", "f.off", "g.step", "h.STP", "i.iges",
                           "j.igs", "k.brep", "dir.d/l.3ds"})
    EXPECT_TRUE(ImportFormatKnown(name)) << name;
  for (const char* name : {"a.vxs", "b", "c.txt", "dir.obj/file", "d.vxa"})
    EXPECT_FALSE(ImportFormatKnown(name)) << name;
  EXPECT_TRUE(ImportIsCadFile("x.Step"));
  EXPECT_FALSE(ImportIsCadFile("x.obj"));
}

}  // namespace
