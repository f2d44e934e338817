// Text helpers of the SSH transport: Unicode white-space trimming of record
// fields and lossy UTF-8 decoding of proxy replies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnvik::ssh {

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c) noexcept;

// Removes leading and trailing Unicode white space; case is kept. Invalid
// UTF-8 is never white space, so such bytes stay.
std::string_view trim_unicode(std::string_view text) noexcept;

// Code points of `bytes`, each invalid sequence replaced by U+FFFD.
std::u32string decode_utf8_lossy(std::string_view bytes);

// Pieces of `text` between runs of Unicode white space; no empty pieces.
std::vector<std::u32string> split_unicode_whitespace(std::u32string_view text);

}  // namespace tarnvik::ssh
