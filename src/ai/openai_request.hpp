// The OpenAI-style chat-completions request and the text of its reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ai_model.hpp"
#include "util/http_client.hpp"
#include "util/result.hpp"

namespace tarnvik::ai {

// {"max_tokens", "messages", "model"}; every message stays in place,
// "system" ones included.
nlohmann::json build_openai_body(const model::AIModel& model, const std::vector<model::AiMessage>& messages,
                                 std::uint32_t max_tokens);

// Content-Type, then the bearer authorization.
std::vector<util::HttpHeader> openai_headers(const model::AIModel& model);

// choices[0].message.content as a string (an empty one included).
// Errors: "Failed to parse OpenAI response: " + cause,
//         "No content in OpenAI response".
Result<std::string> parse_openai_response(std::string_view text);

}  // namespace tarnvik::ai
