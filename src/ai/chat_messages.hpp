// Chat messages in the wire form both dialects share.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "model/ai_model.hpp"

namespace tarnvik::ai {

// One {"content", "role"} object per message, in the given order.
nlohmann::json chat_messages_to_json(const std::vector<model::AiMessage>& messages);

}  // namespace tarnvik::ai
