// JSON text writers: compact and two-space pretty.
//
// Strings: quotation mark and backslash escaped; \b \t \n \f \r; the other
// characters below U+0020 as \u00xx (lower-case hex); "/", DEL and non-ASCII
// written as UTF-8 unchanged. Invalid UTF-8 in a text is replaced by U+FFFD
// so that the output always reads back. Objects of a value come out in
// ascending byte order of their keys. Writers cannot fail.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnvik::json {

// `text` as a JSON string, quotes included, appended to `out`.
void write_string(std::string& out, std::string_view text);

// Decimal digits of an unsigned integer, appended.
void write_unsigned(std::string& out, std::uint64_t value);

// A double as JSON: the shortest digits that read back ("1.5", "22.0",
// "1e+20"); NaN and infinities, which JSON cannot hold, as null.
void write_float(std::string& out, double value);

void write_compact(std::string& out, const nlohmann::json& value);
// `indent` is the nesting level the value starts at (two blanks each).
void write_pretty(std::string& out, const nlohmann::json& value, int indent = 0);

std::string json_to_text(const nlohmann::json& value);
std::string json_to_pretty_text(const nlohmann::json& value);

}  // namespace tarnvik::json
