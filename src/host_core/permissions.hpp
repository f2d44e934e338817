// The plugin operations the page may call ("plugin:<plugin>|<operation>").
// Everything not on the list is refused before any plugin sees the call.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tarnvik::host {

class PermissionList {
 public:
  // The product's list (plus the test plugin in builds with test pages).
  static PermissionList product();

  void allow(std::string_view plugin, std::string_view operation);
  bool allows(std::string_view plugin, std::string_view operation) const;
  std::size_t size() const { return allowed_.size(); }

 private:
  std::set<std::pair<std::string, std::string>, std::less<>> allowed_;
};

// "<plugin>.<operation> not allowed"
std::string not_allowed(std::string_view plugin, std::string_view operation);

// Splits "plugin:<plugin>|<operation>"; false when `command` is not of that
// form (an ordinary back-end command).
bool split_plugin_command(std::string_view command, std::string_view& plugin, std::string_view& operation);

}  // namespace tarnvik::host
