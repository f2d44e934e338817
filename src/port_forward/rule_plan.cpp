/*
 * Turns a rule into a RulePlan or the text of the first check that fails. The type selects a
 * branch, which maps the rule's local and remote fields onto the plan's listen and target sides. A
 * blank listening host falls back to loopback, while a local rule's destination has to be named.
 */
#include "port_forward/rule_plan.hpp"

#include "util/utf8.hpp"

namespace tarnvik::port_forward {

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

// A host that counts: present and not blank; used trimmed.
std::optional<std::string> usable_host(const std::optional<std::string>& host) {
  if (!host) return std::nullopt;
  const auto trimmed = util::trim_unicode_whitespace(*host);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string host_or_loopback(const std::optional<std::string>& host) {
  auto h = usable_host(host);
  return h ? *h : std::string(kLoopback);
}

// Zero counts as missing, so a finished plan never has port 0 in a field its kind uses.
bool usable_port(const std::optional<std::uint16_t>& port) { return port && *port != 0; }

}  // namespace

Result<RulePlan> plan_rule(const model::PortForwardRule& rule) {
  const std::string type = util::unicode_lower(rule.rule_type);
  RulePlan plan;
  if (type == "local") {
    plan.kind = RuleKind::Local;
    if (!usable_port(rule.local_port)) return fail("A local port is required");
    auto dest = usable_host(rule.remote_host);
    if (!dest) return fail("A destination address is required");
    if (!usable_port(rule.remote_port)) return fail("A destination port is required");
    plan.target_host = std::move(*dest);
    plan.target_port = *rule.remote_port;
    plan.listen_host = host_or_loopback(rule.local_host);
    plan.listen_port = *rule.local_port;
    return plan;
  }
  if (type == "dynamic") {
    plan.kind = RuleKind::Dynamic;
    if (!usable_port(rule.local_port)) return fail("A local port is required");
    plan.listen_host = host_or_loopback(rule.local_host);
    plan.listen_port = *rule.local_port;
    return plan;
  }
  if (type == "remote") {
    plan.kind = RuleKind::Remote;
    if (!usable_port(rule.remote_port)) return fail("A destination port is required");
    plan.target_host = host_or_loopback(rule.local_host);
    if (!usable_port(rule.local_port)) return fail("A local port is required");
    plan.target_port = *rule.local_port;
    plan.listen_host = host_or_loopback(rule.remote_host);
    plan.listen_port = *rule.remote_port;
    return plan;
  }
  // Shows the lowercased type: "FTP" is reported as "ftp".
  return fail("Unsupported port forwarding type: " + type);
}

}  // namespace tarnvik::port_forward
