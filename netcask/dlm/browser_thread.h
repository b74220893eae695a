// The browser thread: the one thread that runs the web client kit. Exports
// on the host's thread hand it work as thread messages and wait for the
// answer on a semaphore of that call's own, so callers on several threads
// are each woken by their own answer. The parameter blocks are heap records
// owned jointly by the caller and the thread, so an answer that comes after
// the caller gave up never reaches a frame that has returned.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/semaphore.h"
#include "platform/system/threads.h"

constexpr uint32_t BROWSER_URL_REQUEST = 0x601;
constexpr uint32_t BROWSER_STOP_TRANSFER = 0x602;
constexpr uint32_t BROWSER_QUIT = 0x603;
constexpr uint32_t BROWSER_GET_OPTION = 0x605;
constexpr uint32_t BROWSER_SET_OPTION = 0x606;

constexpr uint32_t kStartWaitMs = 30000;
constexpr uint32_t kStopWaitMs = 30000;
constexpr uint32_t kReplyWaitMs = 10000;

struct BrowserThread {
  sys::ThreadId threadId;
  sys::Thread* threadHandle;
  std::atomic<int32_t> running;
  std::atomic<sys::Semaphore*> startSemaphore;
  std::atomic<sys::Semaphore*> stopSemaphore;
};
extern BrowserThread gBrowser;

// Whether the caller still waits for a block's answer.
enum BlockStatus : int32_t { BLOCK_PENDING = 0, BLOCK_ANSWERED = 1, BLOCK_ABANDONED = 2 };

// One call's reply: released once by the browser thread when it answers
// the call that owns it, and by nobody else.
struct BlockReply {
  sys::Semaphore* semaphore = sys::SemaphoreCreate(0, 1);
  std::atomic<int32_t> status{BLOCK_PENDING};
  BlockReply() = default;
  BlockReply(const BlockReply&) = delete;
  BlockReply& operator=(const BlockReply&) = delete;
  ~BlockReply() { sys::SemaphoreClose(semaphore); }
};

struct UrlRequestBlock {
  std::optional<std::string> method, url, localFile, credentials;
  int32_t reserved = 0;
  int32_t notAfter = 0;
  int32_t result = 0;  // 0, or 0x8000 when the transfer did not start
  BlockReply reply;
};

struct OptionBlock {
  int32_t index = 0;
  std::optional<std::string> key, value;
  std::vector<char> buffer;  // the value read, copied out when answered in time
  bool hasBuffer = false;
  BlockReply reply;
};

int32_t StartBrowserThread();
int32_t StopBrowserThread();
// The block's result word after the wait (0 also when the thread did not answer).
int32_t PostUrlRequest(const std::shared_ptr<UrlRequestBlock>& block, void* job);
int32_t PostSetOption(int32_t index, const char* key, const char* value);
int32_t PostGetOption(int32_t index, const char* key, char* buffer, int32_t size);
int32_t PostStopTransfer(void* job);

// Runs one kit step on the calling thread when the browser thread is asleep
// in its wait and no message waits before it, so that a host polling its job
// finds an answer that has arrived without waiting for the thread to wake.
void StepKitIfIdle();

// How long callers wait for an answer; tests shorten it.
void SetReplyWaitMs(uint32_t ms);
