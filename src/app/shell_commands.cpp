/*
 * Small commands that answer from the call's arguments, the stored device id or the managed
 * AppConfig, and the function that puts them in the command table.
 */
#include "app/shell_commands.hpp"

#include "command/data_dir.hpp"
#include "command/fatal.hpp"
#include "config/app_config.hpp"

namespace tarnvik::app {

namespace {

command::CommandResult greet(const command::CommandCall& call) {
  command::Args args(call);
  auto name = args.text("name");
  // A failed read shows on args, not on name, so this check comes before name is used.
  if (!args) return args.failure();
  return command::json_string("Hello, " + name + ", welcome to Tarnvik!");
}

command::CommandResult get_device_user_id(const command::CommandCall& call) {
  // setup_app makes the same call for StorageManager and stops the process on failure; here the
  // error just goes back to the caller.
  auto id = command::load_or_create_device_id(call.app());
  if (!id) return id.failure();
  return command::json_string(*id);
}

command::CommandResult get_oauth_client_config(const command::CommandCall& call) {
  auto config = call.app().try_state<config::AppConfig>();
  // Registered by setup before any command is delivered.
  if (!config) command::fatal_stop("AppConfig is not registered");
  // Only the id: the secret never leaves the back end.
  return command::json_of(nlohmann::json{{"client_id", config->client_id}});
}

}  // namespace

void register_shell_commands(command::CommandTable& table) {
  table.add_inline("greet", greet);
  table.add_inline("get_device_user_id", get_device_user_id);
  table.add_inline("get_oauth_client_config", get_oauth_client_config);
}

}  // namespace tarnvik::app
