// Loading the library under test and polling its jobs.
#include "tests/netcask/dlm/netcask_loader.h"

#include <chrono>
#include <dlfcn.h>
#include <thread>

// Opens the shared library, fills a table of function pointers from it, and polls download jobs
// through that table. LoadNetcask has to succeed before either wait function is used, since both
// call the bound pointers without checking them. WaitForJob runs to an end state and collects the
// result, which releases the job; WaitForState returns as soon as its predicate accepts a state
// and leaves the job for the caller to collect.
const char* NetcaskLibraryPath() { return NETCASK_LIBRARY; }

bool LoadNetcask(NetcaskExports* nc, std::string* error) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails with a
  // dlerror text instead of in the middle of a test.
  nc->handle = dlopen(NetcaskLibraryPath(), RTLD_NOW | RTLD_LOCAL);
  if (nc->handle == nullptr) {
    if (error) *error = dlerror();
    return false;
  }
  bool ok = true;
  auto bind = [&](auto& fn, const char* name) {
    void* p = dlsym(nc->handle, name);
    if (p == nullptr) {
      // Binding goes on after a miss, so the error text gathers each missing name. It is appended
      // to, so the caller should pass an empty string.
      ok = false;
      if (error) *error += std::string("missing ") + name + "; ";
    }
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  bind(nc->initialize, "initialize");
  bind(nc->webDlm_initialize, "webDlm_initialize");
  bind(nc->webDlm_unload, "webDlm_unload");
  bind(nc->webDlm_urlRequestBegin, "webDlm_urlRequestBegin");
  bind(nc->webDlm_getUrlProgress, "webDlm_getUrlProgress");
  bind(nc->webDlm_getUrlFinish, "webDlm_getUrlFinish");
  bind(nc->webDlm_getLastModified, "webDlm_getLastModified");
  bind(nc->webDlm_isBrowserWorking, "webDlm_isBrowserWorking");
  bind(nc->webDlm_stopBrowser, "webDlm_stopBrowser");
  bind(nc->webDlm_setOption, "webDlm_setOption");
  bind(nc->webDlm_getOption, "webDlm_getOption");
  bind(nc->webDlm_setFileAttributes, "webDlm_setFileAttributes");
  bind(nc->weblFile_addEntry, "weblFile_addEntry");
  bind(nc->weblFile_findLocalInfoForURL, "weblFile_findLocalInfoForURL");
  bind(nc->weblFile_getLocalFileName, "weblFile_getLocalFileName");
  return ok;
}

JobOutcome WaitForJob(const NetcaskExports& nc, WebDlmJob job, int timeoutMs) {
  JobOutcome o;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (nc.webDlm_getUrlProgress(job, &o.received, &o.total, &o.state) != WEBDLM_OK) break;
    if (o.state == JOB_FAILED || o.state == JOB_DONE) {
      o.ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Read before webDlm_getUrlFinish, which releases the job.
  o.lastModified = nc.webDlm_getLastModified(job);
  // After a timeout or a refused progress call the job is not collected, and the result says
  // WEBDLM_NOT_FINISHED.
  o.result = o.ended ? nc.webDlm_getUrlFinish(job) : WEBDLM_NOT_FINISHED;
  return o;
}

int32_t WaitForState(const NetcaskExports& nc, WebDlmJob job, bool (*pred)(int32_t), int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int32_t received, total, state = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (nc.webDlm_getUrlProgress(job, &received, &total, &state) != WEBDLM_OK) return 0;
    if (pred(state)) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // At the deadline this is the last state polled, which pred did not accept, so callers must
  // check the value.
  return state;
}
