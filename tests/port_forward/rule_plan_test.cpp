/*
 * Checks that plan_rule turns a stored rule into a listen address and a target, or returns the
 * first error it meets. The error table pins the order of the checks, and the second test pins
 * trimming, defaults and which side listens for each rule type.
 */
#include <gtest/gtest.h>

#include "port_forward/rule_plan.hpp"

namespace tarnvik::port_forward {
namespace {

using std::nullopt;
using OptStr = std::optional<std::string>;
using OptPort = std::optional<std::uint16_t>;

// Sets only the fields these tests vary. A port can be absent (nullopt) or 0, and the table
// expects the same error for both.
model::PortForwardRule rule(std::string type, OptStr local_host, OptPort local_port, OptStr remote_host,
                            OptPort remote_port) {
  model::PortForwardRule r;
  r.id = "r";
  r.rule_type = std::move(type);
  r.local_host = std::move(local_host);
  r.local_port = local_port;
  r.remote_host = std::move(remote_host);
  r.remote_port = remote_port;
  return r;
}

TEST(RulePlan, FirstFailingCheckInOrder) {
  struct Case {
    model::PortForwardRule rule;
    const char* error;
  };
  // The type is lowercased but not trimmed: "SOCKS" is reported as "socks", while " local" is
  // refused with its space kept. When several fields are missing, local names the local port first
  // and remote the destination port.
  const Case cases[] = {
      {rule(" local", nullopt, 1, "h", 2), "Unsupported port forwarding type:  local"},
      {rule("", nullopt, 1, "h", 2), "Unsupported port forwarding type: "},
      {rule("SOCKS", nullopt, 1, "h", 2), "Unsupported port forwarding type: socks"},
      {rule("local", nullopt, nullopt, nullopt, nullopt), "A local port is required"},
      {rule("local", nullopt, 0, "h", 2), "A local port is required"},
      {rule("local", nullopt, 1, " \t\u00a0", 2), "A destination address is required"},
      {rule("local", nullopt, 1, "h", 0), "A destination port is required"},
      {rule("remote", nullopt, nullopt, nullopt, nullopt), "A destination port is required"},
      {rule("remote", nullopt, nullopt, nullopt, 9), "A local port is required"},
      {rule("dynamic", nullopt, nullopt, nullopt, nullopt), "A local port is required"},
  };
  for (const auto& c : cases) {
    auto got = plan_rule(c.rule);
    ASSERT_FALSE(got) << c.rule.rule_type;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(RulePlan, HostsAreTrimmedOrLoopback) {
  // The local host holds only white space, including the wide U+3000, so it trims to nothing and
  // falls back to 127.0.0.1.
  auto local = plan_rule(rule("LoCaL", " \u3000 ", 8080, "  db.internal\n", 5432));
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->kind, RuleKind::Local);
  EXPECT_EQ(local->listen_host, "127.0.0.1");
  EXPECT_EQ(local->listen_port, 8080);
  EXPECT_EQ(local->target_host, "db.internal");
  EXPECT_EQ(local->target_port, 5432);

  auto dynamic = plan_rule(rule("DYNAMIC", "0.0.0.0 ", 1080, nullopt, nullopt));
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(dynamic->kind, RuleKind::Dynamic);
  EXPECT_EQ(dynamic->listen_host, "0.0.0.0");

  // Remote swaps the sides: remote port 19000 is listened on and local port 3000 becomes the
  // target.
  auto remote = plan_rule(rule("remote", nullopt, 3000, nullopt, 19000));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->kind, RuleKind::Remote);
  EXPECT_EQ(remote->listen_host, "127.0.0.1");
  EXPECT_EQ(remote->listen_port, 19000);
  EXPECT_EQ(remote->target_host, "127.0.0.1");
  EXPECT_EQ(remote->target_port, 3000);
}

}  // namespace
}  // namespace tarnvik::port_forward
