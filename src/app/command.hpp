// The command layer: a command's view of its call (argument reading with the
// framework's error texts, managed-state lookup) and the result type.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/invoke.hpp"
#include "util/result.hpp"

namespace tarnvik::app {

// A command's successful result as compact JSON text. Records keep their own
// writers' key order, so results are text rather than a JSON value.
struct JsonText {
  std::string text;
};

using CommandResult = Result<JsonText>;

JsonText json_null();
JsonText json_of(const nlohmann::json& value);  // compact; invalid UTF-8 becomes U+FFFD
JsonText json_string(std::string_view text);

// "invalid args `key` for command `cmd`: cause"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);

class CommandCall {
 public:
  CommandCall(std::string name, InvokeBody body, AppHandle app)
      : name_(std::move(name)), body_(std::move(body)), app_(std::move(app)) {}

  const std::string& name() const { return name_; }
  const AppHandle& app() const { return app_; }

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<std::uint16_t> u16(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::optional<std::uint16_t>> opt_u16(std::string_view key) const;
  Result<std::optional<std::uint32_t>> opt_u32(std::string_view key) const;
  // Any JSON value; null is the value null, an absent key is an error.
  Result<nlohmann::json> value(std::string_view key) const;
  Result<std::optional<nlohmann::json>> opt_value(std::string_view key) const;

  // A record or list argument read by `reader` (Result<T>(const json&)); the
  // reader's error becomes the cause of the argument error.
  template <class Reader>
  auto read(std::string_view key, Reader&& reader) const
      -> decltype(reader(std::declval<const nlohmann::json&>())) {
    auto found = member(key);
    if (!found) return found.failure();
    auto out = reader(**found);
    if (!out) return fail(invalid_args(key, name_, out.error()));
    return out;
  }

  // A managed object, fetched from the registry by type. `key` names it in
  // the error ("state", or "manager" for the forwarding manager).
  template <class T>
  Result<std::shared_ptr<T>> managed(std::string_view key) const {
    auto obj = app_.try_state<T>();
    if (!obj) return fail(state_not_managed(key));
    return obj;
  }

 private:
  // The member for a required key, or the argument error for a missing key /
  // bytes payload. Never null on success.
  Result<const nlohmann::json*> member(std::string_view key) const;
  // The member for an optional key: nullptr when absent or null.
  Result<const nlohmann::json*> optional_member(std::string_view key) const;
  std::string state_not_managed(std::string_view key) const;

  template <class T, class F>
  Result<T> typed(std::string_view key, F&& read) const;
  template <class T, class F>
  Result<std::optional<T>> typed_optional(std::string_view key, F&& read) const;

  std::string name_;
  InvokeBody body_;
  AppHandle app_;
};

// How a command runs: at once on the calling (event-loop) thread, or as a
// task on the runtime.
enum class Runs { Inline, Task };

// A command body answers through its result. Bodies that must wait for other
// threads (a session's first result) still return only once they know it.
using CommandBody = std::function<CommandResult(const CommandCall&)>;

// A body that answers later, from wherever its work finishes (a request pool
// of its own), so no runtime worker sits waiting for a slow peer. It owns
// the responder; dropping it unanswered rejects the call.
using DeferredBody = std::function<void(const CommandCall&, Responder)>;

// Sends a body's result through a responder.
void answer(Responder& responder, CommandResult result);

}  // namespace tarnvik::app
