// UTF-8 validation (strict: no overlong forms, no surrogates, at most U+10FFFF).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvik::util {

bool is_valid_utf8(std::string_view bytes) noexcept;

// Trim the ASCII white space that readers treat as blank:
// space, tab, LF, VT, FF, CR at both ends.
std::string_view trim_ascii_whitespace(std::string_view text) noexcept;

}  // namespace tarnvik::util

namespace tarnvik::util {

// Trim every Unicode white-space character (White_Space property) at both
// ends of valid UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text) noexcept;

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, std::uint32_t cp);

// Unicode lower-case mapping of valid UTF-8 text (invalid bytes are kept).
std::string unicode_lower(std::string_view text);

}  // namespace tarnvik::util

namespace tarnvik::util {

// The length of valid UTF-8 text in UTF-16 code units (what a JavaScript
// string's .length says of it): one per code point, two above U+FFFF.
std::size_t utf16_length(std::string_view utf8) noexcept;

}  // namespace tarnvik::util
