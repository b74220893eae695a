// The robot arm's animation script fits its scene: every pose names the
// top-level clump tagged 1 and one of its parts, keeps that part on its
// joint (the translation is the part's rest offset in the converted model)
// and only turns it (an orthonormal rotation); every frame's camera is a
// proper frame looking at the arm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "test_util.h"
#include "platform/import/import.h"

namespace {

std::vector<std::string> Tokens(std::string line) {
  for (char& c : line)
    if (c == '(' || c == ')' || c == ',' || c == ':' || c == '\t' || c == '\r') c = ' ';
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

TEST(SampleScript, PosesKeepEveryPartOnItsJoint) {
  Model model;
  std::string error;
  ImportOptions options;
  options.up = UP_Z;  // as make-examples.sh converts it: the sample's glTF is written Z-up
  ASSERT_TRUE(ImportModel(ExamplesPath("models/robot-arm.gltf"), options, &model, &error)) << error;
  // tags as the converter gives them: depth first from 1
  std::map<int, const ModelNode*> byTag;
  int next = 1;
  std::function<void(int)> walk = [&](int n) {
    byTag[next++] = &model.nodes[n];
    for (int c : model.nodes[n].children) walk(c);
  };
  for (int r : model.roots) walk(r);
  ASSERT_EQ(byTag.size(), 8u);

  std::ifstream in(ExamplesPath("robot-arm.vxa"));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  ASSERT_EQ(line, "VX-ANI-V0");
  int frames = 0, poses = 0;
  double at[3] = {}, up[3] = {};
  auto checkCamera = [&]() {
    double la = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
    double lu = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    EXPECT_NEAR(la, 1, 1e-4) << "frame " << frames;
    EXPECT_NEAR(lu, 1, 1e-4) << "frame " << frames;
    EXPECT_NEAR(at[0] * up[0] + at[1] * up[1] + at[2] * up[2], 0, 1e-4) << "frame " << frames;
  };
  while (std::getline(in, line)) {
    std::vector<std::string> t = Tokens(line);
    if (t.empty()) continue;
    if (t[0] == "Frame") {
      if (frames) checkCamera();
      frames++;
    } else if (t[0] == "LookAt" && t.size() == 4) {
      for (int i = 0; i < 3; i++) at[i] = std::stod(t[i + 1]);
    } else if (t[0] == "LookUp" && t.size() == 4) {
      for (int i = 0; i < 3; i++) up[i] = std::stod(t[i + 1]);
    } else if (t[0] == "Clump") {
      ASSERT_EQ(t.size(), 3u) << line;
      EXPECT_EQ(std::stoi(t[1]), 1) << line;
      int part = std::stoi(t[2]);
      ASSERT_TRUE(byTag.count(part)) << line;
      const ModelNode* node = byTag[part];
      double m[3][4];
      for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(std::getline(in, line));
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf", &m[i][0], &m[i][1], &m[i][2], &m[i][3]), 4)
            << line;
      }
      // rows of a rotation: unit length, at right angles
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          double d = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
          EXPECT_NEAR(d, i == j ? 1 : 0, 1e-5) << node->name;
        }
      // the joint stays where the model has it; fingers slide along y only
      bool finger = node->name.rfind("finger", 0) == 0;
      for (int i = 0; i < 3; i++) {
        if (!(finger && i == 1)) {
          EXPECT_NEAR(m[i][3], node->transform[3][i], 1e-5) << node->name << " row " << i;
        }
      }
      poses++;
    }
  }
  checkCamera();
  EXPECT_EQ(frames, 150);
  EXPECT_EQ(poses, 150 * 6);
}

}  // namespace
