// netcask-get end to end against a loopback HTTP server: the first run
// downloads the document and records it in the cache; a second run with
// --if-newer reports it unchanged and stops after the headers. Failures are
// named, sizes past 2 GiB are right, --max-size stops a growing download,
// and an index that could not be saved is reported.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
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
  int Run(const std::string& args, std::string* output, bool quiet = true) {
    return RunIn(dir_ + "/web/", args, output, quiet);
  }
  int RunIn(const std::string& webDir, const std::string& args, std::string* output, bool quiet = true) {
    std::string outFile = dir_ + "/out.txt";
    std::string cmd = "KX_WEBFILES_DIR=" + webDir + " " NETCASK_GET " " + (quiet ? "-q " : "") + args + " >" +
                      outFile + " 2>&1";
    int status = std::system(cmd.c_str());
    *output = Slurp(outFile);
    return WEXITSTATUS(status);
  }
  std::string Url(const char* path = "/doc.bin") {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Names in the web files directory that end in suffix.
  std::vector<std::string> WebFiles(const std::string& suffix = "") {
    std::vector<std::string> names;
    DIR* d = opendir((dir_ + "/web").c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n.size() >= suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    }
    if (d) closedir(d);
    return names;
  }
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
  EXPECT_NE(out.find("failed: 404 Not Found"), std::string::npos) << out;
  EXPECT_EQ(out.find("32768"), std::string::npos) << out;
  // Nothing listens on port 1 of the loopback address.
  EXPECT_EQ(Run("http://127.0.0.1:1/x.bin", &out), 1);
  EXPECT_NE(out.find("failed: connection refused"), std::string::npos) << out;
  EXPECT_EQ(out.find("-50"), std::string::npos) << out;
  EXPECT_EQ(Run("--bogus", &out), 2);
  EXPECT_EQ(Run("--max-size 0 " + Url(), &out), 2);
}

TEST_F(NetcaskGet, HeadShowsSizeAndTimeAndFetchesNoBody) {
  std::string out;
  ASSERT_EQ(Run("--head " + Url(), &out), 0) << out;
  std::vector<long> sent = BodyBytesSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], 0);
  EXPECT_NE(out.find("Tue, 15 Nov 1994 08:12:31 GMT"), std::string::npos) << out;
  EXPECT_NE(out.find("20.0 MiB (20971520 bytes)"), std::string::npos) << out;
}

TEST_F(NetcaskGet, ProgressBeforeTheTotalIsKnownSaysSo) {
  std::string out;
  ASSERT_EQ(Run(Url(), &out, false), 0) << out;
  EXPECT_EQ(out.find(" 0 of 0 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("total size not known yet"), std::string::npos) << out;
  EXPECT_NE(out.find("of 20971520 bytes"), std::string::npos) << out;
}

// A malformed URL starts no request and leaves no temporary file, however
// often it is tried.
TEST_F(NetcaskGet, MalformedUrlLeavesNoTemporaryFile) {
  std::string out;
  for (int i = 0; i < 3; i++) EXPECT_EQ(Run("notaurl", &out), 1) << out;
  EXPECT_EQ(WebFiles(".tmp"), std::vector<std::string>{});
}

// A document dated past 2038 is fetched and its file exists when the cache
// records it.
TEST_F(NetcaskGet, DocumentDatedPast2038IsFetchedAndRecorded) {
  std::string out;
  ASSERT_EQ(Run(Url("/future.bin"), &out), 0) << out;
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/web/future.bin").c_str(), &st), 0) << out;
  EXPECT_EQ(st.st_size, 1000);
  EXPECT_NE(Slurp(dir_ + "/web/webfiles.idx").find(Url("/future.bin") + "\t"), std::string::npos);
}

// --max-size stops a download that grows past it, whether the size is
// announced or not, and keeps nothing of it.
TEST_F(NetcaskGet, MaxSizeStopsADownloadThatGrowsPastIt) {
  for (const char* path : {"/endless", "/doc.bin"}) {
    std::string out;
    EXPECT_EQ(Run("--max-size 1000000 " + Url(path), &out), 1) << path << ": " << out;
    EXPECT_NE(out.find("larger than --max-size 1000000 bytes"), std::string::npos) << path << ": " << out;
    std::string name = std::string(path).substr(1);
    EXPECT_FALSE(std::ifstream(dir_ + "/web/" + name).good()) << path << ": nothing kept";
    EXPECT_EQ(Slurp(dir_ + "/web/webfiles.idx").find(Url(path)), std::string::npos) << path;
  }
  // The endless body was cut off long before its gigabyte.
  for (int i = 0; i < 200 && BodyBytesSent().size() < 2; i++) usleep(10000);
  std::vector<long> sent = BodyBytesSent();
  ASSERT_GE(sent.size(), 1u);
  EXPECT_LT(sent[0], 200L << 20);
}

// A document past 2 GiB (a sparse file read through a file URL): its size
// is right, and it is kept unrecorded as the cache cannot hold it.
TEST_F(NetcaskGet, DocumentPast2GiBIsSizedRightAndKeptUnrecorded) {
  std::string source = dir_ + "/big.bin";
  const off_t size = (off_t(1) << 31) + 4096;
  int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  ASSERT_EQ(pwrite(fd, "end", 3, size - 3), 3);
  close(fd);
  std::string out;
  ASSERT_EQ(Run("file://" + source, &out), 0) << out;
  std::string local = dir_ + "/web/big.bin";
  struct stat st;
  ASSERT_EQ(stat(local.c_str(), &st), 0) << out;
  EXPECT_EQ(st.st_size, size);
  std::remove(local.c_str());
  EXPECT_NE(out.find("2.0 GiB"), std::string::npos) << out;
  EXPECT_EQ(out.find(" -2"), std::string::npos) << "no negative size: " << out;
  EXPECT_NE(out.find("not recorded in the cache"), std::string::npos) << out;
  EXPECT_EQ(Slurp(dir_ + "/web/webfiles.idx").find("big.bin"), std::string::npos);
}

// The index cannot be saved at unload: netcask-get reads it back, says the
// download is missing from it and exits non-zero. Once with a name the save
// cannot replace, once with a full file system (root only).
TEST_F(NetcaskGet, IndexThatCouldNotBeSavedIsReported) {
  std::string out;
  ASSERT_EQ(mkdir((dir_ + "/web").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/web/webfiles.idx").c_str(), 0700), 0);
  EXPECT_EQ(Run(Url("/bytes/5000"), &out), 1) << out;
  EXPECT_NE(out.find("not in the cache index"), std::string::npos) << out;
  EXPECT_TRUE(std::ifstream(dir_ + "/web/5000").good()) << "the download itself is kept";

  std::string small = dir_ + "/small";
  ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
  if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root and mount rights";
  // The document fills the file system to the last page: the index does not fit.
  int rc = RunIn(small + "/", Url("/bytes/65536"), &out);
  struct stat st;
  bool stored = stat((small + "/65536").c_str(), &st) == 0 && st.st_size == 65536;
  umount(small.c_str());
  ASSERT_TRUE(stored) << out;
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("not in the cache index"), std::string::npos) << out;
}

}  // namespace
