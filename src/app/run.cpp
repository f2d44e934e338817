#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "account/uninstall.hpp"
#include "app/command_table.hpp"
#include "app/setup.hpp"
#include "config/dotenv.hpp"
#include "host/desktop.hpp"
#include "platform/process_args.hpp"
#include "platform/process_setup.hpp"

namespace tarnvik::app {

namespace {

constexpr std::string_view kUninstallSwitch = "--delete-cloud-backup";

[[noreturn]] void run_uninstall_cleanup() {
  auto done = account::delete_cloud_backup_on_uninstall();
  if (done) {
    std::fflush(stdout);
    std::exit(0);
  }
  std::string line = "Failed to delete cloud backup: " + done.error() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

void run() {
  config::load_dotenv_from_working_folder();

  // Whole argument, case-sensitive; every other argument is ignored.
  for (const std::string& arg : platform::process_args()) {
    if (arg == kUninstallSwitch) run_uninstall_cleanup();
  }

  platform::prepare_process();
  auto table = std::make_shared<const command::CommandTable>(build_command_table());
  host::DesktopApp desktop;
  desktop.setup = [](const command::AppHandle& app) { return setup_app(app); };
  desktop.invoke = [table](const command::AppHandle& app, command::InvokeRequest& request) {
    return command::dispatch_invoke(*table, app, request);
  };
  const int code = host::run_desktop(std::move(desktop));
  // Sessions, listeners and waits may still hold runtime threads; ending here
  // without static destructors keeps them from running against freed state.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tarnvik::app
