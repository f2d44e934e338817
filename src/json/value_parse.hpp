// Strict JSON text to an in-memory value.
//
// RFC 8259 only: no BOM, no comments, no trailing commas; numbers by the
// integer/float rule of the records ("-0" is a float); a key repeated in one
// object keeps its last value; arrays and objects nest at most 127 levels.
// Errors are the record readers' syntax texts with their positions.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "json/text_reader.hpp"
#include "util/result.hpp"

namespace tarnvik::json {

Result<nlohmann::json> parse_value(std::string_view text);

// One value at the reader's cursor (whitespace before it is skipped).
bool read_value(TextReader& reader, nlohmann::json& out);

}  // namespace tarnvik::json
