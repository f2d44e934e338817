/*
 * Copies each message into a JSON array, so an empty list gives [] rather than null.
 */
#include "ai/chat_messages.hpp"

namespace tarnvik::ai {

nlohmann::json chat_messages_to_json(const std::vector<model::AiMessage>& messages) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& m : messages) {
    out.push_back(nlohmann::json{{"content", m.content}, {"role", m.role}});
  }
  return out;
}

}  // namespace tarnvik::ai
