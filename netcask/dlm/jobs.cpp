// The job table and its lock. An operation waits for the lock at most as long
// as 99 polls 10 ms apart would (990 ms) and then fails with WEBDLM_ERROR.
// It sleeps on the lock itself meanwhile, so it takes the lock the moment
// the other thread lets it go and spends no CPU on the wait.
#include "netcask/dlm/jobs.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "netcask/dlm/netcask.h"

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(990);

UrlJob* gJobs = nullptr;

// The table's lock: a busy flag under a mutex, with a condition variable
// that a waiter sleeps on until the holder lets go.
std::mutex gGate;
std::condition_variable gTableFree;
bool gTableBusy = false;

// Holds the table lock for the lifetime of the guard when it was taken:
// within wait, or, with no wait given, however long it takes.
struct TableHold {
  bool held = false;
  explicit TableHold(std::chrono::milliseconds wait = kLockWait, bool bounded = true) {
    std::unique_lock<std::mutex> g(gGate);
    auto free = [] { return !gTableBusy; };
    if (bounded) {
      held = gTableFree.wait_for(g, wait, free);
    } else {
      gTableFree.wait(g, free);
      held = true;
    }
    if (held) gTableBusy = true;
  }
  ~TableHold() {
    if (!held) return;
    {
      std::lock_guard<std::mutex> g(gGate);
      gTableBusy = false;
    }
    gTableFree.notify_one();
  }
  TableHold(const TableHold&) = delete;
  TableHold& operator=(const TableHold&) = delete;
};

// The job in the table, or nullptr; the caller holds the lock.
UrlJob* Find(UrlJob* job) {
  if (job == nullptr) return nullptr;
  for (UrlJob* j = gJobs; j; j = j->next)
    if (j == job) return j;
  return nullptr;
}

void Unlink(UrlJob* job) {
  for (UrlJob** p = &gJobs; *p; p = &(*p)->next) {
    if (*p == job) {
      *p = job->next;
      std::free(job);
      return;
    }
  }
}

}  // namespace

int32_t MapProtocolCode(int32_t code) {
  switch (code) {
    case -12:
    case -13:
    case -14: return WEBDLM_CONNECT_FAILED;
    case -16:
    case -17: return WEBDLM_STORE_FAILED;
    case -19:
    case -1200: return WEBDLM_SERVER_REFUSED;
    case -401:
    case -407: return WEBDLM_AUTH_REQUIRED;
    default: return WEBDLM_ERROR;
  }
}

UrlJob* CreateJob() {
  TableHold hold;
  if (!hold.held) return nullptr;
  UrlJob* job = static_cast<UrlJob*>(std::calloc(1, sizeof(UrlJob)));
  if (job == nullptr) return nullptr;
  job->state = JOB_STARTED;
  job->next = gJobs;
  gJobs = job;
  return job;
}

int32_t DeleteJob(UrlJob* job) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return WEBDLM_ERROR;
  Unlink(job);
  return WEBDLM_OK;
}

int32_t QueryJob(UrlJob* job, int32_t* received, int32_t* total, int32_t* state) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return WEBDLM_ERROR;
  if (received) *received = job->bytesReceived;
  if (total) *total = job->bytesTotal;
  if (state) *state = job->state;
  return WEBDLM_OK;
}

int32_t SetJobProgress(UrlJob* job, int32_t received, int32_t total) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return WEBDLM_ERROR;
  if (received != 0) job->bytesReceived = received;
  if (total != 0) job->bytesTotal = total;
  return WEBDLM_OK;
}

bool JobStateMayFollow(int32_t from, int32_t to) {
  if (to < JOB_STARTED || to > JOB_DONE) return false;
  if (from == JOB_FAILED || from == JOB_DONE) return to == from;
  return to >= from;
}

bool JobTableCheck() {
  TableHold hold;
  if (!hold.held) return true;
  // A job listed twice makes the list loop: the fast walker meets the slow one.
  for (UrlJob *slow = gJobs, *fast = gJobs; fast && fast->next;) {
    slow = slow->next;
    fast = fast->next->next;
    if (slow == fast) return false;
  }
  for (UrlJob* j = gJobs; j; j = j->next) {
    if (j->state < JOB_STARTED || j->state > JOB_DONE) return false;
    if (j->state != JOB_FAILED && j->result != 0) return false;
  }
  return true;
}

int32_t SetJobState(UrlJob* job, int32_t state, int32_t code) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return WEBDLM_ERROR;
  assert(JobStateMayFollow(job->state, state));
  job->state = state;
  if (state == JOB_DONE) job->bytesTotal = job->bytesReceived;
  job->result = state == JOB_FAILED ? MapProtocolCode(code) : 0;
  return WEBDLM_OK;
}

int32_t SetJobStateThen(UrlJob* job, int32_t state, int32_t code, void (*then)(void*), void* arg,
                        bool keepTotal) {
  TableHold hold;
  int32_t r = WEBDLM_ERROR;
  if (hold.held && Find(job) != nullptr) {
    assert(JobStateMayFollow(job->state, state));
    job->state = state;
    if (state == JOB_DONE && !keepTotal) job->bytesTotal = job->bytesReceived;
    job->result = state == JOB_FAILED ? MapProtocolCode(code) : 0;
    r = WEBDLM_OK;
  }
  if (then) then(arg);
  return r;
}

int32_t ReadUnderJobTableLock(int32_t (*read)()) {
  TableHold hold;
  return read();
}

int32_t SetJobLastModified(UrlJob* job, int32_t time) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return WEBDLM_ERROR;
  job->lastModified = time;
  return WEBDLM_OK;
}

int32_t FinishJob(UrlJob* job) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return WEBDLM_ERROR;
  int32_t result;
  if (job->state == JOB_DONE)
    result = WEBDLM_OK;
  else if (job->state == JOB_FAILED)
    result = job->result;
  else
    return WEBDLM_NOT_FINISHED;
  Unlink(job);
  return result;
}

int32_t GetJobLastModified(UrlJob* job) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return 0;
  return job->lastModified;
}

int32_t GetJobState(UrlJob* job) {
  TableHold hold;
  if (!hold.held || Find(job) == nullptr) return 0;
  return job->state;
}

void ReleaseAllJobs() {
  // Unload must not leave jobs behind, so this one waits for the lock.
  TableHold hold(kLockWait, false);
  while (gJobs) {
    UrlJob* next = gJobs->next;
    std::free(gJobs);
    gJobs = next;
  }
}
