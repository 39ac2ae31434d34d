#pragma once
// Hands a finished message to a mail server over SMTP (libcurl): smtp:// tries
// STARTTLS and goes on in the clear when the server offers none; smtps:// is
// TLS from the first byte. Certificates are verified against the system's
// store, or only against the config's CA file when it names one. Credentials
// come from the URL (smtp://user:pass@host:587) or from ~/.netrc.
//
// WARNING: with smtp:// and a server that offers no STARTTLS, a login is sent
// in the clear; use smtps:// for a server that is not on this machine.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace mailhost {

struct SmtpConfig {
  std::string url;     // smtp://host[:port] or smtps://host[:port], user:pass@ optional
  std::string from;    // the envelope sender, a bare address
  std::string caFile;  // PEM to trust instead of the system's store; "" for the store
  // How long mailhost waits for a mail server, all in one place: reaching it
  // and its greeting (and TLS, and the login); its answer to one command (a
  // server may scan a message for most of a minute before it answers its
  // end); no session lasts longer than the whole timeout, however it
  // trickles; and sending the message at less than lowSpeedBytes a second
  // for lowSpeedSeconds ends it.
  long connectTimeoutSeconds = 15;
  long replySeconds = 60;
  long timeoutSeconds = 300;
  long lowSpeedBytes = 10;
  long lowSpeedSeconds = 60;
};

struct SmtpResult {
  bool sent = false;
  // For a person: what failed and, where the server answered, its reply
  // ("The mail server refused the recipient b@example.org: 550 5.1.1 ...").
  std::string error;
  long serverCode = 0;  // the reply code of the refusal, 0 when no server spoke
};

// The addresses of a To text: entries separated by commas or semicolons,
// each "addr", "Name <addr>" or "\"Last, First\" <addr>"; empty entries are
// dropped. Entries are not checked here: Submit refuses what is no address.
std::vector<std::string> ParseRecipients(std::string_view toText);

// The URL as a person may see it: "smtp://user:secret@host" is
// "smtp://user@host", the password cut up to the last @, which it may hold.
std::string WithoutPassword(const std::string& url);

class SmtpSubmitter {
 public:
  explicit SmtpSubmitter(SmtpConfig config);

  // `message` is the complete RFC 5322 text with CRLF line ends; lines that
  // begin with "." are escaped on the wire by libcurl. Fails before any
  // connection for no recipients, a malformed address or a scheme that is
  // not smtp or smtps. Blocks until the server has taken or refused it, a
  // limit of the config ended it, or `stop` turned true (checked about once a
  // second). Safe to call from any thread.
  SmtpResult Submit(const std::vector<std::string>& recipients, std::string_view message,
                    const std::atomic<bool>* stop = nullptr) const;

 private:
  SmtpConfig m_config;
};

}  // namespace mailhost
