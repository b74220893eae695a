// The mesh reader converts a file's meshes on several threads: real
// multi-mesh files from Debian's assimp-testmodels give the same model,
// byte for byte as it crosses the pipe, on one thread and on several
// (mesh order, node placement, colours and the textured-materials warning
// included).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/import/model_wire.h"
#include "platform/import/readers.h"

namespace {

const char kModels[] = "/usr/share/assimp/models";

struct MultiMesh {
  const char* file;
  size_t meshes;  // at least this many meshes, so the threads have some to share
  bool textured;  // the file has textured materials, named in a warning
};

class OneThreadOrMany : public ::testing::TestWithParam<MultiMesh> {};

TEST_P(OneThreadOrMany, GiveTheSameModel) {
  const std::string path = std::string(kModels) + "/" + GetParam().file;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    GTEST_SKIP() << "Debian's assimp-testmodels is not installed (scripts/install-deps.sh installs it)";
  Model one, many;
  std::string error;
  AssimpRun run;
  run.threads = 1;
  ASSERT_TRUE(ReadWithAssimp(path, ImportOptions(), &one, &error, run)) << error;
  run.threads = 5;
  ASSERT_TRUE(ReadWithAssimp(path, ImportOptions(), &many, &error, run)) << error;
  ASSERT_GE(one.meshes.size(), GetParam().meshes);
  EXPECT_GT(ModelPolygonCount(one), 0u);
  EXPECT_EQ(one.warnings.empty(), !GetParam().textured);
  EXPECT_TRUE(WireEncodeModel(one) == WireEncodeModel(many));
}

INSTANTIATE_TEST_SUITE_P(AssimpTestModels, OneThreadOrMany,
                         ::testing::Values(MultiMesh{"OBJ/spider.obj", 19, true},
                                           MultiMesh{"OBJ/regr01.obj", 55, false},
                                           MultiMesh{"3DS/test1.3ds", 9, true},
                                           MultiMesh{"Collada/regr01.dae", 6, true},
                                           MultiMesh{"IFC/AC14-FZK-Haus.ifc", 200, false}),
                         [](const ::testing::TestParamInfo<MultiMesh>& info) {
                           std::string name = info.param.file;
                           for (char& c : name)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return name;
                         });

}  // namespace
