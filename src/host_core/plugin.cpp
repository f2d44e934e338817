/*
 * Reads call arguments by key and turns results into responder answers. The readers differ in how
 * they treat null: `find` and the optional readers built on it take it as absent, while `value`,
 * and `text` through it, pass it on. A value of the wrong type is an error even where the argument
 * is optional.
 */
#include "host_core/plugin.hpp"

#include "command/command.hpp"
#include "json/value_read.hpp"

namespace tarnvik::host {

const nlohmann::json* PluginArgs::find(std::string_view key) const {
  // Arguments that are not an object, such as `[1]`, have no keys, so optional readers get their
  // default.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<nlohmann::json> PluginArgs::value(std::string_view key) const {
  if (args_.is_object()) {
    if (auto it = args_.find(key); it != args_.end()) return *it;
  }
  return fail(command::invalid_args(key, command_,
                                    "command " + command_ + " missing required key " + std::string(key)));
}

Result<std::string> PluginArgs::text(std::string_view key) const {
  auto v = value(key);
  if (!v) return v.failure();
  auto s = json::read_string(*v);
  if (!s) return fail(command::invalid_args(key, command_, s.error()));
  return s;
}

Result<std::optional<std::string>> PluginArgs::opt_text(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr) return std::optional<std::string>();
  auto s = json::read_string(*v);
  if (!s) return fail(command::invalid_args(key, command_, s.error()));
  return std::optional<std::string>(std::move(*s));
}

Result<bool> PluginArgs::opt_bool(std::string_view key, bool fallback) const {
  const auto* v = find(key);
  if (v == nullptr) return fallback;
  auto b = json::read_bool(*v);
  if (!b) return fail(command::invalid_args(key, command_, b.error()));
  return b;
}

void resolve_json(command::Responder& responder, const nlohmann::json& value) {
  // Replacing invalid UTF-8 keeps `dump` from throwing, so the responder gets its answer.
  responder.resolve(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void answer(command::Responder& responder, const Result<nlohmann::json>& result) {
  if (result) {
    resolve_json(responder, *result);
  } else {
    responder.reject(result.error());
  }
}

}  // namespace tarnvik::host
