#include "host/web/WebFrontEnd.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/commands/CommandDispatcher.h"
#include "host/commands/CommandTable.h"
#include "host/commands/LineWriter.h"
#include "host/model/MailHost.h"
#include "host/setup/HostSetup.h"
#include "host/setup/UserData.h"
#include "host/web/PageState.h"
#include "host/web/PngPicture.h"
#include "host/web/WebBoxes.h"
#include "platform/Error.h"
#include "platform/Platform.h"
#include "platform/common/DesktopWindows.h"

namespace mailhost {

extern const char* const kPageText;

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kLoopback = "127.0.0.1";
constexpr auto kRefresh = std::chrono::milliseconds(100);  // the meter moves every 50 ms
constexpr auto kUiWait = 2s;  // a command that takes longer answers "pending"
constexpr auto kKeepAlive = 10s;
constexpr std::size_t kLogLines = 200;
constexpr const char* kBoxWaits = "A message box waits for an answer.";

// Lines the host prints, kept for the page and echoed to the terminal.
class LogBuffer : public std::stringbuf {
 public:
  explicit LogBuffer(std::ostream& echo) : m_echo(echo) {}
  // Complete lines written since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    std::string text = str();
    std::size_t from = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
      lines.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    str(text.substr(from));
    for (const auto& line : lines) m_echo << line << std::endl;
    return lines;
  }

 private:
  std::ostream& m_echo;
};

// The state the server threads hand out; written only by the UI thread.
class Published {
 public:
  void Set(std::string state) {
    std::lock_guard lock(m_mutex);
    if (state == m_state) return;
    m_state = std::move(state);
    ++m_version;
    m_changed.notify_all();
  }
  std::string Get() {
    std::lock_guard lock(m_mutex);
    return m_state;
  }
  // The state once it is newer than `seen`, or "" after the wait.
  std::string Next(std::uint64_t& seen, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] { return m_version != seen || m_stopping; });
    if (m_version == seen || m_stopping) return {};
    seen = m_version;
    return m_state;
  }
  void Stop() {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
  }
  bool Stopping() {
    std::lock_guard lock(m_mutex);
    return m_stopping;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_state = "{}";
  std::uint64_t m_version = 0;
  bool m_stopping = false;
};

std::optional<platform::Answer> AnswerNamed(const std::string& word) {
  if (word == "Yes") return platform::Answer::Yes;
  if (word == "No") return platform::Answer::No;
  if (word == "OK") return platform::Answer::Ok;
  return std::nullopt;
}

constexpr std::size_t kRowsAtOnce = 500;

// A count from a query; `otherwise` for none or one that is no number.
std::size_t Count(const std::string& text, std::size_t otherwise) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return otherwise;
  return std::stoul(text);
}

json CommandsJson() {
  json list = json::array();
  for (const auto& spec : Commands())
    list.push_back({{"name", spec.name}, {"usage", spec.usage}, {"help", spec.help}});
  return list;
}

// "smtp://user:secret@host" is shown as "smtp://user@host".
std::string WithoutPassword(const std::string& url) {
  const auto scheme = url.find("://");
  const auto at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return url;
  const auto colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

class Session {
 public:
  Session(platform::EventLoop& loop, const platform::DesktopWindows& desktop, MailHost& host,
          CommandDispatcher& dispatcher, WebBoxes& boxes, LogBuffer& log)
      : m_loop(loop),
        m_desktop(desktop),
        m_host(host),
        m_dispatcher(dispatcher),
        m_boxes(boxes),
        m_log(log) {}

  void SetSound(std::string note) { m_extras.soundNote = std::move(note); }
  void SetSending(std::string note) { m_extras.sending = std::move(note); }
  // Another program, or the host, changed a folder.
  void StoreChanged() {
    ++m_storeVersion;
    Publish();
  }

  // On the UI thread: the state as the page will see it now.
  void Publish() {
    for (auto& line : m_log.Take()) {
      m_extras.log.push_back(std::move(line));
      if (m_extras.log.size() > kLogLines) m_extras.log.erase(m_extras.log.begin());
    }
    m_extras.boxes = m_boxes.Waiting();
    try {
      auto state = PageStateJson(m_host, m_desktop, m_extras, m_pictures);
      state["storeVersion"] = m_storeVersion;
      state["boot"] = m_boot;
      m_published.Set(state.dump());
    } catch (const std::exception& e) {
      m_published.Set(json{{"error", e.what()}}.dump());
    }
  }

  // Runs `work` on the UI thread and waits a while for its answer.
  std::pair<int, json> OnUi(std::function<json()> work) {
    auto done = std::make_shared<std::promise<std::pair<int, json>>>();
    auto result = done->get_future();
    m_loop.Post([this, work, done] {
      std::pair<int, json> answer;
      try {
        answer = {200, work()};
      } catch (const std::exception& e) {
        answer = {400, json{{"error", e.what()}}};
      }
      done->set_value(answer);
      Publish();
    });
    if (result.wait_for(kUiWait) != std::future_status::ready) return {202, {{"pending", true}}};
    return result.get();
  }

  json RunLine(const std::string& line) {
    if (!m_boxes.Waiting().empty()) throw platform::Error(kBoxWaits);
    m_extras.lastError.clear();
    auto command = ScriptParser::ParseLine(line, ++m_lines, true);
    if (!command) return {{"ok", true}};
    try {
      m_dispatcher.Run(*command);
      m_loop.RunPending();
    } catch (const std::exception& e) {
      m_extras.lastError = e.what();
      ++m_storeVersion;
      throw;
    }
    ++m_storeVersion;  // a command may have changed any folder
    return {{"ok", true}};
  }

  void Serve(httplib::Server& server) {
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPageText, "text/html; charset=utf-8");
    });
    server.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_published.Get(), "application/json");
    });
    server.Get("/commands", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(CommandsJson().dump(), "application/json");
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto seen = std::make_shared<std::uint64_t>(0);
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream", [this, seen](std::size_t, httplib::DataSink& sink) {
            if (m_published.Stopping()) return false;
            std::string state = m_published.Next(*seen, kKeepAlive);
            const std::string event = state.empty() ? ": alive\n\n" : "data: " + state + "\n\n";
            return sink.write(event.data(), event.size());
          });
    });
    server.Get("/folder", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.get_param_value("name");
      const std::size_t offset = Count(req.get_param_value("offset"), 0);
      const std::size_t limit =
          std::min(Count(req.get_param_value("limit"), kRowsAtOnce), kRowsAtOnce);
      Reply(res,
            OnUi([this, name, offset, limit] { return FolderJson(m_host, name, offset, limit); }));
    });
    server.Get(R"(/picture/(\d{1,6})\.png)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 auto picture = m_pictures.Find(std::stoi(req.matches[1]));
                 auto png = picture ? BitmapToPng(*picture) : std::nullopt;
                 if (!png) {
                   res.status = 404;
                   return;
                 }
                 res.set_header("Cache-Control", "max-age=3600");
                 res.set_content(*png, "image/png");
               });
    server.Post("/command", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string line = req.body;
      Reply(res, OnUi([this, line] { return RunLine(line); }));
    });
    server.Post("/answer", [this](const httplib::Request& req, httplib::Response& res) {
      const auto answer = AnswerNamed(req.body);
      if (!answer) {
        Reply(res, {400, {{"error", "An answer is Yes, No or OK."}}});
        return;
      }
      Reply(res, OnUi([this, answer] {
              m_boxes.Answer(*answer);
              return json{{"ok", true}};
            }));
    });
  }

  void Stop() { m_published.Stop(); }

 private:
  static void Reply(httplib::Response& res, const std::pair<int, json>& answer) {
    res.status = answer.first;
    res.set_content(answer.second.dump(), "application/json");
  }

  platform::EventLoop& m_loop;
  const platform::DesktopWindows& m_desktop;
  MailHost& m_host;
  CommandDispatcher& m_dispatcher;
  WebBoxes& m_boxes;
  LogBuffer& m_log;
  PageExtras m_extras;
  PictureIndex m_pictures;
  Published m_published;
  std::uint64_t m_storeVersion = 0;
  const std::int64_t m_boot = std::chrono::system_clock::now().time_since_epoch().count();
  int m_lines = 0;
};

}  // namespace

