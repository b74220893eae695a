// Test helpers for the converter.
#include "test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/render3d/render3d.h"

extern char** environ;

namespace {
std::string SourceDir() {
  // The environment variable wins over the path built in at compile time, so the tests can run
  // against a source tree that has moved.
  const char* top = std::getenv("VX_SOURCE_DIR");
  return top ? top : VX_SOURCE_DIR;
}
}  // namespace

std::string FixturePath(const std::string& name) {
  return SourceDir() + "/tests/tools/vxs-convert/data/" + name;
}
std::string ExamplesPath(const std::string& name) { return SourceDir() + "/examples/" + name; }

ScratchDir::ScratchDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/vxs-convert-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the zero has to
  // be added because the copy above leaves it out.
  buf.push_back(0);
  char* made = mkdtemp(buf.data());
  // An empty path marks failure, and the destructor then removes nothing.
  path = made ? made : "";
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, as a destructor must not.
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, with no error raised.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), (std::streamsize)data.size());
}

RunResult RunConvert(const std::vector<std::string>& args) { return RunProgram(VXS_CONVERT_PROGRAM, args); }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  RunResult r;
  ScratchDir dir;
  // The output goes to files and not pipes, so a child that prints a lot cannot block while the
  // parent waits for it. The files vanish with dir on return, after they have been read.
  std::string outPath = dir.File("stdout"), errPath = dir.File("stderr");
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into all, so they are taken only once it has its final size.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // No child was started, so the result keeps its initial values.
  if (rc != 0) return r;
  int status = 0;
  // A child ended by a signal has no exit status, and exitCode stays as it was initialised.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = ReadWholeFile(outPath);
  r.err = ReadWholeFile(errPath);
  return r;
}

bool ListChunks(const std::string& path, std::vector<ChunkRecord>* chunks) {
  // Cleared first, so a failed call leaves an empty list and not the previous one.
  chunks->clear();
  if (!r3d::LibraryOpen("MSWindows")) return false;
  r3d::Stream* s = r3d::StreamOpenRead(path.c_str());
  if (!s) {
    r3d::LibraryClose();
    return false;
  }
  uint32_t type = 0;
  while (r3d::StreamReadChunkHeader(s, &type)) {
    ChunkRecord c{type, r3d::StreamChunkLength(s), ""};
    // Only texts of 1 to 4096 bytes are read, which bounds the buffer whatever length the file
    // states. Other chunks are listed with an empty text.
    if (type == r3d::CHUNK_STNG && c.length > 0 && c.length <= 4096) {
      std::string buf(c.length, '\0');
      // Going through c_str ends the text at its first zero, so the terminator is not part of it.
      if (r3d::StreamReadBytes(s, buf.data(), c.length)) c.text = buf.c_str();
    } else {
      r3d::StreamSkipChunk(s);
    }
    chunks->push_back(c);
  }
  r3d::StreamClose(s);
  r3d::LibraryClose();
  return true;
}
