// The arguments of a call from the page, which arrive as JSON text.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace tarnvik::host {

// The one place where the page's argument text becomes a JSON value.
Result<nlohmann::json> parse_invoke_args(std::string_view text);

}  // namespace tarnvik::host
