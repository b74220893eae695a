// netcask-get end to end against a loopback HTTP server: the first run
// downloads the document and records it in the cache; a second run with
// --if-newer reports it unchanged and stops after the headers.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class NetcaskGet : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxgetXXXXXX";
    dir_ = mkdtemp(tmpl);
    log_ = dir_ + "/server.log";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server_ = fork();
    if (server_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("python3", "python3", DOC_SERVER, log_.c_str(), (char*)nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    ASSERT_EQ(std::fscanf(f, "%d", &port_), 1) << "doc server did not start";
    std::fclose(f);
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    std::system(("rm -rf " + dir_).c_str());
  }
  // Runs netcask-get with the web files directory in the scratch folder;
  // returns its exit code and fills *output with what it printed.
  int Run(const std::string& args, std::string* output) {
    std::string outFile = dir_ + "/out.txt";
    std::string cmd = "KX_WEBFILES_DIR=" + dir_ + "/web/ " NETCASK_GET " -q " + args + " >" + outFile + " 2>&1";
    int status = std::system(cmd.c_str());
    *output = Slurp(outFile);
    return WEXITSTATUS(status);
  }
  std::string Url(const char* path = "/doc.bin") { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<long> BodyBytesSent() {
    std::vector<long> sent;
    std::istringstream in(Slurp(log_));
    std::string method, path;
    long n;
    while (in >> method >> path >> n) sent.push_back(n);
    return sent;
  }

  std::string dir_, log_;
  pid_t server_ = -1;
  int port_ = 0;
};

TEST_F(NetcaskGet, SecondRunWithIfNewerIsUnchangedAndFetchesNoBody) {
  std::string out;
  ASSERT_EQ(Run(Url(), &out), 0) << out;
  std::string local = dir_ + "/web/doc.bin";
  struct stat st;
  ASSERT_EQ(stat(local.c_str(), &st), 0) << out;
  EXPECT_EQ(st.st_size, 20 * 1024 * 1024);
  std::string index = Slurp(dir_ + "/web/webfiles.idx");
  EXPECT_NE(index.find(Url() + "\t" + local + "\t1\t"), std::string::npos) << index;
  ino_t inode = st.st_ino;

  ASSERT_EQ(Run("--if-newer " + Url(), &out), 0) << out;
  EXPECT_NE(out.find("unchanged"), std::string::npos) << out;
  ASSERT_EQ(stat(local.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 20 * 1024 * 1024);  // the cached file is untouched
  EXPECT_EQ(st.st_ino, inode);

  std::vector<long> sent = BodyBytesSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], 20L * 1024 * 1024);
  EXPECT_LT(sent[1], 10L * 1024 * 1024) << "the second run read the body";
}

TEST_F(NetcaskGet, IfNewerFetchesAgainWhenTheCachedFileIsGone) {
  std::string out;
  ASSERT_EQ(Run(Url(), &out), 0) << out;
  std::string local = dir_ + "/web/doc.bin";
  ASSERT_EQ(std::remove(local.c_str()), 0);
  // The entry is still recorded, but there is no document to keep: the
  // whole body is fetched again rather than reported unchanged.
  ASSERT_EQ(Run("--if-newer " + Url(), &out), 0) << out;
  EXPECT_EQ(out.find("unchanged"), std::string::npos) << out;
  struct stat st;
  ASSERT_EQ(stat(local.c_str(), &st), 0) << out;
  EXPECT_EQ(st.st_size, 20 * 1024 * 1024);
  std::vector<long> sent = BodyBytesSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], 20L * 1024 * 1024);
}

TEST_F(NetcaskGet, IfNewerIntoAnotherFileGoesByThatFile) {
  std::string out;
  ASSERT_EQ(Run(Url(), &out), 0) << out;
  // A file older than the document: the cached entry's time says nothing
  // about it, so it is fetched in full.
  std::string copy = dir_ + "/copy.bin";
  std::ofstream(copy) << "old";
  struct timespec times[2] = {{100, 0}, {100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  ASSERT_EQ(Run("--if-newer -o " + copy + " " + Url(), &out), 0) << out;
  EXPECT_EQ(out.find("unchanged"), std::string::npos) << out;
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 20 * 1024 * 1024);
}

TEST_F(NetcaskGet, FailuresAreExplainedAndExitNonZero) {
  std::string out;
  EXPECT_EQ(Run(Url("/missing.bin"), &out), 1);
  EXPECT_NE(out.find("failed"), std::string::npos) << out;
  // Nothing listens on port 1 of the loopback address.
  EXPECT_EQ(Run("http://127.0.0.1:1/x.bin", &out), 1);
  EXPECT_NE(out.find("could not connect"), std::string::npos) << out;
  EXPECT_EQ(Run("--bogus", &out), 2);
}

TEST_F(NetcaskGet, HeadShowsTimeAndFetchesNoBody) {
  std::string out;
  ASSERT_EQ(Run("--head " + Url(), &out), 0) << out;
  std::vector<long> sent = BodyBytesSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], 0);
  EXPECT_NE(out.find("Tue, 15 Nov 1994 08:12:31 GMT"), std::string::npos) << out;
}

}  // namespace
