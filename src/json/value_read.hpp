// Reading typed values out of an in-memory JSON value, with the error texts
// that every record and command argument shares:
//   "invalid type: string \"12\", expected u32"
//   "invalid value: integer `70000`, expected u16"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace tarnvik::json {

// How a found value is named in errors: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const nlohmann::json& value);

// Escape a string the way the found-value text shows it (no surrounding quotes).
std::string escape_for_found(std::string_view text);

// Shortest digits that read back as the same double: plain decimal for
// exponents -5..15 ("22.0", "0.5", "0.00001"), else "1e+20", "1.5e-7".
std::string float_text(double value);

std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);
Result<std::uint16_t> read_u16(const nlohmann::json& value);
Result<std::uint32_t> read_u32(const nlohmann::json& value);
Result<std::uint64_t> read_u64(const nlohmann::json& value);

}  // namespace tarnvik::json
