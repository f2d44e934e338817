/*
 * Builds the body and headers of an OpenAI-style chat request and takes the answer text out of the
 * reply. The functions share no state. The parser checks the type at each level before looking
 * inside it, so a reply of an unexpected shape becomes an error value instead of an exception.
 */
#include "ai/openai_request.hpp"

#include "ai/chat_messages.hpp"
#include "json/value_parse.hpp"

namespace tarnvik::ai {

nlohmann::json build_openai_body(const model::AIModel& model, const std::vector<model::AiMessage>& messages,
                                 std::uint32_t max_tokens) {
  return nlohmann::json{
      {"max_tokens", max_tokens}, {"messages", chat_messages_to_json(messages)}, {"model", model.model_id}};
}

std::vector<util::HttpHeader> openai_headers(const model::AIModel& model) {
  return {{"Content-Type", "application/json"}, {"authorization", "Bearer " + model.api_key}};
}

Result<std::string> parse_openai_response(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed) return fail("Failed to parse OpenAI response: " + parsed.error());
  const nlohmann::json& reply = *parsed;
  const auto none = [] { return fail("No content in OpenAI response"); };
  if (!reply.is_object()) return none();
  const auto choices = reply.find("choices");
  // front() below needs an element, so {"choices": []} has to stop here with the no-content error.
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return none();
  const nlohmann::json& first = choices->front();
  if (!first.is_object()) return none();
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return none();
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return none();
  return content->get<std::string>();
}

}  // namespace tarnvik::ai
