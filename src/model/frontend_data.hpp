// The interface's per-connection data that full backups carry: command
// history, notes and snippets. Read from command arguments (JSON values) and
// written into the backup document as JSON values; nothing else.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace tarnvik::model {

struct CommandHistoryEntry {
  std::string id;
  std::string command;
  std::string timestamp;

  bool operator==(const CommandHistoryEntry&) const = default;
};

struct ConnectionCommandHistory {
  std::string connection_id;  // the interface's connection key ("id:" + id, ...)
  std::vector<CommandHistoryEntry> history;

  bool operator==(const ConnectionCommandHistory&) const = default;
};

struct ConnectionNotes {
  std::string connection_id;
  std::string notes;

  bool operator==(const ConnectionNotes&) const = default;
};

struct SnippetEntry {
  std::string id;
  std::string label;
  std::string script;
  std::string created_at;

  bool operator==(const SnippetEntry&) const = default;
};

struct ConnectionSnippets {
  std::string connection_id;
  std::vector<SnippetEntry> snippets;

  bool operator==(const ConnectionSnippets&) const = default;
};

Result<std::vector<ConnectionCommandHistory>> connection_command_history_list_from_json(
    const nlohmann::json& value);
Result<std::vector<ConnectionNotes>> connection_notes_list_from_json(const nlohmann::json& value);
Result<std::vector<ConnectionSnippets>> connection_snippets_list_from_json(const nlohmann::json& value);

nlohmann::json connection_command_history_to_json_value(const ConnectionCommandHistory& h);
nlohmann::json connection_notes_to_json_value(const ConnectionNotes& n);
nlohmann::json connection_snippets_to_json_value(const ConnectionSnippets& s);

}  // namespace tarnvik::model
