// nginx from a private prefix, and the scripted fault server.
#include "tests/netcask/dlm/loopback_servers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// mkdtemp replaces the X characters in place, so the template is copied into a writable,
// null-terminated buffer. If it fails, path stays empty and the destructor removes nothing.
ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "netcask-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  path = made ? made : "";
  // mkdtemp creates the directory with mode 0700; this lets other users enter and read it as well.
  chmod(path.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path.empty()) {
    // Read-only files are removed too.
    for (auto& e : fs::recursive_directory_iterator(path, ec)) chmod(e.path().c_str(), 0755);
    // The error_code overload reports failures through ec, so a failed removal does not throw out
    // of the destructor.
    fs::remove_all(path, ec);
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Sets access and modification time alike, in whole seconds since the epoch.
void SetFileTime(const std::string& path, long seconds) {
  struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  utimes(path.c_str(), tv);
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the port is not reserved and another process may take it
// first. Returns 0 if binding fails.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

namespace {

bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Makes up to five attempts, each with a newly picked port, since that port can be taken before
// nginx binds it. An attempt succeeds once a connection is accepted; 300 polls 10 ms apart give
// nginx about 3 seconds. On failure, why receives the error log.
bool NginxServer::Start(std::string* why) {
  const std::string p = dir.path;
  fs::create_directories(p + "/www/dav");
  fs::create_directories(p + "/www/auth");
  fs::create_directories(p + "/tmp");
  WriteFile(p + "/htpasswd", "user:{PLAIN}secret\n");
  for (int attempt = 0; attempt < 5; attempt++) {
    port = FreeLoopbackPort();
    std::ostringstream conf;
    // With daemon and master process off, nginx stays in the forked process, so pid is the server
    // itself and Stop can signal and reap it.
    conf
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << p << "/nginx.pid;\nerror_log " << p << "/error.log;\n"
        << "events { worker_connections 512; }\n"
        << "http {\n"
        << (logConnections
                ? "  log_format conn '$connection $request_uri';\n  access_log " + p + "/access.log conn;\n"
                : std::string("  access_log off;\n"))
        << "  sendfile on;\n  tcp_nopush on;\n"
        << "  client_body_temp_path " << p << "/tmp/body;\n  proxy_temp_path " << p << "/tmp/proxy;\n"
        << "  fastcgi_temp_path " << p << "/tmp/fcgi;\n  uwsgi_temp_path " << p << "/tmp/uwsgi;\n"
        << "  scgi_temp_path " << p << "/tmp/scgi;\n"
        << "  default_type application/octet-stream;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << p << "/www;\n"
        << "    location /auth/ { auth_basic \"netcask\"; auth_basic_user_file " << p << "/htpasswd; }\n"
        << "    location /dav/ { dav_methods PUT DELETE; create_full_put_path on; client_max_body_size 0; }\n"
        << "    location = /nolm { return 200 \"no date here\\n\"; }\n"
        << "    location /slow/ { limit_rate 100k; }\n"
        << "  }\n}\n";
    WriteFile(p + "/nginx.conf", conf.str());
    pid = fork();
    if (pid == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("nginx", "nginx", "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), (char*)nullptr);
      // Reached only if execlp fails. _exit skips the exit handlers and stdio buffers copied from
      // the test process.
      _exit(127);
    }
    for (int i = 0; i < 300; i++) {
      if (CanConnect(port)) return true;
      int status;
      // The child has exited early and is reaped here; pid becomes -1 so that Stop does not signal
      // a number the system may have reused.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      usleep(10 * 1000);
    }
    Stop();
  }
  if (why) *why = "nginx did not start: " + ReadFile(p + "/error.log");
  return false;
}

void NginxServer::Stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status;
    // Waiting leaves no zombie and ensures the process is gone before Stop returns.
    waitpid(pid, &status, 0);
    pid = -1;
  }
}

bool FaultServer::Start() {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
    return false;
  socklen_t len = sizeof a;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return false;
  port = ntohs(a.sin_port);
  acceptor_ = std::thread([this] {
    while (!stop_) {
      pollfd pfd{listenFd_, POLLIN, 0};
      // The 20 ms limit lets the loop look at stop_ regularly even when no client connects.
      if (poll(&pfd, 1, 20) <= 0) continue;
      int fd = accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> g(lock_);
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  });
  return true;
}

void FaultServer::Serve(int fd) {
  std::string head;
  char buf[4096];
  // Reads up to the blank line that ends the headers; head may also hold body bytes that arrived
  // in the same recv.
  while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 20) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, size_t(n));
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before the script runs, so Requests includes requests whose reply is still delayed.
    requests_.push_back(head);
  }
  std::string path;
  size_t sp = head.find(' ');
  // For "GET /slow HTTP/1.1" the spaces are at 3 and 9, so five characters from position 4 give
  // "/slow".
  if (sp != std::string::npos) path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
  std::vector<ReplyStep> steps = script ? script(path, head) : std::vector<ReplyStep>{};
  for (const ReplyStep& s : steps) {
    // Sleeps in 10 ms slices so that Stop need not wait out a long delay.
    for (int waited = 0; waited < s.sleepMs && !stop_; waited += 10) usleep(10 * 1000);
    if (stop_) break;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    if (!s.bytes.empty() && send(fd, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL) < 0) break;
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

void FaultServer::Stop() {
  stop_ = true;
  // The acceptor is joined first, so no connection thread can be added after the list is taken
  // below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> conns;
  {
    std::lock_guard<std::mutex> g(lock_);
    conns.swap(connections_);
  }
  // Joined without holding lock_, because Serve takes that lock to record its request and would
  // otherwise deadlock with this join.
  for (auto& t : conns) t.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

std::vector<std::string> FaultServer::Requests() {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

// Returns the first matching header's value without leading spaces, ignoring the case of the name.
// The colon must sit right after the name, so "Host" does not match "Hostname: x". An absent
// header and an empty value both give an empty string.
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::istringstream in(head);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon != name.size()) continue;
    if (strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') v++;
    return line.substr(v);
  }
  return "";
}
