// AIModel (a configured AI endpoint) and AiMessage (one chat message), with
// their JSON forms. Messages are only read, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace tarnvik::model {

// A new member also needs an entry in the Schema in ai_model.cpp; without one it is neither
// written nor read.
struct AIModel {
  std::string id;
  std::string api_format;  // exactly "anthropic" selects the Anthropic shape
  std::string request_url;
  // This flag and the two window sizes need their initialisers: without them a default-constructed
  // AIModel would hold indeterminate values.
  bool use_full_url = false;
  std::string model_id;
  // Listed in the Schema like the rest, so JSON made from a model carries it.
  std::string api_key;
  std::optional<std::string> display_name;
  std::uint32_t context_window_input = 0;
  std::uint32_t context_window_output = 0;
  std::string created_at;
  std::string updated_at;

  // Compares every member, timestamps included: two models that differ only in updated_at are
  // unequal.
  bool operator==(const AIModel&) const = default;
};

struct AiMessage {
  std::string role;
  std::string content;

  bool operator==(const AiMessage&) const = default;
};

void ai_model_to_json(const AIModel& m, std::string& out);  // appends
std::string ai_model_to_json(const AIModel& m);
nlohmann::json ai_model_to_json_value(const AIModel& m);
std::string ai_model_list_to_json(const std::vector<AIModel>& list);

// Counts in Schema order, so "request_url" gives 2.
std::optional<std::size_t> ai_model_key_index(std::string_view key);  // 0..10

Result<AIModel> ai_model_from_json(const nlohmann::json& value);
Result<AIModel> ai_model_from_json_array(const nlohmann::json& value);
Result<std::vector<AIModel>> ai_model_list_from_json(const nlohmann::json& value);
// By value, unlike the other readers, so a caller done with its JSON can move it in.
Result<std::vector<AIModel>> ai_model_list_from_backup(nlohmann::json value);
Result<std::vector<AIModel>> ai_model_list_from_text(std::string_view text);

std::optional<std::size_t> ai_message_key_index(std::string_view key);  // 0..1
Result<AiMessage> ai_message_from_json(const nlohmann::json& value);
Result<AiMessage> ai_message_from_json_array(const nlohmann::json& value);
Result<std::vector<AiMessage>> ai_message_list_from_json(const nlohmann::json& value);

}  // namespace tarnvik::model
