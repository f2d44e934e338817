#include "app/shell_commands.hpp"

#include "app/data_dir.hpp"
#include "app/fatal.hpp"
#include "config/app_config.hpp"

namespace tarnvik::app {

namespace {

CommandResult greet(const CommandCall& call) {
  auto name = call.text("name");
  if (!name) return name.failure();
  return json_string("Hello, " + *name + ", welcome to Tarnvik!");
}

CommandResult get_device_user_id(const CommandCall& call) {
  return json_string(load_or_create_device_id(call.app()));
}

CommandResult get_oauth_client_config(const CommandCall& call) {
  auto config = call.app().try_state<config::AppConfig>();
  // Registered by setup before any command is delivered.
  if (!config) fatal_stop("AppConfig is not registered");
  // Only the id: the secret never leaves the back end.
  return json_of(nlohmann::json{{"client_id", config->client_id}});
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.add("greet", Runs::Inline, greet);
  table.add("get_device_user_id", Runs::Inline, get_device_user_id);
  table.add("get_oauth_client_config", Runs::Inline, get_oauth_client_config);
}

}  // namespace tarnvik::app
