/*
 * Wraps the shared parser so that a parse error reaches the caller behind one fixed lead-in.
 */
#include "host_core/invoke_args.hpp"

#include "json/value_parse.hpp"

namespace tarnvik::host {

Result<nlohmann::json> parse_invoke_args(std::string_view text) {
  auto value = json::parse_value(text);
  if (!value) return fail("Failed to read the command arguments: " + value.error());
  return value;
}

}  // namespace tarnvik::host
