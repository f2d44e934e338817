// One chat turn to one model's endpoint: a POST of a JSON body, one JSON
// reply, no streaming, no retry, no state kept between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "model/ai_model.hpp"
#include "util/result.hpp"

namespace tarnvik::ai {

// The reply text, or one error text:
//   "Request URL is empty", "Failed to build HTTP client: " + cause,
//   "Request failed: " + cause (before the reply head arrived),
//   "Failed to read response: " + cause (while reading the body),
//   "AI request failed (401 Unauthorized): " + body,
//   and the reply parsers' texts.
// Blocks the calling thread for up to `timeout`, which bounds the whole
// exchange (zero: no limit).
Result<std::string> send_chat_request_within(const model::AIModel& model,
                                             const std::vector<model::AiMessage>& messages,
                                             std::uint32_t max_tokens, std::chrono::milliseconds timeout);

// The same with a limit that began at `since` (when the call arrived, before
// it waited for a thread): the exchange gets what is left of it. When nothing
// is left, nothing is sent and the call fails as a time-out before the reply
// head does: "Request failed: Operation timed out after <ms since `since`>
// milliseconds with 0 bytes received". A zero limit is none.
Result<std::string> send_chat_request_since(const model::AIModel& model,
                                            const std::vector<model::AiMessage>& messages,
                                            std::uint32_t max_tokens,
                                            std::chrono::steady_clock::time_point since,
                                            std::chrono::milliseconds limit);

}  // namespace tarnvik::ai
