// Real servers on loopback for the download library's tests: nginx started
// from a private prefix (static files with Last-Modified, a missing file, a
// Basic-protected folder, a WebDAV folder for PUT and DELETE), and a small
// misbehaving HTTP server of our own that follows a script per request path
// (stall, cut the body, send an impossible status or a bad header) and
// records the requests it saw.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  std::string File(const std::string& name) const { return path + "/" + name; }
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void SetFileTime(const std::string& path, long seconds);

// A loopback port nothing listens on right now.
int FreeLoopbackPort();

struct NginxServer {
  ScratchDir dir;
  int port = 0;
  pid_t pid = -1;
  // When set before Start: every request is logged to accessLog() as a
  // line "<connection serial number> <request URI>".
  bool logConnections = false;
  std::string www() const { return dir.path + "/www"; }
  std::string accessLog() const { return dir.path + "/access.log"; }
  // Starts nginx; false (with the error log in *why) when it would not come up.
  bool Start(std::string* why);
  void Stop();
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  ~NginxServer() { Stop(); }
};

// One step of a scripted reply: send bytes, or pause (sleepMs > 0).
struct ReplyStep {
  std::string bytes;
  int sleepMs = 0;
};

struct FaultServer {
  int port = 0;
  std::string address = "127.0.0.1";  // a loopback address to listen on
  // (request path, request head) -> the steps of the reply; the connection
  // closes after them.
  std::function<std::vector<ReplyStep>(const std::string& path, const std::string& head)> script;
  bool Start();
  void Stop();
  std::string Url(const std::string& path) const {
    return "http://" + address + ":" + std::to_string(port) + path;
  }
  // Every request head seen so far, in order of arrival.
  std::vector<std::string> Requests();
  ~FaultServer() { Stop(); }

 private:
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::mutex lock_;
  std::vector<std::string> requests_;
  void Serve(int fd);
};

// The value of header name in a request head, or "" when absent (name compared without case).
std::string HeaderValue(const std::string& head, const std::string& name);
