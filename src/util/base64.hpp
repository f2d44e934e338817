// Standard base64 (RFC 4648 alphabet, "=" padding) with a strict decoder.
//
// The decoder accepts only canonical text: length a multiple of four, padding
// exactly where the length requires it, zero unused bits in the last symbol,
// and no whitespace or line breaks. Lenient decoders accept several texts for
// one byte string, which would let an altered file pass as unaltered.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnvik::util {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Errors name the fault and its offset, e.g. "Invalid symbol 10, offset 4."
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tarnvik::util
