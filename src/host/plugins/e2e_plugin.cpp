// Test-only operations for the end-to-end pages (builds with
// TARNVIK_E2E_PAGES): answers and events that come from worker threads.
#include <algorithm>
#include <chrono>
#include <thread>

#include <boost/asio/post.hpp>

#include "host/plugins/plugins.hpp"

namespace tarnvik::host {

namespace {

// A missing or non-integer "delayMs" counts as 0, and an integer is held to 0 to 10000 ms: -5
// becomes 0 and 25000 becomes 10000.
int delay_ms(const PluginArgs& args) {
  const auto* d = args.find("delayMs");
  if (d == nullptr || !d->is_number_integer()) return 0;
  return std::clamp(d->get<int>(), 0, 10000);
}

class E2ePlugin final : public Plugin {
 public:
  explicit E2ePlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "e2e"; }

  bool handle(PluginCall& call) override {
    const int delay = delay_ms(call.args);
    if (call.operation == "echo") {
      // {value, delayMs}: the value back, answered from a worker.
      auto value = call.args.value("value");
      // Bad arguments are answered right here, before any work is posted.
      if (!value) {
        call.responder.reject(value.error());
        return true;
      }
      // The job owns the responder from here on, so `call.responder` must not be used after this
      // statement. Returning true claims the call although its answer is still to come.
      boost::asio::post(shell_.app().executor(),
                        [delay, value = std::move(*value), responder = std::move(call.responder)]() mutable {
                          std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                          resolve_json(responder, value);
                        });
      return true;
    }
    if (call.operation == "emit") {
      // {event, payloads: [...], delayMs}: each payload emitted from a worker.
      auto event = call.args.text("event");
      auto payloads = call.args.value("payloads");
      // A missing "payloads" and one that is not an array get the same message; a bad "event" is
      // reported first.
      if (!event || !payloads || !payloads->is_array()) {
        call.responder.reject(!event ? event.error() : "payloads must be a list");
        return true;
      }
      // The job holds its own copy of the app handle and does not touch `shell_`, which belongs to
      // the main thread.
      boost::asio::post(shell_.app().executor(),
                        [delay, app = shell_.app(), event = std::move(*event),
                         payloads = std::move(*payloads), responder = std::move(call.responder)]() mutable {
                          std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                          for (const auto& p : payloads) app.emit(event, p);
                          // The count goes out after the last emit: two payloads answer 2, and an
                          // empty list emits nothing and answers 0.
                          resolve_json(responder, payloads.size());
                        });
      return true;
    }
    return false;
  }

 private:
  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_e2e_plugin(Shell& shell) { return std::make_unique<E2ePlugin>(shell); }

}  // namespace tarnvik::host
