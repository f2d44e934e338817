/*
 * Maps the per-connection history, notes and snippets to and from JSON values. Five Schemas
 * describe the records, two of them for the elements nested in history and snippets. Readers take
 * a whole list from one JSON value, while writers turn one record at a time into a value. Nothing
 * is shared between the calls.
 */
#include "model/frontend_data.hpp"

#include "json/record.hpp"

namespace tarnvik::json {

template <>
struct Schema<model::CommandHistoryEntry> {
  using H = model::CommandHistoryEntry;
  static constexpr std::string_view name = "CommandHistoryEntry";
  static constexpr auto fields =
      std::make_tuple(field("id", &H::id), field("command", &H::command), field("timestamp", &H::timestamp));
};

// history is a vector of CommandHistoryEntry, so this record relies on the Schema above. Keep the
// element's Schema first, so that it is specialised before anything can instantiate it.
template <>
struct Schema<model::ConnectionCommandHistory> {
  using C = model::ConnectionCommandHistory;
  static constexpr std::string_view name = "ConnectionCommandHistory";
  static constexpr auto fields =
      std::make_tuple(field("connection_id", &C::connection_id), field("history", &C::history));
};

// Here notes is one string, not a list, so no element Schema is needed.
template <>
struct Schema<model::ConnectionNotes> {
  using N = model::ConnectionNotes;
  static constexpr std::string_view name = "ConnectionNotes";
  static constexpr auto fields =
      std::make_tuple(field("connection_id", &N::connection_id), field("notes", &N::notes));
};

template <>
struct Schema<model::SnippetEntry> {
  using S = model::SnippetEntry;
  static constexpr std::string_view name = "SnippetEntry";
  static constexpr auto fields =
      std::make_tuple(field("id", &S::id), field("label", &S::label), field("script", &S::script),
                      field("created_at", &S::created_at));
};

// Nested in the same way: snippets holds SnippetEntry records, described just above.
template <>
struct Schema<model::ConnectionSnippets> {
  using C = model::ConnectionSnippets;
  static constexpr std::string_view name = "ConnectionSnippets";
  static constexpr auto fields =
      std::make_tuple(field("connection_id", &C::connection_id), field("snippets", &C::snippets));
};

}  // namespace tarnvik::json

namespace tarnvik::model {

// The Result carries either the complete vector or a failure, so callers must check it before
// using the list.
Result<std::vector<ConnectionCommandHistory>> connection_command_history_list_from_json(
    const nlohmann::json& value) {
  return json::list_from_value<ConnectionCommandHistory>(value);
}

Result<std::vector<ConnectionNotes>> connection_notes_list_from_json(const nlohmann::json& value) {
  return json::list_from_value<ConnectionNotes>(value);
}

Result<std::vector<ConnectionSnippets>> connection_snippets_list_from_json(const nlohmann::json& value) {
  return json::list_from_value<ConnectionSnippets>(value);
}

// Converts one connection's record together with its nested entries; a caller with several gathers
// the values into an array itself.
nlohmann::json connection_command_history_to_json_value(const ConnectionCommandHistory& h) {
  return json::record_to_value(h);
}

nlohmann::json connection_notes_to_json_value(const ConnectionNotes& n) { return json::record_to_value(n); }

nlohmann::json connection_snippets_to_json_value(const ConnectionSnippets& s) {
  return json::record_to_value(s);
}

}  // namespace tarnvik::model
