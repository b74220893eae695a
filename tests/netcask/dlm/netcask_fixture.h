// The fixture of the tests that drive libnetcask.so as a host does: the
// library is loaded and initialised with a private web files directory, and
// unloaded at the end.
#pragma once
#include <gtest/gtest.h>

#include "tests/netcask/dlm/loopback_servers.h"
#include "tests/netcask/dlm/netcask_loader.h"

class NetcaskTest : public ::testing::Test {
 protected:
  NetcaskExports nc{};
  ScratchDir scratch;
  bool initialised = false;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadNetcask(&nc, &error)) << error;
    setenv("KX_WEBFILES_DIR", (scratch.path + "/").c_str(), 1);
    ASSERT_EQ(nc.webDlm_initialize(), WEBDLM_OK);
    initialised = true;
  }
  void TearDown() override {
    if (initialised) {
      EXPECT_EQ(nc.webDlm_unload(), 0);
    }
  }
  // Starts a job and waits for its end.
  JobOutcome Fetch(const char* method, const std::string& url, const std::string& local,
                   const char* credentials = nullptr, int32_t notAfter = 0) {
    WebDlmJob job = nc.webDlm_urlRequestBegin(method, url.c_str(), local.empty() ? nullptr : local.c_str(),
                                              credentials, 0, notAfter);
    EXPECT_NE(job, 0) << method << " " << url;
    if (job == 0) return JobOutcome{};
    JobOutcome o = WaitForJob(nc, job);
    EXPECT_TRUE(o.ended) << "job did not end: " << url;
    EXPECT_EQ(nc.webDlm_getUrlFinish(job), WEBDLM_ERROR) << "a finished job must be released";
    return o;
  }
};
