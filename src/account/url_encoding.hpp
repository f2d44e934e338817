// The two byte encodings the sign-in uses: URL components (RFC 3986's
// unreserved characters kept) and HTML form fields.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::account {

// Letters, digits and "-._~" kept, every other byte as "%XX" (upper case).
std::string percent_encode_component(std::string_view text);

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, a blank
// as "+", every other byte as "%XX".
std::string form_encode(std::string_view text);

}  // namespace tarnvik::account
