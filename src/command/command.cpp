/*
 * Reads a command's arguments out of its call body and sends its result to the responder as JSON
 * text. The typed getters go through typed or typed_optional, which look the key up with member or
 * optional_member, run a json reader and wrap its error with invalid_args. The lookups return
 * pointers into body_, so a pointer must not outlive the call.
 */
#include "command/command.hpp"

#include "json/value_read.hpp"
#include "json/writer.hpp"

namespace tarnvik::command {

JsonText json_null() { return {"null"}; }

JsonText json_of(const nlohmann::json& value) { return {json::json_to_text(value)}; }

// Going through a JSON value adds the quotes and escapes: say "hi" is written as "say \"hi\"".
JsonText json_string(std::string_view text) { return json_of(nlohmann::json(std::string(text))); }

void answer(Responder& responder, CommandResult result) {
  if (result) {
    responder.resolve(std::move(result->text));
  } else {
    responder.reject(result.error());
  }
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += cause;
  return out;
}

Result<const nlohmann::json*> CommandCall::member(std::string_view key) const {
  // This lookup gives nullptr for null and absent alike, so the body is searched again below to
  // tell them apart: {"port": null} yields a pointer to the null, {} the missing-key error.
  auto found = optional_member(key);
  if (!found) return found;
  const auto* obj = std::get_if<nlohmann::json>(&body_);
  if (*found == nullptr) {
    // Present-but-null reaches the typed reader (and fails there for a text);
    // only an absent key is "missing".
    if (obj != nullptr && obj->is_object()) {
      auto it = obj->find(key);
      if (it != obj->end()) return &*it;
    }
    return fail(invalid_args(key, name_, "command " + name_ + " missing required key " + std::string(key)));
  }
  return found;
}

Result<const nlohmann::json*> CommandCall::optional_member(std::string_view key) const {
  const auto* obj = std::get_if<nlohmann::json>(&body_);
  // The body holds no JSON at all here, which is an error even for an optional key.
  if (obj == nullptr) {
    return fail(invalid_args(key, name_,
                             "command " + name_ + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  }
  // JSON that is not an object, such as [1], has no keys: an optional argument counts as absent,
  // and member reports a required one as missing.
  if (!obj->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = obj->find(key);
  if (it == obj->end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

std::string CommandCall::state_not_managed(std::string_view key) const {
  return "state not managed for field `" + std::string(key) + "` on command `" + name_ +
         "`. The object must be registered before this command is used";
}

// The template is defined in this source file, so a getter for a new type has to be added here
// too.
template <class T, class F>
Result<T> CommandCall::typed(std::string_view key, F&& read) const {
  auto found = member(key);
  if (!found) return found.failure();
  auto v = read(**found);
  if (!v) return fail(invalid_args(key, name_, v.error()));
  return std::move(*v);
}

template <class T, class F>
Result<std::optional<T>> CommandCall::typed_optional(std::string_view key, F&& read) const {
  auto found = optional_member(key);
  if (!found) return found.failure();
  if (*found == nullptr) return std::optional<T>{};
  // Only a present, non-null value gets this far, and one the reader rejects is an error, not an
  // empty optional.
  auto v = read(**found);
  if (!v) return fail(invalid_args(key, name_, v.error()));
  return std::optional<T>(std::move(*v));
}

Result<std::string> CommandCall::text(std::string_view key) const {
  return typed<std::string>(key, json::read_string);
}
Result<std::optional<std::string>> CommandCall::opt_text(std::string_view key) const {
  return typed_optional<std::string>(key, json::read_string);
}
Result<std::uint16_t> CommandCall::u16(std::string_view key) const {
  return typed<std::uint16_t>(key, json::read_u16);
}
Result<std::uint32_t> CommandCall::u32(std::string_view key) const {
  return typed<std::uint32_t>(key, json::read_u32);
}
Result<std::uint64_t> CommandCall::u64(std::string_view key) const {
  return typed<std::uint64_t>(key, json::read_u64);
}
Result<std::optional<std::uint16_t>> CommandCall::opt_u16(std::string_view key) const {
  return typed_optional<std::uint16_t>(key, json::read_u16);
}
Result<std::optional<std::uint32_t>> CommandCall::opt_u32(std::string_view key) const {
  return typed_optional<std::uint32_t>(key, json::read_u32);
}

Result<nlohmann::json> CommandCall::value(std::string_view key) const {
  auto found = member(key);
  if (!found) return found.failure();
  return **found;
}

Result<std::optional<nlohmann::json>> CommandCall::opt_value(std::string_view key) const {
  auto found = optional_member(key);
  if (!found) return found.failure();
  // {"x": null} and {} both end here as an empty optional, while value returns null for the first
  // and fails on the second.
  if (*found == nullptr) return std::optional<nlohmann::json>{};
  return std::optional<nlohmann::json>(**found);
}

}  // namespace tarnvik::command
