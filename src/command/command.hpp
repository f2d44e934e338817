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

#include "command/app_handle.hpp"
#include "command/invoke.hpp"
#include "util/result.hpp"

namespace tarnvik::command {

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

// Reads a call's arguments and keeps the first error. A read after a failure
// is skipped and gives an empty value, so a body reads what it needs in the
// order its errors should be reported and checks once:
//
//   Args args(call);
//   auto id = args.text("sessionId");
//   auto cols = args.u16("cols");
//   if (!args) return args.failure();
class Args {
 public:
  explicit Args(const CommandCall& call) : call_(call) {}
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  std::string text(std::string_view key) {
    return take([&] { return call_.text(key); });
  }
  std::optional<std::string> opt_text(std::string_view key) {
    return take([&] { return call_.opt_text(key); });
  }
  std::uint16_t u16(std::string_view key) {
    return take([&] { return call_.u16(key); });
  }
  std::uint32_t u32(std::string_view key) {
    return take([&] { return call_.u32(key); });
  }
  std::uint64_t u64(std::string_view key) {
    return take([&] { return call_.u64(key); });
  }
  std::optional<std::uint16_t> opt_u16(std::string_view key) {
    return take([&] { return call_.opt_u16(key); });
  }
  std::optional<std::uint32_t> opt_u32(std::string_view key) {
    return take([&] { return call_.opt_u32(key); });
  }
  nlohmann::json value(std::string_view key) {
    return take([&] { return call_.value(key); });
  }
  std::optional<nlohmann::json> opt_value(std::string_view key) {
    return take([&] { return call_.opt_value(key); });
  }
  template <class Reader>
  auto read(std::string_view key, Reader&& reader) {
    return take([&] { return call_.read(key, std::forward<Reader>(reader)); });
  }
  template <class T>
  std::shared_ptr<T> managed(std::string_view key) {
    return take([&] { return call_.managed<T>(key); });
  }

  explicit operator bool() const { return !error_; }
  // The first error; only after a read failed.
  Failure failure() const { return Failure{*error_}; }

 private:
  template <class F>
  auto take(F&& read) -> typename decltype(read())::value_type {
    using T = typename decltype(read())::value_type;
    if (error_) return T{};
    auto got = read();
    if (!got) {
      error_ = got.error();
      return T{};
    }
    return std::move(*got);
  }

  const CommandCall& call_;
  std::optional<std::string> error_;
};

// How a command runs: at once on the calling (event-loop) thread, as a task
// on the runtime's pool, on the runtime's waiting pool (a body that may wait
// long on a peer), or as a task whose answer comes later through its
// responder.
enum class Runs { Inline, Task, Waiting, Deferred };

// A command body answers through its result. Bodies that must wait for other
// threads (a session's first result) still return only once they know it.
using CommandBody = std::function<CommandResult(const CommandCall&)>;

// A body that answers later, from wherever its work finishes (a request pool
// of its own), so no runtime worker sits waiting for a slow peer. It owns
// the responder; dropping it unanswered rejects the call.
using DeferredBody = std::function<void(const CommandCall&, Responder)>;

// Sends a body's result through a responder.
void answer(Responder& responder, CommandResult result);

}  // namespace tarnvik::command
