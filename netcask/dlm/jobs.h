// The job table: one UrlJob per webDlm_urlRequestBegin, in a list newest
// first, shared by the caller's thread (create, query, finish, release) and
// the browser thread (progress, state and Last-Modified from the request
// callbacks). Every operation finds its job by handle under the table's lock,
// so a stale or foreign handle is refused and a request that outlives its job
// changes nothing.
#pragma once
#include <cstdint>

struct UrlJob {
  int32_t bytesReceived;
  int32_t bytesTotal;
  int32_t state;         // 1 started .. 6 finishing, 7 failed, 8 done
  int32_t lastModified;  // seconds since 1970, 0 until known
  int32_t result;        // 0, or the mapped failure code in state 7
  UrlJob* next;
};

// The job's result for a protocol code that ended a failed transfer.
int32_t MapProtocolCode(int32_t code);

// A new job in state 1 at the head of the table; nullptr when the table
// stays busy or memory runs out.
UrlJob* CreateJob();
int32_t DeleteJob(UrlJob* job);
int32_t QueryJob(UrlJob* job, int32_t* received, int32_t* total, int32_t* state);
int32_t SetJobProgress(UrlJob* job, int32_t received, int32_t total);
int32_t SetJobState(UrlJob* job, int32_t state, int32_t code);
// SetJobState, and then(arg) under the same hold of the table's lock (also
// when the job is gone, and without the lock when it stays busy). With
// keepTotal, a job done keeps the total its headers gave (a HEAD, whose
// size is all it fetched) instead of taking the bytes received.
int32_t SetJobStateThen(UrlJob* job, int32_t state, int32_t code, void (*then)(void*), void* arg,
                        bool keepTotal = false);
// read() under the table's lock (without it when the lock stays busy).
int32_t ReadUnderJobTableLock(int32_t (*read)());
int32_t SetJobLastModified(UrlJob* job, int32_t time);
int32_t FinishJob(UrlJob* job);
int32_t GetJobLastModified(UrlJob* job);
// The job's state, or 0 when the handle names no job.
int32_t GetJobState(UrlJob* job);
void ReleaseAllJobs();

// The table's invariants, which the tests check after each operation: every
// job's state is one of 1..8 and its result is 0 outside state 7, and the
// list ends (holds no job twice). True when they hold (also when the lock
// stays busy: nothing could be read).
bool JobTableCheck();
// A job's state only moves forward: from 1 (set again when the open
// succeeds) through the phases 2..6 to 7 failed or 8 done, which it keeps.
bool JobStateMayFollow(int32_t from, int32_t to);
