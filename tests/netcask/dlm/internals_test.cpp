// The library's inner parts, linked directly: encoding and code tables, the
// module registry and the services the modules call, the request callbacks
// as a module drives them, the transport chain, and the browser thread's
// answers when a caller's wait runs out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netcask/dlm/browser_thread.h"
#include "netcask/dlm/callbacks.h"
#include "netcask/dlm/jobs.h"
#include "netcask/dlm/module_host.h"
#include "netcask/dlm/netcask.h"
#include "netcask/dlm/requests.h"
#include "platform/system/semaphore.h"
#include "tests/netcask/dlm/loopback_servers.h"

namespace {

class StartedLibrary : public ::testing::Test {
 protected:
  ScratchDir scratch;
  void SetUp() override {
    setenv("KX_WEBFILES_DIR", (scratch.path + "/").c_str(), 1);
    ASSERT_EQ(webDlm_initialize(), WEBDLM_OK);
  }
  void TearDown() override {
    EXPECT_TRUE(JobTableCheck());
    EXPECT_EQ(webDlm_unload(), 0);
    EXPECT_TRUE(JobTableCheck());
  }
};

int32_t WaitEnd(WebDlmJob job, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int32_t r, t, s = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (webDlm_getUrlProgress(job, &r, &t, &s) != WEBDLM_OK) return 0;
    if (s == JOB_FAILED || s == JOB_DONE) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return s;
}

}  // namespace

