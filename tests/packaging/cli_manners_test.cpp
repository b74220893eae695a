// Command-line manners of the four programs, run as built: --help prints
// the usage on standard output and exits 0; --version prints "NAME VERSION";
// a usage error prints one line on standard error that names the problem and
// says "try --help", and exits 2. vxview answers all of these without a
// display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vx_version.h"

namespace {

struct Result {
  int code = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs program with args, no display and a scratch web files directory.
Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
  char dir[] = "/tmp/vx-manners-XXXXXX";
  if (!mkdtemp(dir)) return {};
  std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("DISPLAY");
    setenv("KX_WEBFILES_DIR", (std::string(dir) + "/").c_str(), 1);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  std::system(("rm -rf " + std::string(dir)).c_str());
  return r;
}

struct Program {
  const char* name;
  const char* path;
  // Usage errors: arguments and the problem the one line must name.
  std::vector<std::pair<std::vector<std::string>, std::string>> errors;
};

std::vector<Program> Programs() {
  return {
      {"vxview", VXVIEW_PATH, {{{"--bogus"}, "unknown option '--bogus'"}}},
      {"vxrender",
       VXRENDER_PATH,
       {{{"--bogus"}, "unknown option '--bogus'"},
        {{}, "no scene file given"},
        {{"a.vxs", "-o"}, "-o needs a value"},
        {{"a.vxs", "-o", "a.png", "--size", "10x10"}, "--size wants WxH with each 16..8192, not '10x10'"}}},
      {"vxs-convert",
       VXS_CONVERT_PATH,
       {{{"--bogus"}, "unknown option --bogus"},
        {{}, "an input and an output file are needed"},
        {{"--up"}, "--up needs a value"}}},
      {"netcask-get",
       NETCASK_GET_PATH,
       {{{"--bogus"}, "unknown option '--bogus'"}, {{}, "no URL given"}, {{"--put"}, "--put needs a file"}}},
  };
}

TEST(CliManners, HelpPrintsTheUsageAndExitsZero) {
  for (const Program& p : Programs()) {
    for (const char* flag : {"--help", "-h"}) {
      Result r = RunProgram(p.path, {flag});
      EXPECT_EQ(r.code, 0) << p.name << " " << flag << ": " << r.err;
      EXPECT_EQ(r.out.rfind(std::string("usage: ") + p.name, 0), 0u) << p.name << " " << flag << ":\n"
                                                                     << r.out;
      EXPECT_NE(r.out.find("--version"), std::string::npos) << p.name;
      EXPECT_EQ(r.err, "") << p.name;
    }
  }
}

TEST(CliManners, VersionIsTheProjectVersion) {
  for (const Program& p : Programs()) {
    Result r = RunProgram(p.path, {"--version"});
    EXPECT_EQ(r.code, 0) << p.name;
    EXPECT_EQ(r.out, std::string(p.name) + " " + VX_VERSION + "\n");
    EXPECT_EQ(r.err, "") << p.name;
  }
}

TEST(CliManners, UsageErrorIsOneLineNamingTheProblem) {
  for (const Program& p : Programs()) {
    for (const auto& [args, problem] : p.errors) {
      Result r = RunProgram(p.path, args);
      EXPECT_EQ(r.code, 2) << p.name << " " << problem;
      EXPECT_EQ(r.err, std::string(p.name) + ": " + problem + " (try --help)\n");
      EXPECT_EQ(r.out, "") << p.name << " " << problem;
    }
  }
}

}  // namespace
