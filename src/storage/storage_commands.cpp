/*
 * Offers the storage and backup functions as named commands. A handler reads its arguments, then
 * passes a lambda to on_manager, which answers with an argument error or runs the lambda on a copy
 * of the manager. A small helper then turns the storage result into the command's answer, passing
 * a failure on unchanged. The handlers share no state of their own; what they have in common is
 * the managed StorageManager and the files behind it.
 */
#include "storage/storage_commands.hpp"

#include "json/writer.hpp"
#include "storage/backup.hpp"
#include "storage/record_files.hpp"
#include "storage/record_lists.hpp"

namespace tarnvik::storage {

namespace {

using command::Args;
using command::CommandCall;
using command::CommandResult;
using command::JsonText;

// Runs `act` on a copy of the manager, or answers the call's first argument
// error. The manager is read after the other arguments, so their errors come
// first; it is copied under its lock and the lock released at once: file
// access and key derivation run on the copy.
template <class Act>
CommandResult on_manager(Args& args, Act&& act) {
  auto state = args.managed<command::Guarded<StorageManager>>("state");
  // Handlers do not test their own reads, so this is the one place that stops a call with a bad
  // argument. Without it, act would run on whatever the failed read left behind, and a save could
  // write that over the real list.
  if (!args) return args.failure();
  const StorageManager manager = state->copy();
  return act(manager);
}

// A save or clear has no data to return, so success is answered with JSON null.
CommandResult null_or_error(const Status& status) {
  if (!status) return status.failure();
  return command::json_null();
}

// list_to_text already yields JSON, so it is handed on as it is, with each record's fields in
// declaration order.
template <class T>
CommandResult list_result(const Result<std::vector<T>>& list) {
  if (!list) return list.failure();
  return JsonText{list_to_text(*list)};
}

CommandResult value_result(const Result<nlohmann::json>& value) {
  if (!value) return value.failure();
  return JsonText{json::json_to_text(*value)};
}

// Unlike the list and value answers, this text is sent as one JSON string, so json_string has to
// quote it.
CommandResult text_result(const Result<std::string>& text) {
  if (!text) return text.failure();
  return command::json_string(*text);
}

CommandResult storage_save_connections(const CommandCall& call) {
  Args args(call);
  auto list = args.read("connections", model::connection_list_from_json);
  // The lambda may borrow list by reference because on_manager calls it before returning and does
  // not keep it. The other handlers rely on the same.
  return on_manager(args, [&](const auto& m) { return null_or_error(save_connections(m, list)); });
}

CommandResult storage_load_connections(const CommandCall& call) {
  Args args(call);
  return on_manager(args, [&](const auto& m) { return list_result(load_connections(m)); });
}

CommandResult storage_save_keychain(const CommandCall& call) {
  Args args(call);
  auto list = args.read("keychain", model::ssh_key_list_from_json);
  return on_manager(args, [&](const auto& m) { return null_or_error(save_keychain(m, list)); });
}

CommandResult storage_load_keychain(const CommandCall& call) {
  Args args(call);
  return on_manager(args, [&](const auto& m) { return list_result(load_keychain(m)); });
}

CommandResult storage_save_port_forwards(const CommandCall& call) {
  Args args(call);
  auto list = args.read("rules", model::port_forward_rule_list_from_json);
  return on_manager(args, [&](const auto& m) { return null_or_error(save_port_forwards(m, list)); });
}

CommandResult storage_load_port_forwards(const CommandCall& call) {
  Args args(call);
  return on_manager(args, [&](const auto& m) { return list_result(load_port_forwards(m)); });
}

CommandResult storage_save_tokens(const CommandCall& call) {
  Args args(call);
  // Taken as a free JSON value with no record type to check it against, matching save_tokens,
  // which stores it without looking inside.
  auto tokens = args.value("tokens");
  return on_manager(args, [&](const auto& m) { return null_or_error(save_tokens(m, tokens)); });
}

CommandResult storage_load_tokens(const CommandCall& call) {
  Args args(call);
  return on_manager(args, [&](const auto& m) { return value_result(load_tokens(m)); });
}

CommandResult storage_clear_tokens(const CommandCall& call) {
  Args args(call);
  return on_manager(args, [&](const auto& m) { return null_or_error(clear_tokens(m)); });
}

CommandResult storage_backup_data(const CommandCall& call) {
  Args args(call);
  return on_manager(args, [&](const auto& m) { return text_result(backup_data(m)); });
}

CommandResult storage_backup_data_with_frontend_data(const CommandCall& call) {
  Args args(call);
  FrontendData frontend;
  // The order of these reads decides which error is answered when several arguments are bad: one
  // in commandHistory is reported ahead of one in notes.
  frontend.command_history = args.read("commandHistory", model::connection_command_history_list_from_json);
  frontend.notes = args.read("notes", model::connection_notes_list_from_json);
  frontend.snippets = args.read("snippets", model::connection_snippets_list_from_json);
  // The three optional values become JSON null when the argument is absent, so the backup code
  // gets a defined value in each field.
  frontend.os_types = args.opt_value("osTypes").value_or(nullptr);
  frontend.settings = args.opt_value("settings").value_or(nullptr);
  frontend.ai_contexts = args.opt_value("aiContexts").value_or(nullptr);
  return on_manager(args,
                    [&](const auto& m) { return text_result(backup_data_with_frontend_data(m, frontend)); });
}

CommandResult storage_decrypt_backup(const CommandCall& call) {
  Args args(call);
  auto text = args.text("backupData");
  return on_manager(args, [&](const auto& m) { return value_result(decrypt_backup_text(m, text)); });
}

CommandResult storage_restore_data(const CommandCall& call) {
  Args args(call);
  auto text = args.text("backupData");
  return on_manager(args, [&](const auto& m) { return value_result(restore_data(m, text)); });
}

}  // namespace

// The four commands that replace a whole file with the caller's data are added with add_save, the
// others, storage_clear_tokens among them, with add_task. A load command can write too, when it
// meets a legacy record; that write is covered by the hold_save call inside the save functions of
// record_files.cpp.
void register_storage_commands(command::CommandTable& table) {
  table.add_save("storage_save_connections", storage_save_connections);
  table.add_task("storage_load_connections", storage_load_connections);
  table.add_save("storage_save_keychain", storage_save_keychain);
  table.add_task("storage_load_keychain", storage_load_keychain);
  table.add_save("storage_save_port_forwards", storage_save_port_forwards);
  table.add_task("storage_load_port_forwards", storage_load_port_forwards);
  table.add_save("storage_save_tokens", storage_save_tokens);
  table.add_task("storage_load_tokens", storage_load_tokens);
  table.add_task("storage_clear_tokens", storage_clear_tokens);
  table.add_task("storage_backup_data", storage_backup_data);
  table.add_task("storage_backup_data_with_frontend_data", storage_backup_data_with_frontend_data);
  table.add_task("storage_decrypt_backup", storage_decrypt_backup);
  table.add_task("storage_restore_data", storage_restore_data);
}

}  // namespace tarnvik::storage