int WebFrontEnd::Run(const WebOptions& options, std::ostream& out, std::ostream& errors) {
  LogBuffer logBuffer(out);
  std::ostream logStream(&logBuffer);
  LineWriter writer(logStream);
  HostOptions hostOptions = options.host;
  hostOptions.registryPath = RegistryFileIn(hostOptions.dataFolder);
  std::unique_ptr<HostSetup> setup;
  try {
    setup = std::make_unique<HostSetup>(hostOptions, writer, errors);
  } catch (const std::exception& e) {
    errors << "mailhost: " << e.what() << std::endl;
    return 1;
  }
  auto& loop = setup->Loop();
  MailHost& host = setup->Host();
  Session* session = nullptr;
  setup->OnStoreChanged([&session] {
    if (session) session->StoreChanged();
  });
  WebBoxes boxes(loop, writer, [&session] {
    if (session) session->Publish();
  });
  FrontEnd frontEnd;
  frontEnd.boxes = &boxes;
  frontEnd.notice = [&writer, &session](const std::string& text) {
    writer.Note(text);
    if (session) session->SetSound(text);
  };
  frontEnd.dispatch.baseFolder = std::filesystem::current_path().string();
  frontEnd.dispatch.wait = [&loop](std::chrono::milliseconds duration) {
    bool done = false;
    auto timer = loop.SetTimer(duration, false, [&] {
      done = true;
      loop.Quit();
    });
    while (!done && !loop.Ending()) loop.Run();
    loop.KillTimer(timer);
  };
  frontEnd.dispatch.queueAnswer = [&boxes](platform::Answer answer) { boxes.Queue(answer); };
  auto& dispatcher = setup->Install(std::move(frontEnd));
  auto* desktop = dynamic_cast<platform::DesktopWindows*>(setup->Platform().GetServices().windows);
  if (!desktop) {
    errors << "mailhost: the platform " << setup->Platform().Name() << " draws no windows"
           << std::endl;
    return 1;
  }

  Session web(loop, *desktop, host, dispatcher, boxes, logBuffer);
  session = &web;
  web.SetSending(hostOptions.smtpUrl.empty() ? "" : WithoutPassword(hostOptions.smtpUrl));

  httplib::Server server;
  web.Serve(server);
  const int port = options.port == 0
                       ? server.bind_to_any_port(kLoopback)
                       : (server.bind_to_port(kLoopback, options.port) ? options.port : -1);
  if (port <= 0) {
    errors << "mailhost: cannot listen on " << kLoopback << ":" << options.port << std::endl;
    return 1;
  }
  std::thread serving([&server] { server.listen_after_bind(); });
  const std::string address = "http://" + std::string(kLoopback) + ":" + std::to_string(port) + "/";
  out << "page " << address << std::endl;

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
  boxes.Abandon();
  setup->Shutdown();
  web.Publish();
  web.Stop();
  server.stop();
  serving.join();
  return 0;
}

}  // namespace mailhost
