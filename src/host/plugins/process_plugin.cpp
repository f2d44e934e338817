// Ending and relaunching the program.
#include <cstdio>
#include <vector>

#include "host/plugins/plugins.hpp"
#include "platform/process_args.hpp"
#include "platform/self_replace.hpp"

namespace tarnvik::host {

namespace {

class ProcessPlugin final : public Plugin {
 public:
  explicit ProcessPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "process"; }

  bool handle(PluginCall& call) override {
    if (call.operation == "exit") {
      // A missing or non-integer "code" exits with 0.
      int code = 0;
      if (const auto* c = call.args.find("code"); c != nullptr && c->is_number_integer()) {
        code = c->get<int>();
      }
      // The answer goes out before `quit`, which ends the event loop.
      resolve_json(call.responder, nullptr);
      shell_.quit(code);
      return true;
    }
    if (call.operation == "restart") {
      // The new instance is started before this one quits, so a failed start leaves the program
      // running and the page gets the error.
      if (auto started = relaunch(); !started) {
        call.responder.reject(started.error());
        return true;
      }
      resolve_json(call.responder, nullptr);
      shell_.quit(0);
      return true;
    }
    return false;
  }

 private:
  // A new instance of this executable with the same arguments. The file's
  // path, not /proc/self/exe: after an update that link still starts the
  // old, replaced build.
  static Status relaunch() {
    auto exe = platform::running_executable();
    if (!exe) return fail("Failed to restart: " + exe.error());
    std::vector<std::string> args = platform::process_args();
    // Slot 0 must exist before it is overwritten below, even when no arguments could be had.
    if (args.empty()) args.emplace_back();
    args[0] = exe->string();
    // These pointers borrow the strings in `args`, which must stay unchanged until the spawn call
    // returns. The closing null marks the end of the list for GLib.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // No search flag is given, so GLib takes argv[0] as a path and does not look through PATH.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      std::string message = std::string("Failed to restart: ") + (error != nullptr ? error->message : "");
      if (error != nullptr) g_error_free(error);
      return fail(message);
    }
    return ok_status();
  }

  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin(Shell& shell) { return std::make_unique<ProcessPlugin>(shell); }

}  // namespace tarnvik::host
