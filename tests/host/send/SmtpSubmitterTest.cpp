// Submitting mail over SMTP to a loopback server that keeps what it takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "host/send/SmtpSubmitter.h"
#include "host/store/MimeMessage.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/LoopbackSmtpServer.h"

namespace {

using mailhost::ParseRecipients;
using mailhost::SmtpConfig;
using mailhost::SmtpResult;
using mailhost::SmtpSubmitter;
using mailhost::WithoutPassword;
using testsupport::LoopbackSmtpServer;
using testsupport::SmtpServerOptions;
using testsupport::TestCertificate;
using Tls = SmtpServerOptions::Tls;

constexpr const char* kFrom = "me@sender.test";
const std::string kSmallMessage =
    "From: me@sender.test\r\nTo: you@rcpt.test\r\nSubject: hello\r\n\r\nA line.\r\n";

// A voice message as mailhost builds one, whose text has lines that begin
// with dots (SMTP's end-of-data marker among them), with 200 KB of binary;
// with CRLF line ends, as SMTP carries it.
std::string MessageWithAttachment() {
  std::mt19937 random(7);
  mailhost::StoredItem mail{
      .subject = "voice",
      .body = ".starts with a dot\n.\n..two dots\n",
      .from = kFrom,
      .to = "a@rcpt.test, b@rcpt.test",
      .attachments = {{"Sonvera.mp3", std::vector<std::uint8_t>(200 * 1024)}}};
  for (auto& byte : mail.attachments[0].bytes) byte = static_cast<std::uint8_t>(random());
  std::string message;
  for (char c : mailhost::WriteMimeMessage(mail)) message += c == '\n' ? "\r\n" : std::string(1, c);
  return message;
}

SmtpResult Send(const std::string& url, const std::vector<std::string>& to,
                const std::string& message = kSmallMessage, const std::string& caFile = "") {
  return SmtpSubmitter(SmtpConfig{url, kFrom, caFile}).Submit(to, message);
}

// What a submission that must fail said, or "(sent)".
std::string Failure(const SmtpResult& result) {
  return result.sent ? "(sent)" : result.error;
}

// The N of "gave up after N seconds" in an error, or -1.
long SaidSeconds(const std::string& error) {
  std::smatch found;
  if (!std::regex_search(error, found, std::regex("gave up after (\\d+) seconds?\\.$"))) return -1;
  return std::stol(found[1]);
}

class SmtpSubmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = LoopbackSmtpServer::Unavailable(); !why.empty())
      GTEST_SKIP() << why;
  }
};

