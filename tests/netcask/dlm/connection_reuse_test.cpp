// Connections to a server are kept and reused between transfers: nginx on
// loopback logs each request with the serial number of the connection it
// came on, and the tests count the connections a run of requests used.
#include <set>
#include <sstream>
#include <vector>

#include "tests/netcask/dlm/netcask_fixture.h"

namespace {

class ConnectionReuseTest : public NetcaskTest {
 protected:
  NginxServer nginx;

  void SetUp() override {
    NetcaskTest::SetUp();
    nginx.logConnections = true;
    std::string why;
    ASSERT_TRUE(nginx.Start(&why)) << why;
    for (int i = 0; i < 10; i++)
      WriteFile(nginx.www() + "/d" + std::to_string(i), std::string(1000 + i, 'd'));
  }

  // The connection serial number of each logged request, by request URI,
  // in the order nginx logged them.
  std::vector<std::pair<std::string, std::string>> Logged() {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(ReadFile(nginx.accessLog()));
    std::string connection, uri;
    while (in >> connection >> uri) out.emplace_back(connection, uri);
    return out;
  }
};

}  // namespace

// Requests one after another, of every kind a host sends, and answers that
// are failures (a missing document, a refused authorisation, a method not
// allowed) among them: all go over the first connection.
TEST_F(ConnectionReuseTest, RequestsOneAfterAnotherShareOneConnection) {
  struct Case {
    const char* method;
    std::string path;
    int32_t state;
  };
  const std::vector<Case> cases = {
      {"GET", "/d0", JOB_DONE}, {"HEAD", "/d1", JOB_DONE},          {"GET", "/missing", JOB_FAILED},
      {"GET", "/d2", JOB_DONE}, {"GET", "/auth/x", JOB_FAILED},     {"OPTIONS", "/d3", JOB_FAILED},
      {"GET", "/d4", JOB_DONE}, {"DELETE", "/nowhere", JOB_FAILED}, {"GET", "/d5", JOB_DONE},
  };
  int n = 0;
  for (int round = 0; round < 3; round++) {
    for (const Case& c : cases) {
      std::string local = scratch.File("one-" + std::to_string(n++));
      JobOutcome o = Fetch(c.method, nginx.Url(c.path), local);
      EXPECT_EQ(o.state, c.state) << c.method << " " << c.path;
    }
  }
  auto logged = Logged();
  ASSERT_EQ(logged.size(), cases.size() * 3);
  std::set<std::string> connections;
  for (const auto& [connection, uri] : logged) connections.insert(connection);
  EXPECT_EQ(connections.size(), 1u) << ReadFile(nginx.accessLog());
}

// Ten at once need at most ten connections; ten more at once after those
// have ended take the open ones first, so the two batches together never use
// more than ten, and the second uses some of the first's.
TEST_F(ConnectionReuseTest, TransfersAtOnceReuseTheConnectionsOfEarlierOnes) {
  std::vector<std::set<std::string>> used(2);
  for (int batch = 0; batch < 2; batch++) {
    std::vector<WebDlmJob> jobs;
    for (int i = 0; i < 10; i++) {
      std::string local = scratch.File("at-once-" + std::to_string(batch) + "-" + std::to_string(i));
      std::string url = nginx.Url("/d" + std::to_string(i));
      jobs.push_back(nc.webDlm_urlRequestBegin("GET", url.c_str(), local.c_str(), nullptr, 0, 0));
      ASSERT_NE(jobs.back(), 0);
    }
    for (WebDlmJob job : jobs) EXPECT_EQ(WaitForJob(nc, job).state, JOB_DONE);
    auto logged = Logged();
    ASSERT_EQ(logged.size(), size_t(10 * (batch + 1)));
    for (size_t i = size_t(10 * batch); i < logged.size(); i++) used[batch].insert(logged[i].first);
  }
  std::set<std::string> all = used[0];
  all.insert(used[1].begin(), used[1].end());
  EXPECT_LE(all.size(), 10u) << ReadFile(nginx.accessLog());
  EXPECT_LT(all.size(), used[0].size() + used[1].size()) << "no connection of the first batch was reused\n"
                                                         << ReadFile(nginx.accessLog());
}
