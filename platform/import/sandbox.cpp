// The caller's side of the import worker. The worker is started with
// posix_spawn (safe from a program with threads), its answers arrive on
// fd 3 of the child; stdin and stdout go to /dev/null, since readers print
// there. While it runs, the caller polls the pipe, restarts the stall clock
// on every progress report or model bytes, and checks the child's resident
// memory as well, because the worker's own address-space limit cannot be set
// in sanitizer builds.
#include "platform/import/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/import/model_wire.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

uint64_t ResidentBytes(pid_t pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/statm", int(pid));
  FILE* f = std::fopen(name, "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

std::string FormatSeconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

const char* UpName(UpAxis up) { return up == UP_Z ? "z" : up == UP_Y ? "y" : "file"; }

struct Answer {
  bool model = false, error = false, memory = false;
  std::string body;  // the model or the error text
};

// Takes every complete message off the front of buffer. Gives true when a
// progress report was among them.
bool TakeMessages(std::string* buffer, const ImportOptions& options, Answer* answer) {
  bool progressed = false;
  size_t at = 0;
  while (buffer->size() - at >= WIRE_HEADER_SIZE) {
    uint64_t length;
    std::memcpy(&length, buffer->data() + at + 1, 8);
    if (length > buffer->size() - at - WIRE_HEADER_SIZE) break;
    char type = (*buffer)[at];
    const char* body = buffer->data() + at + WIRE_HEADER_SIZE;
    if (type == WIRE_PROGRESS && length == sizeof(double)) {
      double fraction;
      std::memcpy(&fraction, body, sizeof fraction);
      if (options.progress) options.progress(options.progressContext, fraction);
      progressed = true;
    } else if (type == WIRE_MODEL) {
      answer->model = true;
      if (at == 0 && length == buffer->size() - WIRE_HEADER_SIZE) {
        // the model alone in the buffer (the usual case): take it without a copy
        buffer->erase(0, WIRE_HEADER_SIZE);
        answer->body.swap(*buffer);
        buffer->clear();
        return progressed;
      }
      answer->body.assign(body, length);
    } else if (type == WIRE_ERROR) {
      answer->error = true;
      answer->body.assign(body, length);
    } else if (type == WIRE_MEMORY) {
      answer->memory = true;
    }
    at += WIRE_HEADER_SIZE + length;
  }
  buffer->erase(0, at);
  return progressed;
}

// The caller's environment with the worker's malloc settings in place of
// any the caller had. A fresh process pays a page fault per 4 KB it
// touches, a third of a large import's time: transparent huge pages for
// the heap, a generous top pad, and no trimming or mmap for large blocks
// (freed arrays are reused instead of handed back and faulted in again).
std::vector<std::string> WorkerEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; e++)
    if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) env.push_back(*e);
  env.push_back(
      "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:"
      "glibc.malloc.trim_threshold=4294967296:glibc.malloc.mmap_threshold=33554432");
  return env;
}

}  // namespace

bool RunImportWorker(const std::string& worker, const std::string& path, const ImportOptions& options,
                     const SandboxLimits& limits, Model* model, std::string* error) {
  *model = Model();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "cannot read " + path + ": no pipe for the importer: " + std::strerror(errno);
    return false;
  }
  // A pipe of 1 MB (the most an unprivileged process may ask for by
  // default) instead of 64 KB: a model of many megabytes then crosses in a
  // few turns of the two processes, not hundreds, each of which waits for
  // the scheduler on a busy machine. Refused, the pipe keeps its size.
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  std::string memory = std::to_string(limits.memoryBytes);
  std::string deflection = std::to_string(options.deflection);
  std::vector<std::string> args = {
      worker, "--up", UpName(options.up), "--deflection", deflection, "--memory", memory, "--", path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::vector<std::string> env = WorkerEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    *error = "cannot read " + path + ": cannot start the importer " + worker + ": " + std::strerror(spawned);
    return false;
  }

  std::string buffer;
  Answer answer;
  const char* stopped = nullptr;  // why the caller killed the worker
  Clock::time_point last = Clock::now();
  const size_t kChunk = 1 << 20;
  size_t used = 0;  // bytes of buffer received; the rest is room to read into
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, 20);
    if (ready < 0 && errno != EINTR) break;
    bool eof = false;
    if (ready > 0) {
      // Room for the whole of a model whose header has arrived, so that its
      // bytes are read in place, not copied as the buffer grows; never more
      // than 64 MB past what has arrived, whatever the header claims.
      size_t want = used + kChunk;
      if (used >= WIRE_HEADER_SIZE && buffer[0] == WIRE_MODEL) {
        uint64_t length;
        std::memcpy(&length, buffer.data() + 1, 8);
        if (length < limits.memoryBytes)
          want = std::max(want, std::min(size_t(length) + WIRE_HEADER_SIZE, used + (size_t(64) << 20)));
      }
      if (buffer.size() < want) buffer.resize(want);
      ssize_t n = read(fds[0], buffer.data() + used, buffer.size() - used);
      if (n > 0) {
        used += size_t(n);
        buffer.resize(used);
        // Model bytes streaming in are progress too.
        if (TakeMessages(&buffer, options, &answer) || !buffer.empty()) last = Clock::now();
        used = buffer.size();
      } else if (n == 0 || errno != EINTR) {
        eof = true;
      }
    }
    if (eof) break;
    if (ResidentBytes(pid) > limits.memoryBytes) {
      stopped = "memory";
    } else if (std::chrono::duration<double>(Clock::now() - last).count() > limits.stallSeconds) {
      stopped = "time";
    }
    if (stopped) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  const std::string prefix = "cannot read " + path + ": ";
  if (stopped && std::strcmp(stopped, "time") == 0) {
    *error = prefix + "the importer made no progress for " + FormatSeconds(limits.stallSeconds) +
             " seconds and was stopped";
    return false;
  }
  if ((stopped && std::strcmp(stopped, "memory") == 0) || answer.memory) {
    *error = prefix + "the importer needed more than its memory limit of " + Megabytes(limits.memoryBytes) +
             " and was stopped";
    return false;
  }
  if (answer.error) {
    *error = answer.body;
    return false;
  }
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    *error = prefix + "the importer crashed (signal " + std::to_string(sig) + ", " + strsignal(sig) + ")";
    return false;
  }
  if (!answer.model) {
    *error = prefix + "the importer ended without an answer (exit status " +
             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return false;
  }
  std::string reason;
  if (!WireDecodeModel(answer.body, model, &reason)) {
    *error = prefix + reason;
    return false;
  }
  return true;
}

bool ParseWorkerArguments(int argc, char** argv, std::string* path, ImportOptions* options,
                          uint64_t* memoryBytes) {
  *memoryBytes = 0;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--") {
      i++;
      break;
    }
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    char* end = nullptr;
    if (a == "--up") {
      if (v == "z")
        options->up = UP_Z;
      else if (v == "y")
        options->up = UP_Y;
      else if (v == "file")
        options->up = UP_FROM_FILE;
      else
        return false;
    } else if (a == "--deflection") {
      options->deflection = std::strtod(v.c_str(), &end);
      if (*end || !(options->deflection > 0)) return false;
    } else if (a == "--memory") {
      *memoryBytes = std::strtoull(v.c_str(), &end, 10);
      if (*end) return false;
    } else {
      return false;
    }
  }
  if (i != argc - 1) return false;
  *path = argv[i];
  return true;
}
