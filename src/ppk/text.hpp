// Text helpers shared by the key readers: line splitting (LF, with CR before
// LF part of the line end), strict base64.
#pragma once

#include <string_view>
#include <vector>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

// Lines split at LF; a CR right before the LF belongs to the line end; a
// final LF starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);

// Standard alphabet, padding required, no white space.
std::string base64_encode(std::span<const std::uint8_t> bytes);
Result<Bytes> base64_decode(std::string_view text);

}  // namespace tarnvik::ppk
