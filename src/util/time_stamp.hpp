// RFC 3339 time stamps in UTC with the offset written "+00:00".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarnvik::util {

// "2026-12-21T21:05:07+00:00", with a fraction only when the sub-second part
// is not zero: 3 digits for whole milliseconds, 6 for whole microseconds,
// else 9.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// The same from seconds since the epoch and nanoseconds (0..999,999,999).
std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanos);

std::string rfc3339_utc_now();

}  // namespace tarnvik::util
