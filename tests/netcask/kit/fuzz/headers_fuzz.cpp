// libFuzzer target: any bytes as the whole answer of an HTTP server to a GET
// through the kit (its HTTP module over libcurl, the request filters, the
// header callback that builds the response header list, the delivery of
// headers, body and completion), served by a loopback server in this
// process that reads the request, writes the input and closes. Then the
// date reader and the header list on the input's own header lines: every
// date read is written back and read again to the same second, and the
// list finds, counts and removes what was added.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netcask/kit/kit.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/netcask/kit/kit_test_host.h"

namespace {

TestHost gHost;
int gPort = 0;
std::mutex gLock;
std::string gAnswer;  // what the server writes for the next request

// Reads until the end of the request's header block (a GET has no body),
// so closing afterwards sends a FIN rather than a reset.
void ReadRequest(int s) {
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos && got.size() < 65536) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return;
    got.append(buf, size_t(n));
  }
}

void Serve(int listener) {
  for (;;) {
    int s = accept(listener, nullptr, nullptr);
    if (s < 0) continue;
    ReadRequest(s);
    std::string answer;
    {
      std::lock_guard<std::mutex> hold(gLock);
      answer = gAnswer;
    }
    size_t at = 0;
    while (at < answer.size()) {
      ssize_t n = send(s, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += size_t(n);
    }
    shutdown(s, SHUT_WR);
    close(s);
  }
}

// The input's "name: value" lines (CR LF or LF ended, up to the first empty line).
std::vector<std::pair<std::string, std::string>> HeaderLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    size_t v = line.find_first_not_of(" \t", colon + 1);
    out.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
  }
  return out;
}

// The two readers agree, and a date read is written and read back to the
// same second (from 1970 to the end of year 9999, which the writer's
// four-digit year holds).
void CheckDate(const std::string& value) {
  int64_t t = KitParseHttpDate(value.c_str());
  FUZZ_CHECK(t >= 0);
  int64_t read = 0;
  if (KitReadHttpDate(value.c_str(), &read) == KIT_OK) {
    FUZZ_CHECK(t == (read < 0 ? 0 : read));
  } else {
    FUZZ_CHECK(t == 0 && read == 0);
  }
  if (t <= 0 || t >= 253402300800LL) return;
  char text[64];
  FUZZ_CHECK(KitFormatHttpDate(t, text, sizeof text) == KIT_OK);
  FUZZ_CHECK(KitParseHttpDate(text) == t);
  FUZZ_CHECK(KitReadHttpDate(text, &read) == KIT_OK && read == t);
}

void CheckHeaderList(const std::vector<std::pair<std::string, std::string>>& lines) {
  HeaderList* list = KitHeaderListCreate(nullptr, 0);
  FUZZ_CHECK(list != nullptr);
  for (const auto& [name, value] : lines)
    FUZZ_CHECK(KitHeaderListAdd(list, name.c_str(), value.c_str()) == KIT_OK);
  FUZZ_CHECK(KitHeaderListCount(list) == int32_t(lines.size()));
  HeaderList* copy = KitHeaderListCopy(list);
  FUZZ_CHECK(copy != nullptr && KitHeaderListCount(copy) == int32_t(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    const char *name = nullptr, *value = nullptr;
    FUZZ_CHECK(KitHeaderListAt(copy, int32_t(i), &name, &value) == KIT_OK);
    FUZZ_CHECK(strcmp(name, lines[i].first.c_str()) == 0 && strcmp(value, lines[i].second.c_str()) == 0);
  }
  if (!lines.empty()) {
    // The first line's name: found as its first value, then removed everywhere.
    const std::string& name = lines[0].first;
    FUZZ_CHECK(strcmp(KitHeaderListFind(list, name.c_str()), lines[0].second.c_str()) == 0);
    int32_t same = 0;
    for (const auto& l : lines) same += strcasecmp(l.first.c_str(), name.c_str()) == 0;
    FUZZ_CHECK(KitHeaderListRemove(list, name.c_str()) == same);
    FUZZ_CHECK(KitHeaderListCount(list) == int32_t(lines.size()) - same);
    FUZZ_CHECK(KitHeaderListFind(list, name.c_str()) == nullptr);
    FUZZ_CHECK(KitHeaderListAdd(list, "X-After", "1") == KIT_OK);  // the tail is still right
    FUZZ_CHECK(KitHeaderListAt(list, KitHeaderListCount(list) - 1, nullptr, nullptr) == KIT_OK);
  }
  KitHeaderListRelease(copy);
  KitHeaderListRelease(list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& dir = fuzz::ScratchDir();
  setenv("XDG_DATA_HOME", dir.c_str(), 1);  // the cookie jar
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("all_proxy");
  unsetenv("ALL_PROXY");
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(listener >= 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FUZZ_CHECK(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
  FUZZ_CHECK(listen(listener, 16) == 0);
  socklen_t len = sizeof a;
  FUZZ_CHECK(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0);
  gPort = ntohs(a.sin_port);
  std::thread(Serve, listener).detach();
  FUZZ_CHECK(HostStart(&gHost) == 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string answer(reinterpret_cast<const char*>(data), size);
  {
    std::lock_guard<std::mutex> hold(gLock);
    gAnswer = answer;
  }
  TestRequest req;
  req.localFile = "x";
  std::string url = "http://127.0.0.1:" + std::to_string(gPort) + "/doc";
  int status = HostFetch(&gHost, {"GET", url}, &req, 10000);
  if (std::getenv("VX_FUZZ_VERBOSE"))
    std::fprintf(stderr,
                 "open %d, status %d, headers %d, Content-Length \"%s\", Last-Modified \"%s\", body %zu\n",
                 req.openResult, status, req.headersCalls, req.contentLength.c_str(),
                 req.lastModified.c_str(), req.body.size());
  // The server always closes, so every request ends, once.
  FUZZ_CHECK(req.openResult != KIT_OK || req.completed == 1);
  FUZZ_CHECK(req.headersCalls <= 1);
  if (status == KIT_OK) FUZZ_CHECK(req.headersCalls == 1);
  FUZZ_CHECK(req.body.size() <= size);
  if (!req.lastModified.empty()) CheckDate(req.lastModified);

  std::vector<std::pair<std::string, std::string>> lines = HeaderLines(answer);
  for (const auto& l : lines) CheckDate(l.second);
  CheckHeaderList(lines);
  return 0;
}
