// PortForwardRule: one forwarding rule as the page defines it, and its JSON
// forms. The record checks only JSON types; the forwarding engine judges the
// values when the rule starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace tarnvik::model {

struct PortForwardRule {
  std::string id;
  std::string name;
  std::string rule_type;  // "local", "remote", "dynamic" (any case; kept as given)
  std::string connection_id;
  std::optional<std::string> local_host;
  std::optional<std::uint16_t> local_port;
  std::optional<std::string> remote_host;
  std::optional<std::uint16_t> remote_port;
  std::optional<std::string> shell_command;  // may hold {{BRIDGE}}, {{HOST}}, {{PORT}}
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;

  bool operator==(const PortForwardRule&) const = default;
};

void port_forward_rule_to_json(const PortForwardRule& r, std::string& out);  // appends
std::string port_forward_rule_to_json(const PortForwardRule& r);
nlohmann::json port_forward_rule_to_json_value(const PortForwardRule& r);
std::string port_forward_rule_list_to_json(const std::vector<PortForwardRule>& list);

std::optional<std::size_t> port_forward_rule_key_index(std::string_view key);  // 0..11

Result<PortForwardRule> port_forward_rule_from_json(const nlohmann::json& value);
Result<PortForwardRule> port_forward_rule_from_json_array(const nlohmann::json& value);
Result<std::vector<PortForwardRule>> port_forward_rule_list_from_json(const nlohmann::json& value);
Result<std::vector<PortForwardRule>> port_forward_rule_list_from_backup(nlohmann::json value);
Result<std::vector<PortForwardRule>> port_forward_rule_list_from_text(std::string_view text);

}  // namespace tarnvik::model
