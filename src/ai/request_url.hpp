// Where a chat request goes, and which wire dialect it speaks.
#pragma once

#include <string>
#include <string_view>

#include "model/ai_model.hpp"
#include "util/result.hpp"

namespace tarnvik::ai {

// Only the exact text "anthropic" selects the Anthropic messages API; every
// other api_format (also "Anthropic" or " anthropic") is OpenAI-style.
bool is_anthropic(const model::AIModel& model);

// The trimmed request_url itself when use_full_url is set (unchecked, even
// when empty); otherwise the base without trailing slashes plus the API path.
// Error: "Request URL is empty".
Result<std::string> build_request_url(const model::AIModel& model);

}  // namespace tarnvik::ai
