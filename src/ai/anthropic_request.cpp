/*
 * Translates between the program's chat messages and the Anthropic JSON format, building body and
 * headers for a request and extracting the text from its reply.
 */
#include "ai/anthropic_request.hpp"

#include <optional>

#include "json/value_parse.hpp"

namespace tarnvik::ai {

nlohmann::json build_anthropic_body(const model::AIModel& model,
                                    const std::vector<model::AiMessage>& messages, std::uint32_t max_tokens) {
  nlohmann::json turns = nlohmann::json::array();
  // Being optional, this tells "no system message" from an empty one. System "A", user "hi",
  // system "B" gives "A\n\nB" here and leaves one turn.
  std::optional<std::string> system;
  for (const auto& m : messages) {
    if (m.role == "system") {
      if (system) {
        *system += "\n\n";
        *system += m.content;
      } else {
        system = m.content;
      }
      continue;
    }
    turns.push_back(nlohmann::json{{"content", m.content}, {"role", m.role}});
  }
  nlohmann::json body{{"max_tokens", max_tokens}, {"messages", std::move(turns)}, {"model", model.model_id}};
  // Added only when present, so a chat without system messages sends no such key.
  if (system) body["system"] = std::move(*system);
  return body;
}

std::vector<util::HttpHeader> anthropic_headers(const model::AIModel& model) {
  return {{"Content-Type", "application/json"},
          {"x-api-key", model.api_key},
          {"anthropic-version", std::string(kAnthropicVersion)}};
}

Result<std::string> parse_anthropic_response(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed) return fail("Failed to parse Anthropic response: " + parsed.error());
  const nlohmann::json& reply = *parsed;
  // Shared by each case in which valid JSON yields no text.
  const auto none = [] { return fail("No content in Anthropic response"); };
  if (!reply.is_object()) return none();
  const auto content = reply.find("content");
  if (content == reply.end() || !content->is_array()) return none();
  std::string out;
  for (const auto& block : *content) {
    // Blocks without a string "text" are skipped, not treated as errors: "Hel", a block of another
    // kind and "lo" give "Hello".
    if (!block.is_object()) continue;
    const auto piece = block.find("text");
    if (piece != block.end() && piece->is_string()) out += piece->get_ref<const std::string&>();
  }
  if (out.empty()) return none();
  return out;
}

}  // namespace tarnvik::ai
