// A request whose set-up cannot add to a libcurl list (out of memory) is
// refused at open with KIT_ERR_MEMORY, and the list built so far is freed
// with the handle rather than lost. This program replaces libcurl's
// curl_slist_append with one that fails for one chosen text and passes every
// other call on to the real one; AddressSanitizer's leak check at exit
// catches a list that was dropped.
#include "../kit_test_host.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
const char* gFailFor = nullptr;  // the text whose append fails; null: none
int gFailed = 0;
}  // namespace

extern "C" curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  using Append = curl_slist* (*)(curl_slist*, const char*);
  static Append real = reinterpret_cast<Append>(dlsym(RTLD_NEXT, "curl_slist_append"));
  if (gFailFor && text && std::strcmp(text, gFailFor) == 0) {
    gFailed++;
    return nullptr;
  }
  return real(list, text);
}

namespace {

struct AppendFault {
  const char* name;
  const char* method;
  const char* url;
  const char* failFor;
  bool extraHeader;  // the request carries X-Fault: 1
};

// Each row fails one append of the set-up: the Expect: line of a PUT (after
// the request's headers are on the list), a header line, the recipient of
// a mail.
const AppendFault kFaults[] = {
    {"PutExpectLine", "PUT", "http://127.0.0.1:18080/dav/fault.txt", "Expect:", true},
    {"HeaderLine", "GET", "http://127.0.0.1:18080/files/hello.txt", "X-Fault: 1", true},
    {"MailRecipient", "PUT", "smtp://127.0.0.1:18025/someone@example.com", "<someone@example.com>", false},
};

class KitAppendFault : public ::testing::TestWithParam<AppendFault> {
 protected:
  void SetUp() override { ASSERT_EQ(HostStart(&host), 1); }
  void TearDown() override {
    gFailFor = nullptr;
    HostStop(&host);
  }
  TestHost host;
};

TEST_P(KitAppendFault, OpenIsRefusedForLackOfMemory) {
  const AppendFault& f = GetParam();
  char body[] = "/tmp/kit-fault-XXXXXX";
  int fd = mkstemp(body);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x\n", 2), 2);
  close(fd);
  RequestSpec spec{f.method, f.url};
  spec.uploadFile = body;
  if (f.extraHeader) spec.headers.push_back({"X-Fault", "1"});
  TestRequest req;
  req.localFile = "x";
  gFailed = 0;
  gFailFor = f.failFor;
  int opened = HostOpen(&host, spec, &req);
  gFailFor = nullptr;
  EXPECT_EQ(gFailed, 1) << "the append was tried";
  EXPECT_EQ(opened, KIT_ERR_MEMORY);
  if (opened == KIT_OK) HostRunUntilComplete(&host, &req);
  EXPECT_EQ(req.completed, 0);
  unlink(body);
}

INSTANTIATE_TEST_SUITE_P(Appends, KitAppendFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<AppendFault>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
