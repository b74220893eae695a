// A small module host for the kit's tests: loads the library "all" the way
// the download library does (describe, initialise by kind, find by kind and
// selector, build the transport chain), and runs one request at a time with
// recording request callbacks and a download sink that writes into memory
// or a file, stepping the scheduler until the request completes.
#pragma once

#include "netcask/kit/kit.h"

#include <string>
#include <utility>
#include <vector>

struct TestServers {
  std::string dir;  // scratch dir of scripts/servers.sh
  std::string caFile;
};
const TestServers& Servers();
// 1 when something accepts connections on 127.0.0.1:port.
int PortAnswers(int port);

constexpr int kHttpPort = 18080, kHttpsPort = 18443, kHttpsBadPort = 18444, kLighttpdPort = 18081,
              kFtpPort = 18021, kFaultPort = 18090, kGopherPort = 18070, kFingerPort = 18079,
              kSmtpPort = 18025, kSocksPort = 18108;

#define REQUIRE_SERVER(port)                                                                    \
  do {                                                                                          \
    if (!PortAnswers(port))                                                                     \
      GTEST_SKIP() << "no server on 127.0.0.1:" << (port) << " (run scripts/servers.sh start)"; \
  } while (0)

struct TestHost {
  BufferPool* pool = nullptr;
  int32_t poolBuffers = 20;  // 0: every buffer is allocated on demand
  const LibraryEntryTable* lib = nullptr;
  ModuleDescriptor descriptors[KIT_MODULE_COUNT] = {};
  ProtocolInitContext contexts[KIT_MODULE_COUNT] = {};
  int described[KIT_MODULE_COUNT] = {};
  TransportChain* chain = nullptr;
  int started = 0;
};

// Starts the scheduler and loads "all"; 1 on success.
int HostStart(TestHost* host);
// Terminates the modules (filters and protocols first, transports last) and shuts down.
void HostStop(TestHost* host);
const ModuleDescriptor* HostFindModule(const TestHost* host, int32_t kind, const char* name);
const void* HostFindInterface(const ModuleDescriptor* d, int32_t identifier);
const ConfigTable* HostConfig(const TestHost* host, int32_t kind, const char* name);
// Builds the chain: tcp, plus socks when its "socks_server" option is set.
int HostBuildChain(TestHost* host);

// What a request saw.
struct TestRequest {
  // inputs
  std::string localFile;    // empty: the sink refuses to open a stream
  int refuseHeaders = 0;    // onHeaders returns -1
  int failWriteAfter = -1;  // writeStream fails once this many bytes were written
  int withFilters = 1;      // pass the three filters as parameters
  // outputs
  std::vector<std::string> statuses;
  std::vector<std::string> events;  // "headers", "open", "start", "write", "close", "complete"
  std::string contentLength;        // header values seen by onHeaders
  std::string lastModified;
  int headersCalls = 0;
  std::string body;  // bytes written through the stream
  int progressCalls = 0;
  RequestCounts lastCounts = {0, 0};
  int completed = 0;
  int completeStatus = 0;
  int closeStatus = 0;
  int streamOpened = 0;
  int streamClosed = 0;
  ProtocolHandle* handle = nullptr;
  const ProtocolTable* table = nullptr;
  int released = 0;
  int openResult = 0;
};

struct RequestSpec {
  RequestSpec(std::string m, std::string u) : method(std::move(m)), url(std::move(u)) {}
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // added to User-Agent / Accept
  std::string uploadFile;                                    // PUT body
};

// Opens the request with the module of the URL's scheme. The open result is
// in req->openResult; 1 when started.
int HostOpen(TestHost* host, const RequestSpec& spec, TestRequest* req);
// Steps the scheduler (waiting on sockets between steps) until the request
// completed or timeoutMs passed; 1 when it completed. Releases the handle.
int HostRunUntilComplete(TestHost* host, TestRequest* req, int timeoutMs = 10000);
// Open and run; returns the completion status (0 when the open failed or timed out).
int HostFetch(TestHost* host, const RequestSpec& spec, TestRequest* req, int timeoutMs = 10000);

std::string ReadFileText(const std::string& path);
std::string MakeTempDir();
std::string Base64(const std::string& text);
