// The loopback listener's single-request responder: what one read from the
// browser holds, and the bytes answered to it. Deliberately not an HTTP
// parser: the request marker is looked for anywhere in what was read, and
// nothing else of the request matters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnvik::account {

inline constexpr std::string_view kCallbackMarker = "GET /oauth/callback?";
inline constexpr std::string_view kQueryEndMarker = " HTTP";

// The code and state a callback query carried; a key never seen is absent.
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
};

// Absent when the bytes hold no request marker.
std::optional<CallbackQuery> parse_callback_request(std::string_view received);

// "%" and two hex digits become that byte, any other "%" and "+" stay; a
// result that is not UTF-8 becomes the empty text.
std::string decode_query_value(std::string_view value);

enum class CallbackAnswer { Success, Failure, NotFound };

// The whole answer: status line, head and body.
std::string callback_answer(CallbackAnswer kind);

}  // namespace tarnvik::account