TEST(DlmEncodingTest, Base64OfCredentials) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"user:secret", "dXNlcjpzZWNyZXQ="},
               {"abcdefghijk:mnopqrstuvwx", "YWJjZGVmZ2hpams6bW5vcHFyc3R1dnd4"},
               {"\xff\xfe\xfd", "//79"}};
  for (const Case& c : cases) {
    char out[64];
    EncodeBase64(c.in, std::strlen(c.in), out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST(DlmEncodingTest, ProtocolCodesMapToResults) {
  struct Case {
    int32_t code, result;
  } cases[] = {{-12, -50},   {-13, -50},     {-14, -50},     {-16, -51},    {-17, -51},
               {-19, -52},   {-1200, -52},   {-401, -54},    {-407, -54},   {-15, 0x8000},
               {-1, 0x8000}, {-404, 0x8000}, {-500, 0x8000}, {-18, 0x8000}, {0, 0x8000}};
  for (const Case& c : cases) EXPECT_EQ(MapProtocolCode(c.code), c.result) << c.code;
}

TEST(DlmEncodingTest, PhasePrefixes) {
  struct Case {
    const char* text;
    int32_t phase;
  } cases[] = {{"Resolving host name", 2},
               {"Opening connection to server", 3},
               {"Sending request", 4},
               {"Receiving requested file", 5},
               {"Finishing", 6},
               {"Finished", 6},
               {"Logging out", 0},
               {"Logging onto ftp server", 0},
               {"Reading file", 0},
               {"Message sent", 0},
               {"receiving", 0},
               {"Rec", 0},
               {"", 0},
               {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(PhaseOfStatus(c.text), c.phase) << (c.text ? c.text : "null");
}

// The states a job may move to from each state: forward only, and an ended
// job (7 failed, 8 done) keeps its state.
TEST(DlmJobTableTest, StatesOnlyMoveForward) {
  struct Step {
    int32_t from, to;
    bool allowed;
  };
  const Step steps[] = {
      {JOB_STARTED, JOB_STARTED, true},
      {JOB_STARTED, JOB_RESOLVING, true},
      {JOB_RESOLVING, JOB_RECEIVING, true},
      {JOB_RECEIVING, JOB_FINISHING, true},
      {JOB_FINISHING, JOB_DONE, true},
      {JOB_RECEIVING, JOB_FAILED, true},
      {JOB_STARTED, JOB_FAILED, true},
      {JOB_RECEIVING, JOB_OPENING, false},
      {JOB_DONE, JOB_FAILED, false},
      {JOB_FAILED, JOB_DONE, false},
      {JOB_DONE, JOB_DONE, true},
      {JOB_STARTED, 0, false},
      {JOB_STARTED, 9, false},
  };
  for (const Step& st : steps)
    EXPECT_EQ(JobStateMayFollow(st.from, st.to), st.allowed) << st.from << " -> " << st.to;
}

TEST(DlmJobTableTest, StatesResultsAndRelease) {
  UrlJob* job = CreateJob();
  EXPECT_TRUE(JobTableCheck());
  ASSERT_NE(job, nullptr);
  int32_t r = 0, t = 0, s = 0;
  ASSERT_EQ(QueryJob(job, &r, &t, &s), WEBDLM_OK);
  EXPECT_EQ(s, JOB_STARTED);
  // A Content-Length of 0 leaves the total alone; a later total sets it.
  SetJobProgress(job, 0, 0);
  EXPECT_TRUE(JobTableCheck());
  QueryJob(job, &r, &t, &s);
  EXPECT_EQ(t, 0);
  SetJobProgress(job, 10, 0);
  EXPECT_TRUE(JobTableCheck());
  SetJobProgress(job, 0, 500);
  EXPECT_TRUE(JobTableCheck());
  QueryJob(job, &r, &t, &s);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(t, 500);
  SetJobState(job, JOB_RECEIVING, 0);
  EXPECT_TRUE(JobTableCheck());
  EXPECT_EQ(FinishJob(job), WEBDLM_NOT_FINISHED);
  EXPECT_TRUE(JobTableCheck());
  EXPECT_EQ(FinishJob(job), WEBDLM_NOT_FINISHED);
  EXPECT_TRUE(JobTableCheck());
  SetJobState(job, JOB_DONE, 1);
  EXPECT_TRUE(JobTableCheck());
  QueryJob(job, &r, &t, &s);
  EXPECT_EQ(t, r) << "done: the total is what was received";
  EXPECT_EQ(FinishJob(job), WEBDLM_OK);
  EXPECT_TRUE(JobTableCheck());
  EXPECT_EQ(FinishJob(job), WEBDLM_ERROR);
  EXPECT_TRUE(JobTableCheck());

  UrlJob* failed = CreateJob();
  EXPECT_TRUE(JobTableCheck());
  SetJobState(failed, JOB_FAILED, -13);
  EXPECT_TRUE(JobTableCheck());
  EXPECT_EQ(FinishJob(failed), WEBDLM_CONNECT_FAILED);
  EXPECT_TRUE(JobTableCheck());
  UrlJob* kept = CreateJob();
  EXPECT_TRUE(JobTableCheck());
  ReleaseAllJobs();
  EXPECT_TRUE(JobTableCheck());
  EXPECT_EQ(QueryJob(kept, &r, &t, &s), WEBDLM_ERROR);
}

TEST_F(StartedLibrary, ModuleRegistry) {
  EXPECT_NE(FindModule(MODULE_PROTOCOL, "http"), nullptr);
  EXPECT_EQ(FindModule(MODULE_PROTOCOL, "HTTP"), nullptr) << "selector names are compared exactly";
  EXPECT_NE(FindModule(MODULE_TRANSPORT, "tcp"), nullptr);
  EXPECT_EQ(FindModule(MODULE_PROTOCOL, "tcp"), nullptr);
  EXPECT_EQ(FindModule(MODULE_FILTER, "Basic"), nullptr) << "filters cannot be found by name";
  EXPECT_EQ(FindModule(5, "http"), nullptr);
  for (const char* p : {"http", "https", "ftp", "gopher", "finger", "file", "smtp", "mailto"})
    EXPECT_NE(FindInterface(FindModule(MODULE_PROTOCOL, p), IF_PROTOCOL), nullptr) << p;
  EXPECT_EQ(FindInterface(FindModule(MODULE_PROTOCOL, "file"), IF_CONFIG), nullptr);
  EXPECT_EQ(FindInterface(nullptr, IF_PROTOCOL), nullptr);
  EXPECT_EQ(CountModules(MODULE_PROTOCOL), 8);
  EXPECT_EQ(CountModules(MODULE_TRANSPORT), 2);
  EXPECT_EQ(CountModules(MODULE_FILTER), 3);
  EXPECT_EQ(NthModule(MODULE_FILTER, 4), nullptr);
  EXPECT_NE(NthModule(MODULE_FILTER, 3), nullptr);
  // The list runs newest first: the module with the highest index leads.
  ASSERT_NE(gModuleHost.modules, nullptr);
  EXPECT_EQ(gModuleHost.modules->index, KIT_MODULE_COUNT - 1);
}

TEST_F(StartedLibrary, ShutdownEndsTransportsLast) {
  ASSERT_EQ(webDlm_unload(), 0);
  int32_t kinds[64];
  int32_t n = ShutdownOrder(kinds, 64);
  ASSERT_EQ(n, KIT_MODULE_COUNT);
  for (int32_t i = 0; i < n; i++)
    EXPECT_EQ(kinds[i] == MODULE_TRANSPORT, i >= n - 2) << "position " << i << " kind " << kinds[i];
  EXPECT_FALSE(gModuleHost.started);
  EXPECT_EQ(gModuleHost.modules, nullptr);
  EXPECT_EQ(gBrowser.running.load(), 0);
  EXPECT_EQ(gBrowser.startSemaphore.load(), nullptr);
  EXPECT_EQ(gBrowser.stopSemaphore.load(), nullptr);
  EXPECT_EQ(gBrowser.threadHandle, nullptr);
  // Started again in the same process, the library works as before.
  ASSERT_EQ(webDlm_initialize(), WEBDLM_OK);
  EXPECT_NE(FindModule(MODULE_PROTOCOL, "http"), nullptr);
}

TEST_F(StartedLibrary, TransportChainTakesSocksOnlyWhenSetBeforeTheFirstRequest) {
  std::string source = scratch.File("src.txt");
  WriteFile(source, "x");
  WebDlmJob job =
      webDlm_urlRequestBegin("GET", ("file://" + source).c_str(), scratch.File("a").c_str(), nullptr, 0, 0);
  ASSERT_NE(job, 0);
  EXPECT_EQ(WaitEnd(job), JOB_DONE);
  ASSERT_NE(gModuleHost.chain, nullptr);
  EXPECT_EQ(KitChainDepth(gModuleHost.chain), 1) << "no SOCKS server set: tcp only";
  // Set after the first request: the chain stays as it was built.
  EXPECT_EQ(webDlm_setOption(12, "socks_server", "127.0.0.1"), 0);
  job = webDlm_urlRequestBegin("GET", ("file://" + source).c_str(), scratch.File("b").c_str(), nullptr, 0, 0);
  EXPECT_EQ(WaitEnd(job), JOB_DONE);
  webDlm_getUrlFinish(job);
  EXPECT_EQ(KitChainDepth(gModuleHost.chain), 1);
  // After a restart of the library a value set before the first request counts.
  ASSERT_EQ(webDlm_unload(), 0);
  ASSERT_EQ(webDlm_initialize(), WEBDLM_OK);
  EXPECT_EQ(webDlm_setOption(12, "socks_server", "127.0.0.1"), 0);
  job = webDlm_urlRequestBegin("GET", ("file://" + source).c_str(), scratch.File("c").c_str(), nullptr, 0, 0);
  ASSERT_NE(job, 0);
  WaitEnd(job);
  ASSERT_NE(gModuleHost.chain, nullptr);
  EXPECT_EQ(KitChainDepth(gModuleHost.chain), 2) << "tcp and SOCKS";
}

TEST(DlmServicesTest, Cursors) {
  struct Case {
    int32_t kind, state;
    int32_t result;
    int32_t id;  // 0: no cursor
  } cases[] = {{0, 0, 1, 32512}, {0, 1, 1, 32514}, {0, 2, 1, 32650}, {1, 0, 1, 325}, {2, 0, 1, 32513},
               {3, 0, 1, 32645}, {4, 0, 1, 32644}, {5, 0, 1, 32515}, {6, 0, -1, 0},  {-1, 0, -1, 0}};
  for (const Case& c : cases) {
    void* cursor = reinterpret_cast<void*>(1);
    EXPECT_EQ(kUiService.getCursor(c.kind, c.state, &cursor), c.result) << c.kind;
    if (c.id == 0) {
      EXPECT_EQ(cursor, nullptr);
    } else {
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(static_cast<HostCursor*>(cursor)->id, c.id) << c.kind << "/" << c.state;
    }
  }
  void* hand = nullptr;
  kUiService.getCursor(1, 0, &hand);
  EXPECT_EQ(static_cast<HostCursor*>(hand)->hotX, 6);
  EXPECT_EQ(static_cast<HostCursor*>(hand)->hotY, 0);
  EXPECT_EQ(kUiService.unsupported(0, 0), -1);
}

TEST(DlmServicesTest, PaletteOnlyForEightBitScreens) {
  for (int32_t depth : {16, 24, 32}) {
    SetScreenDepth(depth);
    CreateDisplayPalette();
    const PaletteInfo* info = nullptr;
    EXPECT_EQ(kUiService.getPalette(&info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->palette, nullptr) << depth;
    EXPECT_EQ(info->windowIndex, 216);
    EXPECT_EQ(info->windowTextIndex, 217);
    DeleteDisplayPalette();
  }
  SetScreenDepth(8);
  CreateDisplayPalette();
  const PaletteInfo* info = nullptr;
  kUiService.getPalette(&info);
  ASSERT_NE(info->palette, nullptr);
  const DisplayPalette* p = static_cast<const DisplayPalette*>(info->palette);
  EXPECT_EQ(p->version, 0x300);
  EXPECT_EQ(p->count, 218);
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++) {
        const PaletteColour& e = p->entries[r * 36 + g * 6 + b];
        EXPECT_EQ(e.red, r * 51);
        EXPECT_EQ(e.green, g * 51);
        EXPECT_EQ(e.blue, b * 51);
        EXPECT_EQ(e.flags, 0);
      }
  DeleteDisplayPalette();
  kUiService.getPalette(&info);
  EXPECT_EQ(info->palette, nullptr);
  SetScreenDepth(24);
}

namespace {
int gEndCode = 0;
int gStartsSeen = 0;
int32_t TaskEnd(int32_t code) { return gEndCode = code, 1; }
int32_t TaskStartRuns(intptr_t, intptr_t, UiTask*, intptr_t* handle, int32_t*) {
  gStartsSeen++;
  *handle = 77;
  return 1;
}
int32_t TaskStartFinishes(intptr_t, intptr_t, UiTask*, intptr_t*, int32_t* status) {
  gStartsSeen++;
  *status = 0;
  return 1;
}
int32_t TaskStartFails(intptr_t, intptr_t, UiTask*, intptr_t*, int32_t*) { return -1; }
}  // namespace

TEST(DlmServicesTest, ExclusiveTasks) {
  const UiTaskTable runs{TaskEnd, TaskStartRuns};
  const UiTaskTable finishes{TaskEnd, TaskStartFinishes};
  const UiTaskTable fails{TaskEnd, TaskStartFails};
  UiTask* task = nullptr;
  int32_t status = -5;
  EXPECT_EQ(kTaskService.startTaskEx(1, 2, &runs, nullptr, &status, 1, 0), -2);
  EXPECT_EQ(kTaskService.startTaskEx(1, 2, &runs, &task, nullptr, 1, 0), -2);
  EXPECT_EQ(kTaskService.startTaskEx(1, 2, nullptr, &task, &status, 1, 0), 1);
  EXPECT_EQ(status, 0);

  ASSERT_EQ(kTaskService.startTaskEx(1, 2, &runs, &task, &status, 1, 9), 1);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(task->state, 2);
  EXPECT_EQ(task->handle, 77);
  EXPECT_EQ(task->extra, 9);
  // A second exclusive task while one runs: status 3, no task, no start call.
  UiTask* second = nullptr;
  int32_t status2 = -5;
  int starts = gStartsSeen;
  EXPECT_EQ(kTaskService.startTask(3, 4, &runs, &second, &status2, 1), 1);
  EXPECT_EQ(status2, 3);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(gStartsSeen, starts);
  // A non-exclusive task may run beside it.
  UiTask* side = nullptr;
  EXPECT_EQ(kTaskService.startTask(3, 4, &runs, &side, &status2, 0), 1);
  ASSERT_NE(side, nullptr);
  int32_t markStatus = 0;
  EXPECT_EQ(kTaskService.markTask(0, side, &markStatus, 0), 1);
  EXPECT_EQ(markStatus, 1);
  EXPECT_EQ(side->state, 3);
  EXPECT_EQ(kTaskService.markTask(0, nullptr, &markStatus, 0), 1);
  EXPECT_EQ(markStatus, 2);
  EXPECT_EQ(kTaskService.markTask(0, nullptr, nullptr, 0), -2);
  EXPECT_EQ(kTaskService.endTask(5, side), 1);
  EXPECT_EQ(gEndCode, 5);
  // Ending the exclusive task frees the slot.
  EXPECT_EQ(kTaskService.endTask(6, task), 1);
  EXPECT_EQ(gEndCode, 6);
  EXPECT_EQ(gModuleHost.exclusiveTasks, 0);
  // A task that finishes at once, and one whose start fails, keep no slot.
  EXPECT_EQ(kTaskService.startTaskEx(1, 2, &finishes, &task, &status, 1, 0), 1);
  EXPECT_EQ(gModuleHost.exclusiveTasks, 0);
  kTaskService.endTask(0, task);
  EXPECT_EQ(kTaskService.startTaskEx(1, 2, &fails, &task, &status, 1, 0), 0);
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(gModuleHost.exclusiveTasks, 0);
  EXPECT_EQ(gModuleHost.tasks, nullptr);
}

TEST(DlmCallbacksTest, StatusAndHeadersAsAModuleReportsThem) {
  UrlJob* job = CreateJob();
  EXPECT_TRUE(JobTableCheck());
  UrlRequest request{};
  request.job = job;
  std::strcpy(request.method, "GET");
  const RequestCallbackTable& cb = kRequestCallbacks;
  int32_t r, t, s;
  EXPECT_EQ(cb.onStatus(&request, "Receiving requested file"), 1);
  QueryJob(job, &r, &t, &s);
  EXPECT_EQ(s, JOB_RECEIVING);
  EXPECT_EQ(cb.onStatus(&request, "Logging out"), 1);
  QueryJob(job, &r, &t, &s);
  EXPECT_EQ(s, JOB_RECEIVING);
  SetJobState(job, JOB_DONE, 0);
  EXPECT_TRUE(JobTableCheck());
  EXPECT_EQ(cb.onStatus(&request, "Finished"), 1);
  QueryJob(job, &r, &t, &s);
  EXPECT_EQ(s, JOB_DONE) << "Finished after done leaves the job done";

  // Headers: a Content-Length that does not read as a number is ignored.
  UrlJob* job2 = CreateJob();
  EXPECT_TRUE(JobTableCheck());
  request.job = job2;
  request.notAfter = 0;
  const HeaderPair bad[] = {{"content-length", "12abc"}};
  HeaderList* list = KitHeaderListCreate(bad, 1);
  const RequestCallbackTable* cbOut = nullptr;
  const DownloadSinkTable* sinkOut = nullptr;
  void* streamOut = reinterpret_cast<void*>(1);
  EXPECT_EQ(cb.onHeaders(&request, 0, list, 0, &cbOut, &sinkOut, &streamOut), 1);
  EXPECT_EQ(sinkOut, &kDownloadSink);
  EXPECT_EQ(cbOut, &kRequestCallbacks);
  EXPECT_EQ(streamOut, nullptr);
  QueryJob(job2, &r, &t, &s);
  EXPECT_EQ(t, 0);
  KitHeaderListRelease(list);
  const HeaderPair good[] = {{"Content-Length", "4096"}, {"last-modified", "Tue, 14 Nov 2023 22:13:20 GMT"}};
  list = KitHeaderListCreate(good, 2);
  request.notAfter = 1700000000 - 1;
  EXPECT_EQ(cb.onHeaders(&request, 0, list, 0, &cbOut, &sinkOut, &streamOut), 1);
  QueryJob(job2, &r, &t, &s);
  EXPECT_EQ(t, 4096);
  EXPECT_EQ(GetJobLastModified(job2), 1700000000);
  request.notAfter = 1700000000;
  EXPECT_EQ(cb.onHeaders(&request, 0, list, 0, &cbOut, &sinkOut, &streamOut), -1);
  QueryJob(job2, &r, &t, &s);
  EXPECT_EQ(s, JOB_DONE);
  KitHeaderListRelease(list);
  EXPECT_EQ(cb.onHeaders(nullptr, 0, nullptr, 0, &cbOut, &sinkOut, &streamOut), -1);

  // Reports about a job that has been released change nothing.
  EXPECT_EQ(FinishJob(job2), WEBDLM_OK);
  EXPECT_TRUE(JobTableCheck());
  EXPECT_EQ(cb.onStatus(&request, "Sending request"), 1);
  EXPECT_EQ(GetJobState(job2), 0);
  EXPECT_EQ(cb.onRestart(nullptr, 0, 0), -2);
  request.job = nullptr;
  EXPECT_EQ(cb.onRestart(&request, 0, 0), -2);
  void* window = reinterpret_cast<void*>(1);
  EXPECT_EQ(cb.getParentWindow(0, &window), 1);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(cb.entry10(0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(cb.entry11(0, 0, 0, 0), -1);
  EXPECT_EQ(cb.entry7(0, 0, 0, 0), 1);
  EXPECT_EQ(cb.onComplete(nullptr, 1), -1);
  FinishJob(job);
  EXPECT_TRUE(JobTableCheck());
}

TEST(DlmCallbacksTest, SinkRefusalsAndShortWrites) {
  const DownloadSinkTable& sink = kDownloadSink;
  UrlRequest request{};
  std::strcpy(request.method, "HEAD");
  void* stream = reinterpret_cast<void*>(1);
  // No local file (a HEAD request): no stream.
  EXPECT_EQ(sink.openStream(&request, &kRequestCallbacks, &stream), -2);
  EXPECT_EQ(sink.openStream(nullptr, &kRequestCallbacks, &stream), -2);
  ScratchDir dir;
  std::strcpy(request.method, "GET");
  std::snprintf(request.localFile, sizeof request.localFile, "%s/out.bin", dir.path.c_str());
  EXPECT_EQ(sink.openStream(&request, nullptr, &stream), -2);
  RequestCallbackTable noOpened = kRequestCallbacks;
  noOpened.onStreamOpened = nullptr;
  EXPECT_EQ(sink.openStream(&request, &noOpened, &stream), -2);
  EXPECT_EQ(sink.entry4(0, 0, 0), -1);
  EXPECT_EQ(sink.writeStream(nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(sink.closeStream(nullptr, 1, nullptr), -1);

  // A write into a full file fails and the partial file is removed.
  BufferPool* pool = KitBufferPoolCreate(2, 4096, 1);
  ASSERT_EQ(sink.openStream(&request, &kRequestCallbacks, &stream), 1);
  ASSERT_EQ(sink.startStream(stream, 0, 0, 0, 0, 0), 1);
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  std::fclose(static_cast<DownloadStream*>(stream)->file);
  static_cast<DownloadStream*>(stream)->file = full;
  DataBuffer* b = KitBufferGet(pool);
  std::memset(KitBufferWritable(b), 'q', 4096);
  KitBufferSetLength(b, 4096);
  EXPECT_EQ(sink.writeStream(stream, 0, b, 0), -1);
  EXPECT_TRUE(request.storeFailed);
  intptr_t out = 5;
  EXPECT_EQ(sink.closeStream(stream, 1, &out), 1);
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(FileExists(request.localFile)) << "a short write leaves no partial file";
  KitBufferPoolDestroy(pool);
}

// The browser thread is kept busy (a file URL naming a named pipe holds it
// inside the kit until the test opens the pipe's writing end); callers whose
// wait runs out get the documented results, and the late answers reach no
// caller's memory.
TEST_F(StartedLibrary, LateAnswersAfterTheCallerGaveUp) {
  FaultServer server;
  server.script = [](const std::string& path, const std::string&) -> std::vector<ReplyStep> {
    if (path == "/slow") return {{"", 3000}, {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow", 0}};
    if (path == "/stall") return {{"HTTP/1.1 200 OK\r\nContent-Length: 9999\r\n\r\nsss", 0}, {"", 8000}};
    return {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0}};
  };
  ASSERT_TRUE(server.Start());
  WebDlmJob older =
      webDlm_urlRequestBegin("GET", server.Url("/slow").c_str(), scratch.File("old").c_str(), nullptr, 0, 0);
  WebDlmJob newer =
      webDlm_urlRequestBegin("GET", server.Url("/stall").c_str(), scratch.File("new").c_str(), nullptr, 0, 0);
  ASSERT_NE(older, 0);
  ASSERT_NE(newer, 0);
  ASSERT_NE(webDlm_stopBrowser(0), 0);
  std::string pipe = scratch.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  WebDlmJob blocker =
      webDlm_urlRequestBegin("GET", ("file://" + pipe).c_str(), scratch.File("piped").c_str(), nullptr, 0, 0);
  ASSERT_NE(blocker, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SetReplyWaitMs(200);
  {
    auto* buffer = new char[16];
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(webDlm_getOption(0, "http_proxy_port", buffer, 16), 258);
    EXPECT_STREQ(buffer, "untouched");
    delete[] buffer;  // the late answer must not land here
  }
  EXPECT_EQ(webDlm_setOption(1, "email_address", "late@127.0.0.1"), 258);
  // A request whose wait runs out still returns its job, which starts later.
  WebDlmJob late =
      webDlm_urlRequestBegin("GET", server.Url("/ok").c_str(), scratch.File("late").c_str(), nullptr, 0, 0);
  EXPECT_NE(late, 0);
  // A late request that then fails to start ends its job instead of leaving it in state 1.
  WebDlmJob lateBad = webDlm_urlRequestBegin("GET", "nosuch://127.0.0.1/x", nullptr, nullptr, 0, 0);
  EXPECT_NE(lateBad, 0);
  int writer = open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(write(writer, "piped", 5), 5);
  close(writer);
  SetReplyWaitMs(kReplyWaitMs);
  EXPECT_EQ(WaitEnd(blocker), JOB_DONE);
  EXPECT_EQ(ReadFile(scratch.File("piped")), "piped");
  EXPECT_EQ(WaitEnd(older), JOB_DONE);
  EXPECT_EQ(WaitEnd(newer), JOB_FAILED);
  EXPECT_EQ(WaitEnd(late), JOB_DONE);
  EXPECT_EQ(WaitEnd(lateBad), JOB_FAILED);
  EXPECT_EQ(webDlm_getUrlFinish(lateBad), WEBDLM_ERROR);
  EXPECT_EQ(ReadFile(scratch.File("late")), "ok");
  // The thread answers again, and the late set took effect.
  char buffer[32] = "";
  EXPECT_EQ(webDlm_getOption(1, "email_address", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "late@127.0.0.1");
  for (WebDlmJob j : {older, newer, late, blocker}) webDlm_getUrlFinish(j);
}

// A file URL naming a named pipe that has no writer yet: the request is
// begun while the thread sleeps idle (when a caller may start a request
// itself), and the call still returns at once; the pipe is read on the
// thread once the test writes into it.
TEST_F(StartedLibrary, AFileUrlOfAPipeWithoutAWriterDoesNotHoldTheCaller) {
  const std::string pipe = scratch.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread idle in its wait
  std::atomic<WebDlmJob> job{0};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    job = webDlm_urlRequestBegin("GET", ("file://" + pipe).c_str(), scratch.File("piped").c_str(), nullptr, 0,
                                 0);
    returned = true;
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!returned && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool inTime = returned;
  // The writer releases the pipe's reader, wherever it waits.
  int writer = open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(write(writer, "piped", 5), 5);
  close(writer);
  caller.join();
  EXPECT_TRUE(inTime) << "the call waited for the pipe's writer";
  ASSERT_NE(job.load(), 0);
  EXPECT_EQ(WaitEnd(job), JOB_DONE);
  EXPECT_EQ(ReadFile(scratch.File("piped")), "piped");
  webDlm_getUrlFinish(job);
}

// Eight host threads call at once, 100 requests and 100 option reads each:
// every call is woken by its own answer. The wait for an answer has no limit
// here, so a call whose wake-up went to another caller would never return.
TEST_F(StartedLibrary, EightHostThreadsAtOnceEachGetTheirOwnAnswer) {
  FaultServer server;
  server.script = [](const std::string& path, const std::string&) -> std::vector<ReplyStep> {
    std::string body = path.substr(path.rfind('/') + 1);
    return {{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, 0}};
  };
  ASSERT_TRUE(server.Start());
  SetReplyWaitMs(sys::WAIT_INFINITE);
  constexpr int kThreads = 8, kRequests = 100;
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; t++) {
    hosts.emplace_back([&, t] {
      for (int i = 0; i < kRequests; i++) {
        std::string name = std::to_string(t) + "-" + std::to_string(i);
        std::string local = scratch.File(name);
        WebDlmJob job =
            webDlm_urlRequestBegin("GET", server.Url("/n/" + name).c_str(), local.c_str(), nullptr, 0, 0);
        char port[16] = "";
        if (webDlm_getOption(0, "http_proxy_port", port, sizeof port) != 0 || std::strcmp(port, "80") != 0)
          wrong++;
        if (job == 0 || WaitEnd(job) != JOB_DONE || webDlm_getUrlFinish(job) != WEBDLM_OK ||
            ReadFile(local) != name)
          wrong++;
        else
          done++;
      }
    });
  }
  for (auto& h : hosts) h.join();
  SetReplyWaitMs(kReplyWaitMs);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(done.load(), kThreads * kRequests);
  EXPECT_EQ(server.Requests().size(), size_t(kThreads * kRequests));
}

TEST_F(StartedLibrary, UnknownThreadMessageChangesNothing) {
  ASSERT_TRUE(sys::ThreadPostMessage(gBrowser.threadId, 0x604, 12345, 678));
  char buffer[16] = "";
  EXPECT_EQ(webDlm_getOption(0, "http_proxy_port", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "80");
  EXPECT_EQ(webDlm_isBrowserWorking(), 0);
}

TEST(DlmCallbacksTest, RestartDetachesTheJob) {
  // The library is not started, so the request cannot be issued again: the
  // job is detached from the old request and ends failed rather than
  // waiting for a report that cannot come.
  UrlJob* job = CreateJob();
  EXPECT_TRUE(JobTableCheck());
  SetJobState(job, JOB_SENDING, 0);
  EXPECT_TRUE(JobTableCheck());
  UrlRequest request{};
  request.job = job;
  std::strcpy(request.method, "GET");
  std::strcpy(request.url, "http://127.0.0.1:1/x");
  EXPECT_EQ(kRequestCallbacks.onRestart(&request, 0, 0), -1);
  EXPECT_EQ(request.job, nullptr);
  EXPECT_EQ(GetJobState(job), JOB_FAILED);
  EXPECT_EQ(FinishJob(job), WEBDLM_ERROR);
  EXPECT_TRUE(JobTableCheck());
  // Later reports about the old request find no job.
  EXPECT_EQ(kRequestCallbacks.onStatus(&request, "Receiving requested file"), 1);
  EXPECT_EQ(kRequestCallbacks.onRestart(&request, 0, 0), -2);
}

// A module's failure report about a job that is running deletes the local
// file of a GET the server answered; the same report arriving after the
// caller has collected the job (a notAfter stop ends the job at its headers,
// before the module completes) touches no file.
TEST(DlmCallbacksTest, FailureAfterTheJobWasCollectedTouchesNoFile) {
  static const ProtocolTable answered = {nullptr, nullptr, [](ProtocolHandle*) -> int32_t { return 200; },
                                         nullptr, nullptr, [](ProtocolHandle*) -> int32_t { return 1; }};
  ScratchDir dir;
  struct Case {
    bool collected;
    bool kept;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    std::string local = dir.File("cached.txt");
    WriteFile(local, "the cached copy");
    UrlJob* job = CreateJob();
    SetJobState(job, JOB_SENDING, 0);
    if (c.collected) {
      SetJobState(job, JOB_DONE, 0);
      ASSERT_EQ(FinishJob(job), WEBDLM_OK);
    }
    auto* request = static_cast<UrlRequest*>(std::calloc(1, sizeof(UrlRequest)));
    request->job = job;
    std::strcpy(request->method, "GET");
    std::snprintf(request->localFile, sizeof request->localFile, "%s", local.c_str());
    request->protocolTable = &answered;
    request->protocolHandle = reinterpret_cast<ProtocolHandle*>(request);
    EXPECT_EQ(kRequestCallbacks.onComplete(request, KIT_ERR_HEADERS), 1);  // releases the request
    EXPECT_EQ(FileExists(local), c.kept) << (c.collected ? "collected" : "running");
    if (!c.collected) {
      EXPECT_EQ(GetJobState(job), JOB_FAILED);
      FinishJob(job);
    }
  }
}

// The request's own header list, as the host prepares it: the default
// headers and, for credentials of at most 24 characters, "BASIC " and the
// Base64 of the credentials. Driven on this thread with the module host
// started here (no browser thread).
TEST(DlmRequestTest, HeadersTheHostPrepares) {
  ASSERT_EQ(StartModuleHost(), WEBDLM_OK);
  ASSERT_EQ(LoadProtocolLibrary("all"), WEBDLM_OK);
  ASSERT_EQ(CreateDefaultHeaders(), WEBDLM_OK);
  EXPECT_EQ(LoadProtocolLibrary("other"), WEBDLM_ERROR) << "only the library \"all\" is known";
  struct Case {
    const char* credentials;
    const char* authorization;  // nullptr: no header
  } cases[] = {{nullptr, nullptr},
               {"abcdefghijk:mnopqrstuvwx", "BASIC YWJjZGVmZ2hpams6bW5vcHFyc3R1dnd4"},
               {"abcdefghijk:mnopqrstuvwxy", nullptr},
               {"u:p", "BASIC dTpw"}};
  int port = FreeLoopbackPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  for (const Case& c : cases) {
    UrlJob* job = CreateJob();
    ASSERT_EQ(StartUrlRequest(job, "GET", url.c_str(), nullptr, c.credentials, 7, 0), WEBDLM_OK);
    UrlRequest* r = ActiveRequests();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->job, job);
    EXPECT_EQ(r->reserved, 7);
    EXPECT_STREQ(KitHeaderListFind(r->headerList, "User-Agent"), "KorvexLink");
    EXPECT_STREQ(KitHeaderListFind(r->headerList, "Accept"), "*/*");
    const char* auth = KitHeaderListFind(r->headerList, "Authorization");
    if (c.authorization) {
      ASSERT_NE(auth, nullptr) << c.credentials;
      EXPECT_STREQ(auth, c.authorization);
    } else {
      EXPECT_EQ(auth, nullptr) << (c.credentials ? c.credentials : "none");
    }
    if (c.credentials) {
      EXPECT_STREQ(r->credentials, c.credentials) << "kept for a restart";
    }
    ReleaseRequest(r);
    FinishJob(job);
    DeleteJob(job);
  }
  EXPECT_EQ(ActiveRequestCount(), 0);
  ReleaseDefaultHeaders();
  ShutdownModuleHost();
}
