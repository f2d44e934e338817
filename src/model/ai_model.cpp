/*
 * Ties the two AI records to the generic JSON code in json/record.hpp. A Schema lists each
 * record's keys beside the members that hold them, and the functions further down pass a record, a
 * list or a key to a json:: template that works from that Schema. Callers see plain functions and
 * need not include the template header. No state is kept between calls.
 */
#include "model/ai_model.hpp"

#include "json/record.hpp"

namespace tarnvik::json {

// A template may only be specialised in a namespace that encloses it, hence the separate
// tarnvik::json block. It has to stand before the first function that uses the Schema.
template <>
struct Schema<model::AIModel> {
  using M = model::AIModel;
  static constexpr std::string_view name = "AIModel";
  // Order counts as well as spelling: key numbers run from 0 in this order, so id is 0, api_key is
  // 5 and updated_at is 10.
  static constexpr auto fields = std::make_tuple(
      field("id", &M::id), field("api_format", &M::api_format), field("request_url", &M::request_url),
      field("use_full_url", &M::use_full_url), field("model_id", &M::model_id), field("api_key", &M::api_key),
      field("display_name", &M::display_name), field("context_window_input", &M::context_window_input),
      field("context_window_output", &M::context_window_output), field("created_at", &M::created_at),
      field("updated_at", &M::updated_at));
};

template <>
struct Schema<model::AiMessage> {
  using A = model::AiMessage;
  static constexpr std::string_view name = "AiMessage";
  static constexpr auto fields = std::make_tuple(field("role", &A::role), field("content", &A::content));
};

}  // namespace tarnvik::json

namespace tarnvik::model {

void ai_model_to_json(const AIModel& m, std::string& out) { json::write_record(out, m); }

// The writer appends, so starting from an empty string leaves exactly one record in the result.
std::string ai_model_to_json(const AIModel& m) {
  std::string out;
  json::write_record(out, m);
  return out;
}

nlohmann::json ai_model_to_json_value(const AIModel& m) { return json::record_to_value(m); }

std::string ai_model_list_to_json(const std::vector<AIModel>& list) {
  std::string out;
  json::write_list(out, list);
  return out;
}

std::optional<std::size_t> ai_model_key_index(std::string_view key) { return json::key_index<AIModel>(key); }

Result<AIModel> ai_model_from_json(const nlohmann::json& value) {
  return json::record_from_value<AIModel>(value);
}

Result<AIModel> ai_model_from_json_array(const nlohmann::json& value) {
  return json::record_from_value_array<AIModel>(value);
}

Result<std::vector<AIModel>> ai_model_list_from_json(const nlohmann::json& value) {
  return json::list_from_value<AIModel>(value);
}

// Takes the value by value, so a caller can move a parsed subtree in instead of copying it.
Result<std::vector<AIModel>> ai_model_list_from_backup(nlohmann::json value) {
  return json::list_from_value<AIModel>(value);
}

Result<std::vector<AIModel>> ai_model_list_from_text(std::string_view text) {
  return json::list_from_text<AIModel>(text);
}

std::optional<std::size_t> ai_message_key_index(std::string_view key) {
  return json::key_index<AiMessage>(key);
}

// Messages have readers but no writers here; role and content are the two keys looked for.
Result<AiMessage> ai_message_from_json(const nlohmann::json& value) {
  return json::record_from_value<AiMessage>(value);
}

Result<AiMessage> ai_message_from_json_array(const nlohmann::json& value) {
  return json::record_from_value_array<AiMessage>(value);
}

Result<std::vector<AiMessage>> ai_message_list_from_json(const nlohmann::json& value) {
  return json::list_from_value<AiMessage>(value);
}

}  // namespace tarnvik::model
