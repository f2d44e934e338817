// Lower-case hexadecimal text of bytes, and SHA-256 digests in that form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnvik::util {

std::string to_hex(std::span<const std::uint8_t> bytes);

// 64 lower-case hex digits of SHA-256 over the bytes of `data`.
std::string sha256_hex(std::string_view data);

}  // namespace tarnvik::util
