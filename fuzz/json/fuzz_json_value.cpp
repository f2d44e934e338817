// Strict value parser: never crashes, and whatever it accepts writes out
// (compact and pretty) as text that parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/value_parse.hpp"
#include "json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = tarnvik::json::parse_value(text);
  if (!value) return 0;
  for (const auto& written :
       {tarnvik::json::json_to_text(*value), tarnvik::json::json_to_pretty_text(*value)}) {
    auto again = tarnvik::json::parse_value(written);
    if (!again || *again != *value) __builtin_trap();
  }
  return 0;
}
