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
int32_t SetJobLastModified(UrlJob* job, int32_t time);
int32_t FinishJob(UrlJob* job);
int32_t GetJobLastModified(UrlJob* job);
// The job's state, or 0 when the handle names no job.
int32_t GetJobState(UrlJob* job);
void ReleaseAllJobs();
