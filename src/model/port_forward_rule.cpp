/*
 * Converts forwarding rules between the struct and JSON text or values. The Schema names the keys
 * once, and the writers, the readers and the key lookup are short calls into json:: templates that
 * use it. Whether a rule makes sense, such as a known rule_type, is not examined here.
 */
#include "model/port_forward_rule.hpp"

#include "json/record.hpp"

namespace tarnvik::json {

template <>
struct Schema<model::PortForwardRule> {
  using P = model::PortForwardRule;
  static constexpr std::string_view name = "PortForwardRule";
  // Numbered from 0 in this order: rule_type is 2, local_port is 5, remote_port is 7 and
  // updated_at is 11. Keep it in step with the struct when members are added or moved.
  static constexpr auto fields =
      std::make_tuple(field("id", &P::id), field("name", &P::name), field("rule_type", &P::rule_type),
                      field("connection_id", &P::connection_id), field("local_host", &P::local_host),
                      field("local_port", &P::local_port), field("remote_host", &P::remote_host),
                      field("remote_port", &P::remote_port), field("shell_command", &P::shell_command),
                      field("description", &P::description), field("created_at", &P::created_at),
                      field("updated_at", &P::updated_at));
};

}  // namespace tarnvik::json

namespace tarnvik::model {

// Appends without clearing out first; the overload below starts from an empty string instead.
void port_forward_rule_to_json(const PortForwardRule& r, std::string& out) { json::write_record(out, r); }

std::string port_forward_rule_to_json(const PortForwardRule& r) {
  std::string out;
  json::write_record(out, r);
  return out;
}

nlohmann::json port_forward_rule_to_json_value(const PortForwardRule& r) { return json::record_to_value(r); }

std::string port_forward_rule_list_to_json(const std::vector<PortForwardRule>& list) {
  std::string out;
  json::write_list(out, list);
  return out;
}

std::optional<std::size_t> port_forward_rule_key_index(std::string_view key) {
  return json::key_index<PortForwardRule>(key);
}

Result<PortForwardRule> port_forward_rule_from_json(const nlohmann::json& value) {
  return json::record_from_value<PortForwardRule>(value);
}

// Accepts the array form of one rule; a list of rules goes through the list readers below.
Result<PortForwardRule> port_forward_rule_from_json_array(const nlohmann::json& value) {
  return json::record_from_value_array<PortForwardRule>(value);
}

Result<std::vector<PortForwardRule>> port_forward_rule_list_from_json(const nlohmann::json& value) {
  return json::list_from_value<PortForwardRule>(value);
}

// Reads with the same template as the plain list reader; only the ownership of the argument
// differs.
Result<std::vector<PortForwardRule>> port_forward_rule_list_from_backup(nlohmann::json value) {
  return json::list_from_value<PortForwardRule>(value);
}

// Starts from unparsed text, so bad JSON syntax also has to come back as a failure in the Result.
Result<std::vector<PortForwardRule>> port_forward_rule_list_from_text(std::string_view text) {
  return json::list_from_text<PortForwardRule>(text);
}

}  // namespace tarnvik::model
