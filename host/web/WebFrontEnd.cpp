#include "host/web/WebFrontEnd.h"

#include <filesystem>
#include <thread>

#include "host/commands/CommandDispatcher.h"
#include "host/commands/LineWriter.h"
#include "host/loader/AddinLoader.h"
#include "host/model/MailHost.h"
#include "host/model/MailItem.h"
#include "host/platforms/PrintedActions.h"
#include "host/platforms/UserData.h"
#include "host/send/SmtpSubmitter.h"
#include "host/store/MaildirStore.h"
#include "host/store/MimeMessage.h"
#include "host/web/PageServer.h"
#include "host/web/PageSession.h"
#include "host/web/PageUpload.h"
#include "host/web/WebBoxes.h"
#include "platform/Error.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxIntegration.h"

namespace mailhost {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr auto kRefresh = std::chrono::milliseconds(100);  // the meter moves every 50 ms

// "smtp://user:secret@host" is shown as "smtp://user@host".
std::string WithoutPassword(const std::string& url) {
  const auto scheme = url.find("://");
  const auto at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return url;
  const auto colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

// Without --from, sent mail is from the user on this machine.
std::string LocalSender() {
  const char* user = std::getenv("USER");
  return std::string(user && *user ? user : "mailhost") + "@localhost";
}

MailItem::Delivery SmtpDelivery(const WebOptions& options) {
  SmtpConfig config;
  config.url = options.smtpUrl;
  const auto senders = ParseRecipients(options.from);  // "Me <me@x>" gives the bare address
  config.from = senders.empty() ? options.from : senders.front();
  return [config](StoredItem& mail) {
    std::string message = WriteMimeMessage(mail);
    // The Sent copy carries the Message-Id and Date the server saw.
    const auto written = ReadMimeMessage(message, false);
    mail.messageId = written.messageId;
    mail.date = written.date;
    const auto result = SmtpSubmitter(config).Submit(ParseRecipients(mail.to), message);
    if (!result.sent) throw platform::Error(result.error);
  };
}

}  // namespace

int WebFrontEnd::Run(const WebOptions& options, std::ostream& out, std::ostream& errors) {
  const std::string registryPath = RegistryFileIn(options.dataFolder);
  LogBuffer logBuffer(out);
  std::ostream logStream(&logBuffer);
  LineWriter writer(logStream);
  platform::LinuxIntegration platform(registryPath);
  platform.registry.SetNoteSink([&writer](const std::string& note) { writer.Note(note); });
  auto& loop = platform.loop;
  PageSession* session = nullptr;
  auto opened = OpenMaildir(options.dataFolder, options.maildir, loop,
                            [&session] { if (session) session->StoreChanged(); }, errors);
  if (!opened) return 1;
  MaildirStore& store = *opened;
  MailHost host(store);
  host.SetDelivery(options.from.empty() ? LocalSender() : options.from,
                   options.smtpUrl.empty() ? nullptr : SmtpDelivery(options));
  WebBoxes boxes(loop, writer, [&session] {
    if (session) session->BoxesChanged();
  });
  platform.GetServices().boxes = &boxes;
  PrintedActions printed(platform.GetServices(), writer);
  platform::ScopedInstall install(platform);

  AddinLoader loader;
  DispatchSetup setup;
  setup.baseFolder = std::filesystem::current_path().string();
  setup.wait = [&loop](std::chrono::milliseconds duration) {
    bool done = false;
    auto timer = loop.SetTimer(duration, false, [&] {
      done = true;
      loop.Quit();
    });
    while (!done) loop.Run();
    loop.KillTimer(timer);
  };
  setup.queueAnswer = [&boxes](platform::Answer answer) { boxes.Queue(answer); };
  CommandDispatcher dispatcher(host, loader, writer, errors, std::move(setup));

  Uploads uploads(DataFolderFor(options.dataFolder) + "/uploads", options.limits.uploadBytes);
  uploads.Sweep();
  PageSession web(loop, platform.windows, host, dispatcher, boxes, logBuffer, uploads);
  session = &web;
  web.SetSending(options.smtpUrl.empty() ? "" : WithoutPassword(options.smtpUrl));

  platform.media.onNotice = [&web, &errors](const std::string& text) {
    errors << text << std::endl;
    web.SetSound(text);
  };

  PageServer server(options.limits);
  web.Serve(server);
  const int port = server.Bind(options.port);
  if (port <= 0) {
    errors << "mailhost: cannot listen on " << kLoopback << ":" << options.port << std::endl;
    return 1;
  }
  std::thread serving([&server] { server.Listen(); });
  const std::string address = server.Address();
  out << "page " << address << std::endl;
  server.KeepTokenIn(DataFolderFor(options.dataFolder) + "/page-token", errors);

  host.SetQuitHook([&loop] { loop.Post([&loop] { loop.Quit(); }); });
  loop.Post([&] {
    try {
      dispatcher.Start();
    } catch (const std::exception& e) {
      errors << "mailhost: " << e.what() << std::endl;
    }
    web.Publish();
    if (options.openBrowser) platform::GetShell().Open(address, "");
  });
  auto refresh = loop.SetTimer(kRefresh, true, [&web] { web.Publish(); });
  while (!host.QuitRequested()) loop.Run();
  loop.KillTimer(refresh);
  if (store.ChangeFd() >= 0) loop.Unwatch(store.ChangeFd());
  boxes.Abandon();
  dispatcher.Shutdown();
  web.Publish();
  web.Stop();
  server.Stop();
  serving.join();
  return 0;
}

}  // namespace mailhost
