// An AppHost for terminal tests: events are kept with their parsed payloads
// and can be waited for. With auto_grant the host gives every session's
// output credit back as soon as it is emitted, as a page that keeps up would.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/app_handle.hpp"
#include "terminal/output_credit.hpp"

namespace tarnvik::testing {

struct Event {
  std::string name;
  std::string payload;  // the JSON text as emitted
};

class EventHost final : public command::AppHost {
 public:
  explicit EventHost(std::filesystem::path data_folder = {}) : data_folder_(std::move(data_folder)) {}

  void emit(std::string_view event, std::string payload_json) override {
    std::function<void(const std::string&, std::size_t)> grant;
    std::string id, data;
    if (event == "terminal-data") {
      // Parsed once, here, outside the lock: waiters look at the text kept
      // per session and never hold up the session thread for long.
      auto parsed = nlohmann::json::parse(payload_json);
      id = parsed.at("session_id").get<std::string>();
      data = parsed.at("data").get<std::string>();
    }
    const std::size_t bytes = data.size();
    {
      std::lock_guard lock(mu_);
      if (event == "terminal-data") {
        outputs_[id] += data;
        grant = grant_;
      }
      events_.push_back(Event{std::string(event), std::move(payload_json)});
    }
    cv_.notify_all();
    if (grant) grant(id, bytes);
  }
  Result<std::filesystem::path> app_data_folder() const override {
    if (data_folder_.empty()) return fail("no data folder in this test");
    return data_folder_;
  }

  // Called with (session id, bytes) for every terminal-data event.
  void set_grant(std::function<void(const std::string&, std::size_t)> grant) {
    std::lock_guard lock(mu_);
    grant_ = std::move(grant);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

  // The concatenated terminal-data text of one session.
  std::string output_of(const std::string& session_id) const {
    std::lock_guard lock(mu_);
    return output_locked(session_id);
  }

  std::size_t count(const std::string& name, const std::string& payload) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& e : events_) n += (e.name == name && e.payload == payload) ? 1 : 0;
    return n;
  }

  // Waits until the session's output contains `needle`. The default limit
  // allows for a shell (or a remote login) starting on a loaded machine; only
  // a failing wait uses it up.
  bool wait_output(const std::string& session_id, const std::string& needle,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      auto it = outputs_.find(session_id);
      return it != outputs_.end() && it->second.find(needle) != std::string::npos;
    });
  }

  // Waits until at least `count` events have come.
  bool wait_events(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  }

  bool wait_event(const std::string& name, const std::string& payload,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (e.name == name && e.payload == payload) return true;
      }
      return false;
    });
  }

 private:
  std::string output_locked(const std::string& session_id) const {
    auto it = outputs_.find(session_id);
    return it == outputs_.end() ? std::string() : it->second;
  }

  std::filesystem::path data_folder_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
  std::map<std::string, std::string> outputs_;  // session id -> its terminal-data text
  std::function<void(const std::string&, std::size_t)> grant_;
};

// An app handle over an EventHost, with a small runtime.
struct TestApp {
  explicit TestApp(bool auto_grant = true, std::filesystem::path data_folder = {})
      : host(std::make_shared<EventHost>(std::move(data_folder))),
        app(host, std::make_shared<command::Runtime>(2)) {
    if (auto_grant) {
      command::AppHandle handle = app;
      host->set_grant([handle](const std::string& id, std::size_t bytes) {
        terminal::output_credit(handle)->grant(id, bytes);
      });
    }
  }
  ~TestApp() { host->set_grant({}); }  // the grant closure holds the handle

  std::shared_ptr<EventHost> host;
  command::AppHandle app;
};

// Children of this process that are zombies (ended, never reaped).
inline std::vector<pid_t> zombie_children() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string stat = ss.str();
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == self && state == 'Z') out.push_back(pid);
    }
    ::closedir(d);
  }
  return out;
}

// Waits until `delivered()` has reached `at_least` and stopped growing (a
// spent output window), up to 20 s, instead of guessing a fixed time: a shell
// can be slow to start on a busy machine. Answers the last count seen.
inline std::size_t wait_until_output_stops(const std::function<std::size_t()>& delivered,
                                           std::size_t at_least) {
  using namespace std::chrono_literals;
  std::size_t last = 0;
  for (auto limit = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < limit;) {
    std::this_thread::sleep_for(300ms);
    const std::size_t now = delivered();
    if (now >= at_least && now == last) break;
    last = now;
  }
  return last;
}

}  // namespace tarnvik::testing
