// A plugin of the desktop host: a named family of operations the page calls
// as "plugin:<name>|<operation>" with a JSON object of camelCase arguments.
// Plugins run on the main thread; each call is answered through its
// responder exactly once, at once or later.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command/invoke.hpp"
#include "util/result.hpp"

namespace tarnvik::host {

// Argument reading with the command layer's error texts.
class PluginArgs {
 public:
  PluginArgs(std::string command, nlohmann::json args)
      : command_(std::move(command)), args_(std::move(args)) {}

  const std::string& command() const { return command_; }
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<bool> opt_bool(std::string_view key, bool fallback) const;
  // Any value, null included; absent is an error.
  Result<nlohmann::json> value(std::string_view key) const;
  // The member or nullptr when absent or null.
  const nlohmann::json* find(std::string_view key) const;

 private:
  std::string command_;
  nlohmann::json args_;
};

struct PluginCall {
  std::string operation;
  PluginArgs args;
  command::Responder responder;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // False when the plugin has no such operation (the call is then refused
  // as not supported and the responder is untouched).
  virtual bool handle(PluginCall& call) = 0;
};

// Answers with a JSON value (compact, invalid UTF-8 replaced).
void resolve_json(command::Responder& responder, const nlohmann::json& value);
// Answers a Result<json>: the value, or its error text.
void answer(command::Responder& responder, const Result<nlohmann::json>& result);

}  // namespace tarnvik::host
