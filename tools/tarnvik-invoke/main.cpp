// tarnvik-invoke: runs commands through the real setup step and dispatcher
// without a window, for tests.
//
//   tarnvik-invoke [options] [CMD [ARGS_JSON]]
//
// Without CMD, calls are read from stdin, one JSON object a line:
//   {"cmd": "ssh_connect", "args": {...}, "id": 1}   a command call
//   {"sleep_ms": 200}                                 pause
//   {"wait_event": "ssh-disconnected", "timeout_ms": 5000}
//                                                     wait for one more such event
// Each answer is printed as a JSON line {"ok": result} or {"err": error}
// (with "id" when the call had one); every emitted event as
// {"event": name, "payload": value}.
//
// Options:
//   --machine-id-file PATH   read the machine id from PATH instead of the
//                            system's (repeatable; an empty or missing file
//                            means no machine id)
//   --concurrent             do not wait for an answer before the next call
//
// Start-up is that of the desktop program: ".env" is loaded from the working
// folder upward, then setup runs; a setup failure prints its text on stderr
// and exits with 101.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "command/fatal.hpp"
#include "app/setup.hpp"
#include "config/dotenv.hpp"
#include "headless_host.hpp"
#include "json/value_parse.hpp"
#include "json/writer.hpp"
#include "platform/process_setup.hpp"

namespace {

using tarnvik::command::InvokeRequest;
using tarnvik::command::Reply;
using tarnvik::command::Responder;

// Counts answers still outstanding so the harness can wait for them.
class Pending {
 public:
  void add() {
    std::lock_guard l(mu_);
    ++n_;
  }
  void done() {
    {
      std::lock_guard l(mu_);
      --n_;
    }
    cv_.notify_all();
  }
  void wait_all() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return n_ == 0; });
  }
  void wait_below(std::size_t n) {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return n_ < n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t n_ = 0;
};

struct Harness {
  tarnvik::invoke::LineWriter out;
  std::shared_ptr<tarnvik::invoke::HeadlessHost> host;
  std::unique_ptr<tarnvik::command::AppHandle> app;
  tarnvik::command::CommandTable table;
  Pending pending;
  bool concurrent = false;

  void call(std::string cmd, nlohmann::json args, std::optional<nlohmann::json> id) {
    pending.add();
    Responder responder([this, id](Reply reply) {
      std::string line = "{";
      if (id) line += "\"id\":" + id->dump() + ",";
      line += reply.ok ? "\"ok\":" : "\"err\":";
      line += reply.json;
      line += "}";
      out.write(line);
      pending.done();
    });
    InvokeRequest request{std::move(cmd), std::move(args), std::move(responder)};
    if (!tarnvik::command::dispatch_invoke(table, *app, request)) {
      request.responder.reject(tarnvik::command::command_not_found(request.command));
    }
    if (!concurrent) pending.wait_all();
  }

  void line(const std::string& text) {
    // The page's argument text goes through the same strict parser as in the
    // desktop host, so "-0" and repeated keys read the same way.
    auto parsed = tarnvik::json::parse_value(text);
    if (!parsed || !parsed->is_object()) {
      // The line may not be UTF-8; the writer turns such bytes into U+FFFD.
      out.write(tarnvik::json::json_to_text(nlohmann::json{{"err", "harness: not a JSON object: " + text}}));
      return;
    }
    nlohmann::json msg = std::move(*parsed);
    if (auto s = msg.find("sleep_ms"); s != msg.end() && s->is_number_unsigned()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(s->get<std::uint64_t>()));
      return;
    }
    if (auto w = msg.find("wait_event"); w != msg.end() && w->is_string()) {
      const auto timeout = std::chrono::milliseconds(msg.value("timeout_ms", 10000));
      const std::string name = w->get<std::string>();
      const auto seen = msg.value("after", host->event_count(name));
      if (!host->wait_for_event(name, seen, timeout)) {
        out.write(nlohmann::json{{"err", "harness: timed out waiting for event " + name}}.dump());
      }
      return;
    }
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string()) {
      out.write(nlohmann::json{{"err", "harness: missing \"cmd\""}}.dump());
      return;
    }
    std::optional<nlohmann::json> id;
    if (auto i = msg.find("id"); i != msg.end()) id = *i;
    nlohmann::json args = msg.contains("args") ? msg["args"] : nlohmann::json::object();
    call(cmd->get<std::string>(), std::move(args), id);
  }
};

[[noreturn]] void usage() {
  std::fputs("usage: tarnvik-invoke [--machine-id-file PATH]... [--concurrent] [CMD [ARGS_JSON]]\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  tarnvik::config::load_dotenv_from_working_folder();
  tarnvik::platform::prepare_process();

  std::optional<std::vector<std::filesystem::path>> machine_ids;
  bool concurrent = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--machine-id-file") {
      if (++i >= argc) usage();
      if (!machine_ids) machine_ids.emplace();
      machine_ids->emplace_back(argv[i]);
    } else if (arg == "--concurrent") {
      concurrent = true;
    } else if (arg.rfind("--", 0) == 0) {
      usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() > 2) usage();

  auto harness = std::make_unique<Harness>();
  harness->concurrent = concurrent;
  harness->host = std::make_shared<tarnvik::invoke::HeadlessHost>(harness->out, machine_ids);
  auto runtime = std::make_shared<tarnvik::command::Runtime>(
      std::max<std::size_t>(8, std::thread::hardware_concurrency()));
  harness->app = std::make_unique<tarnvik::command::AppHandle>(harness->host, runtime);
  harness->host->set_output_credit(tarnvik::terminal::output_credit(*harness->app));

  if (auto setup = tarnvik::app::setup_app(*harness->app); !setup) {
    tarnvik::command::fatal_stop(setup.error());
  }
  harness->table = tarnvik::app::build_command_table();

  if (!positional.empty()) {
    nlohmann::json args = nlohmann::json::object();
    if (positional.size() == 2) {
      auto parsed = tarnvik::json::parse_value(positional[1]);
      if (!parsed) {
        std::fprintf(stderr, "tarnvik-invoke: ARGS_JSON: %s\n", parsed.error().c_str());
        return 2;
      }
      args = std::move(*parsed);
    }
    harness->call(positional[0], std::move(args), std::nullopt);
  } else {
    std::string text;
    while (std::getline(std::cin, text)) {
      if (!text.empty()) harness->line(text);
    }
  }
  harness->pending.wait_all();
  std::fflush(stdout);
  // Sessions and listeners may still own runtime threads; a test harness ends
  // here without tearing them down one by one.
  std::_Exit(0);
}