// A slow server is given up at the limit that fits it, and the error says
// how long mailhost waited (no less than that limit).
TEST_F(SmtpSubmitterTest, EachLimitEndsItsKindOfSlowServerAndSaysHowLongItWaited) {
  using namespace std::chrono_literals;
  using Slow = SmtpServerOptions::Slow;
  struct Case {
    const char* what;
    Slow where;
    std::chrono::milliseconds interval;
    long SmtpConfig::*limit;
  };
  const Case cases[] = {
      {"a greeting that never comes", Slow::Greeting, 0ms, &SmtpConfig::connectTimeoutSeconds},
      {"a trickled greeting", Slow::Greeting, 500ms, &SmtpConfig::connectTimeoutSeconds},
      {"no answer to the message", Slow::Reply, 0ms, &SmtpConfig::replySeconds},
      {"an answer trickled at 50 bytes a second", Slow::Reply, 20ms, &SmtpConfig::timeoutSeconds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackSmtpServer slow({.slow = c.where, .interval = c.interval});
    // Every limit long but the one looked at.
    SmtpConfig config{slow.Url(), kFrom, ""};
    config.connectTimeoutSeconds = config.replySeconds = config.lowSpeedSeconds = 60;
    config.timeoutSeconds = 120;
    config.*c.limit = 2;
    const SmtpResult result = SmtpSubmitter(config).Submit({"a@rcpt.test"}, kSmallMessage);
    EXPECT_EQ(Failure(result).rfind("The mail server 127.0.0.1:", 0), 0u) << result.error;
    EXPECT_NE(result.error.find(" answered too slowly; mailhost gave up after "), std::string::npos)
        << result.error;
    EXPECT_GE(SaidSeconds(result.error), 2) << result.error;
  }
}

TEST_F(SmtpSubmitterTest, StopEndsASubmissionInProgress) {
  LoopbackSmtpServer stalled({.slow = SmtpServerOptions::Slow::Reply});
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const SmtpResult result = SmtpSubmitter(SmtpConfig{stalled.Url(), kFrom, ""})
                                .Submit({"a@rcpt.test"}, kSmallMessage, &stop);
  stopper.join();
  EXPECT_EQ(Failure(result), "Sending was stopped: mailhost is ending.");
}

TEST(SmtpAddress, APasswordIsNeverShown) {
  const std::pair<const char*, const char*> cases[] = {
      {"smtp://user:secret@host:587", "smtp://user@host:587"},
      {"smtps://user:s@cr@t@host", "smtps://user@host"},
      {"smtp://user@host", "smtp://user@host"},
      {"smtp://host:25", "smtp://host:25"},
      {"host:25", "host:25"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(WithoutPassword(url), shown) << url;
}

TEST(SmtpRecipients, ToTextGivesEveryAddressOnce) {
  EXPECT_EQ(ParseRecipients("a@x.test"), std::vector<std::string>{"a@x.test"});
  EXPECT_EQ(ParseRecipients(" Ann <a@x.test>, b@x.test ;; \"Doe, John\" <j@x.test>, "),
            (std::vector<std::string>{"a@x.test", "b@x.test", "j@x.test"}));
  // Brackets and separators inside quotes and comments belong to the name.
  EXPECT_EQ(ParseRecipients("\"x <y@z>, w\" <real@x.test>, c@x.test (Carl, <c2@x>)"),
            (std::vector<std::string>{"real@x.test", "c@x.test"}));
  EXPECT_EQ(ParseRecipients("\"Quote \\\" inside, still\" <q@x.test>"),
            std::vector<std::string>{"q@x.test"});
  EXPECT_TRUE(ParseRecipients(" , ;").empty());
}

TEST_F(SmtpSubmitterTest, RefusesBeforeConnectingWhatCannotBeSent) {
  LoopbackSmtpServer server;
  const std::string port = std::to_string(server.Port());
  EXPECT_EQ(Failure(Send(server.Url(), {})), "The mail has no recipient.");

  for (const std::string& url :
       {"http://127.0.0.1:" + port, "127.0.0.1:" + port, "imap://127.0.0.1:" + port}) {
    const auto said = Failure(Send(url, {"a@rcpt.test"}));
    EXPECT_NE(said.find("is not an smtp:// or smtps:// address"), std::string::npos) << said;
  }
  // curl refuses a password with an @ of its own; the refusal shows none of it.
  const auto said = Failure(Send("smtp://alice:s3cr@t-pw@127.0.0.1:" + port, {"a@rcpt.test"}));
  EXPECT_NE(said.find("\"smtp://alice@127.0.0.1:" + port + "\" is not"), std::string::npos)
      << said;
  // A line break in an address would be a second command to the server.
  for (const char* bad : {"a@rcpt.test>\r\nRSET", "John Smith", "john", "<a@rcpt.test>"}) {
    EXPECT_EQ(Failure(Send(server.Url(), {"ok@rcpt.test", bad})),
              std::string("The recipient \"") + bad + "\" is not a mail address.");
  }
  EXPECT_FALSE(SmtpSubmitter(SmtpConfig{server.Url(), "", ""}).Submit({"a@x.test"}, "x\r\n").sent);
  EXPECT_TRUE(server.RecipientsAsked().empty());
}

TEST_F(SmtpSubmitterTest, MessageArrivesByteForByteAtEveryRecipient) {
  LoopbackSmtpServer server;
  const std::string message = MessageWithAttachment();
  ASSERT_NE(message.find("\r\n.\r\n"), std::string::npos) << "no end-of-data marker to stuff";
  const SmtpResult result =
      Send(server.Url(), ParseRecipients("A <a@rcpt.test>, b@rcpt.test"), message);
  ASSERT_TRUE(result.sent) << result.error;
  // GMime writes bare LF: each line still goes out as one line, CRLF-ended.
  std::string bare = message;
  std::erase(bare, '\r');
  const SmtpResult fromLf = Send(server.Url(), {"a@rcpt.test"}, bare);
  ASSERT_TRUE(fromLf.sent) << fromLf.error;
  EXPECT_EQ(server.RecipientsAsked(),
            (std::vector<std::string>{"a@rcpt.test", "b@rcpt.test", "a@rcpt.test"}));
  const auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].size(), message.size());
  EXPECT_TRUE(messages[0] == message) << "the server received a different message";
  EXPECT_TRUE(messages[1] == message) << "bare line feeds did not become CRLF";
  EXPECT_EQ(server.Envelope(0), "from me@sender.test\nto a@rcpt.test\nto b@rcpt.test\n");
}

TEST_F(SmtpSubmitterTest, ServerRefusalCarriesItsReply) {
  LoopbackSmtpServer refusingRcpt({.refuseRecipients = {"gone@rcpt.test"}});
  const SmtpResult rcpt = Send(refusingRcpt.Url(), {"a@rcpt.test", "gone@rcpt.test"});
  EXPECT_EQ(rcpt.serverCode, 550);
  EXPECT_EQ(Failure(rcpt),
            "The mail server 127.0.0.1:" + std::to_string(refusingRcpt.Port()) +
                " refused the recipient gone@rcpt.test: 550 5.1.1 mailbox unavailable");
  EXPECT_EQ(refusingRcpt.RecipientsAsked(),
            (std::vector<std::string>{"a@rcpt.test", "gone@rcpt.test"}));
  EXPECT_TRUE(refusingRcpt.Messages().empty()) << "one refused recipient must stop the mail";

  LoopbackSmtpServer refusingData({.refuseData = true});
  const SmtpResult data = Send(refusingData.Url(), {"a@rcpt.test"});
  EXPECT_EQ(data.serverCode, 550);
  EXPECT_NE(Failure(data).find("refused the message: 550 5.7.1 message content rejected"),
            std::string::npos)
      << data.error;
}

TEST_F(SmtpSubmitterTest, ClosedPortFailsAtOnce) {
  const int port = testsupport::ClosedLoopbackPort();
  const SmtpResult result = Send("smtp://127.0.0.1:" + std::to_string(port), {"a@rcpt.test"});
  EXPECT_EQ(result.serverCode, 0);
  EXPECT_EQ(Failure(result).rfind(
                "Could not send the mail through 127.0.0.1:" + std::to_string(port) + ": ", 0),
            0u)
      << result.error;
}

TEST_F(SmtpSubmitterTest, TlsServerIsUsedOnlyWhenItsCertificateIsTrusted) {
  TestCertificate certificate;
  for (const Tls tls : {Tls::StartTls, Tls::Smtps}) {
    LoopbackSmtpServer server({.tls = tls, .identity = certificate.Identity()});
    const SmtpResult untrusted = Send(server.Url(), {"a@rcpt.test"});
    EXPECT_NE(Failure(untrusted).find("is not trusted"), std::string::npos) << untrusted.error;
    EXPECT_TRUE(server.Messages().empty()) << server.Url();

    const SmtpResult trusted =
        Send(server.Url(), {"a@rcpt.test"}, kSmallMessage, certificate.CertificateFile());
    EXPECT_TRUE(trusted.sent) << server.Url() << ": " << trusted.error;
    EXPECT_EQ(server.Messages(), std::vector<std::string>{kSmallMessage}) << server.Url();
  }
}

}  // namespace
