// The mail modules against the loopback SMTP sink: "smtp" sends the body of
// a PUT to the recipient of smtp://host:port/recipient; "mailto" sends to
// the address of mailto://address through its configured relay.
#include "kit_test_host.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Sends mail through the smtp and mailto modules and checks what the local SMTP sink stored. SetUp
// loads the host and writes a message file carrying a marker, a delivery test sends that file with
// HostFetch, and StoredMessage then searches the sink's directory for the marker. Delivery tests
// are skipped when nothing listens on the SMTP port. The refusal test stops at HostOpen and does
// not check for a server.
class KitMail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HostStart(&host), 1);
    scratch = MakeTempDir();
    body = scratch + "/message.txt";
    FILE* f = fopen(body.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Process id and test name keep parallel runs and leftover mail in the shared directory from
    // being mistaken for this message.
    marker = "kit-mail-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fprintf(f, "Subject: %s\r\n\r\nbody of %s\r\n", marker.c_str(), marker.c_str());
    fclose(f);
  }
  void TearDown() override {
    HostStop(&host);
    // The file goes first, because rmdir removes only empty directories.
    unlink(body.c_str());
    rmdir(scratch.c_str());
  }
  // The stored message that carries this test's marker, or "".
  std::string StoredMessage() {
    std::string dir = Servers().dir + "/mail";
    // The stored file may appear after the client has seen completion, so the search is repeated
    // up to 50 times with 20 ms pauses, about one second in all.
    for (int attempt = 0; attempt < 50; attempt++) {
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
          std::string name = e->d_name;
          // The length test comes first so that size() - 4 cannot wrap for short names such as "."
          // and "..".
          if (name.size() < 4 || name.substr(name.size() - 4) != ".eml") continue;
          std::string text = ReadFileText(dir + "/" + name);
          if (text.find(marker) != std::string::npos) {
            closedir(d);
            // Removes the matched message so the sink's directory does not fill up over repeated
            // runs.
            unlink((dir + "/" + name).c_str());
            return text;
          }
        }
        closedir(d);
      }
      usleep(20000);
    }
    return "";
  }
  TestHost host;
  std::string scratch, body, marker;
};

TEST_F(KitMail, SmtpPutDeliversTheBodyToTheRecipient) {
  REQUIRE_SERVER(kSmtpPort);
  TestRequest req;
  // Any non-empty value lets the sink open a stream; the message file is not written to.
  req.localFile = body;
  RequestSpec spec{"PUT", "smtp://127.0.0.1:" + std::to_string(kSmtpPort) + "/someone@example.test"};
  spec.uploadFile = body;
  EXPECT_EQ(HostFetch(&host, spec, &req), KIT_OK);
  std::string stored = StoredMessage();
  EXPECT_NE(stored.find("X-Envelope-To: someone@example.test"), std::string::npos) << stored;
  EXPECT_NE(stored.find("body of " + marker), std::string::npos) << stored;
  bool sent = false;
  // The text may come anywhere among the status messages.
  for (const auto& s : req.statuses) sent = sent || s == "Message sent";
  EXPECT_TRUE(sent);
}

TEST_F(KitMail, MailtoGoesThroughTheConfiguredRelay) {
  REQUIRE_SERVER(kSmtpPort);
  const ConfigTable* c = HostConfig(&host, MODULE_PROTOCOL, "mailto");
  ASSERT_NE(c, nullptr);
  // The mailto URL names only the recipient, so relay, port and sender have to be set before the
  // request is opened.
  ASSERT_EQ(c->set("smtp_server", "127.0.0.1"), KIT_OK);
  ASSERT_EQ(c->set("smtp_port", std::to_string(kSmtpPort).c_str()), KIT_OK);
  ASSERT_EQ(c->set("mail_from", "sender@example.test"), KIT_OK);
  TestRequest req;
  req.localFile = body;
  RequestSpec spec{"PUT", "mailto://friend@example.test"};
  spec.uploadFile = body;
  EXPECT_EQ(HostFetch(&host, spec, &req), KIT_OK);
  std::string stored = StoredMessage();
  EXPECT_NE(stored.find("X-Envelope-From: sender@example.test"), std::string::npos) << stored;
  EXPECT_NE(stored.find("X-Envelope-To: friend@example.test"), std::string::npos) << stored;
}

TEST_F(KitMail, BadRecipientsAndMethodsAreRefusedAtOpen) {
  struct Case {
    const char* method;
    const char* url;
  } cases[] = {
      {"GET", "smtp://127.0.0.1:18025/someone@example.test"},  // mail is sent, not fetched
      {"PUT", "smtp://127.0.0.1:18025/"},                      // no recipient
      {"PUT", "smtp://127.0.0.1:18025/no-at-sign"},
      {"PUT", "smtp://127.0.0.1:18025/a@b>\r\nRCPT TO:<c@d"},  // no command smuggling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TestRequest req;
    RequestSpec spec{c.method, c.url};
    spec.uploadFile = body;
    // Uses HostOpen, not HostFetch, so that the error must come from open itself; completed
    // staying 0 shows that no completion was reported either.
    EXPECT_NE(HostOpen(&host, spec, &req), KIT_OK);
    EXPECT_EQ(req.completed, 0);
  }
}

}  // namespace
