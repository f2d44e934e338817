// UTF-8 validation (strict: no overlong forms, no surrogates, at most U+10FFFF).
#pragma once

#include <string_view>

namespace tarnvik::util {

bool is_valid_utf8(std::string_view bytes) noexcept;

// Trim the ASCII white space that readers treat as blank:
// space, tab, LF, VT, FF, CR at both ends.
std::string_view trim_ascii_whitespace(std::string_view text) noexcept;

}  // namespace tarnvik::util
