#include "storage/storage_commands.hpp"

#include "json/writer.hpp"
#include "storage/backup.hpp"
#include "storage/record_files.hpp"
#include "storage/record_lists.hpp"

namespace tarnvik::storage {

namespace {

using command::CommandCall;
using command::CommandResult;
using command::JsonText;

// The manager is copied under its lock and the lock released at once: file
// access and key derivation run on the copy.
Result<StorageManager> manager_copy(const CommandCall& call) {
  auto state = call.managed<command::Guarded<StorageManager>>("state");
  if (!state) return state.failure();
  return (*state)->copy();
}

CommandResult null_or_error(const Status& status) {
  if (!status) return status.failure();
  return command::json_null();
}

template <class T>
CommandResult list_result(const Result<std::vector<T>>& list) {
  if (!list) return list.failure();
  return JsonText{list_to_text(*list)};
}

CommandResult value_result(const Result<nlohmann::json>& value) {
  if (!value) return value.failure();
  return JsonText{json::json_to_text(*value)};
}

CommandResult save_connections_cmd(const CommandCall& call) {
  auto list = call.read("connections", model::connection_list_from_json);
  if (!list) return list.failure();
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return null_or_error(save_connections(*manager, *list));
}

CommandResult load_connections_cmd(const CommandCall& call) {
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return list_result(load_connections(*manager));
}

CommandResult save_keychain_cmd(const CommandCall& call) {
  auto list = call.read("keychain", model::ssh_key_list_from_json);
  if (!list) return list.failure();
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return null_or_error(save_keychain(*manager, *list));
}

CommandResult load_keychain_cmd(const CommandCall& call) {
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return list_result(load_keychain(*manager));
}

CommandResult save_port_forwards_cmd(const CommandCall& call) {
  auto list = call.read("rules", model::port_forward_rule_list_from_json);
  if (!list) return list.failure();
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return null_or_error(save_port_forwards(*manager, *list));
}

CommandResult load_port_forwards_cmd(const CommandCall& call) {
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return list_result(load_port_forwards(*manager));
}

CommandResult save_tokens_cmd(const CommandCall& call) {
  auto tokens = call.value("tokens");
  if (!tokens) return tokens.failure();
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return null_or_error(save_tokens(*manager, *tokens));
}

CommandResult load_tokens_cmd(const CommandCall& call) {
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return value_result(load_tokens(*manager));
}

CommandResult clear_tokens_cmd(const CommandCall& call) {
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return null_or_error(clear_tokens(*manager));
}

CommandResult text_result(const Result<std::string>& text) {
  if (!text) return text.failure();
  return command::json_string(*text);
}

CommandResult backup_data_cmd(const CommandCall& call) {
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return text_result(backup_data(*manager));
}

CommandResult backup_data_with_frontend_data_cmd(const CommandCall& call) {
  FrontendData frontend;
  auto history = call.read("commandHistory", model::connection_command_history_list_from_json);
  if (!history) return history.failure();
  auto notes = call.read("notes", model::connection_notes_list_from_json);
  if (!notes) return notes.failure();
  auto snippets = call.read("snippets", model::connection_snippets_list_from_json);
  if (!snippets) return snippets.failure();
  auto os_types = call.opt_value("osTypes");
  if (!os_types) return os_types.failure();
  auto settings = call.opt_value("settings");
  if (!settings) return settings.failure();
  auto ai_contexts = call.opt_value("aiContexts");
  if (!ai_contexts) return ai_contexts.failure();
  frontend.command_history = std::move(*history);
  frontend.notes = std::move(*notes);
  frontend.snippets = std::move(*snippets);
  frontend.os_types = os_types->value_or(nullptr);
  frontend.settings = settings->value_or(nullptr);
  frontend.ai_contexts = ai_contexts->value_or(nullptr);

  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return text_result(backup_data_with_frontend_data(*manager, frontend));
}

CommandResult decrypt_backup_cmd(const CommandCall& call) {
  auto text = call.text("backupData");
  if (!text) return text.failure();
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return value_result(decrypt_backup_text(*manager, *text));
}

CommandResult restore_data_cmd(const CommandCall& call) {
  auto text = call.text("backupData");
  if (!text) return text.failure();
  auto manager = manager_copy(call);
  if (!manager) return manager.failure();
  return value_result(restore_data(*manager, *text));
}

}  // namespace

void register_storage_commands(command::CommandTable& table) {
  using command::Runs;
  table.add_task("storage_save_connections", save_connections_cmd);
  table.add_task("storage_load_connections", load_connections_cmd);
  table.add_task("storage_save_keychain", save_keychain_cmd);
  table.add_task("storage_load_keychain", load_keychain_cmd);
  table.add_task("storage_save_port_forwards", save_port_forwards_cmd);
  table.add_task("storage_load_port_forwards", load_port_forwards_cmd);
  table.add_task("storage_save_tokens", save_tokens_cmd);
  table.add_task("storage_load_tokens", load_tokens_cmd);
  table.add_task("storage_clear_tokens", clear_tokens_cmd);
  table.add_task("storage_backup_data", backup_data_cmd);
  table.add_task("storage_backup_data_with_frontend_data",
            backup_data_with_frontend_data_cmd);
  table.add_task("storage_decrypt_backup", decrypt_backup_cmd);
  table.add_task("storage_restore_data", restore_data_cmd);
}

}  // namespace tarnvik::storage
