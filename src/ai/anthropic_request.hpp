// The Anthropic-style messages request and the text of its reply.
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

inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

// {"max_tokens", "messages", "model"} and, when any message has the role
// "system", "system": those contents joined by a blank line. Such messages
// leave "messages"; all others stay in order with their roles as given.
nlohmann::json build_anthropic_body(const model::AIModel& model,
                                    const std::vector<model::AiMessage>& messages, std::uint32_t max_tokens);

// Content-Type, x-api-key, anthropic-version.
std::vector<util::HttpHeader> anthropic_headers(const model::AIModel& model);

// The string "text" of every element of "content", joined with nothing.
// Errors: "Failed to parse Anthropic response: " + cause,
//         "No content in Anthropic response" (also when the texts join to "").
Result<std::string> parse_anthropic_response(std::string_view text);

}  // namespace tarnvik::ai
