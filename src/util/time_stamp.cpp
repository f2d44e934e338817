/*
 * Formats UTC times as RFC 3339 text ending in "+00:00". The clock-based forms reduce to whole
 * seconds plus a non-negative fraction, which the first overload turns into text.
 */
#include "util/time_stamp.hpp"

#include <cstdio>

namespace tarnvik::util {

std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanos) {
  using namespace std::chrono;
  const sys_seconds secs{seconds{unix_seconds}};
  // floor, unlike a plain cast, rounds towards the past, so the time of day is never negative: -1
  // gives 1969-12-31 and 23:59:59.
  const sys_days day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{secs - day};

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                        static_cast<int>(tod.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  if (nanos != 0) {
    // Picks the shortest of three, six or nine digits that loses nothing: 500'000'000 gives ".500"
    // and 1'500'000 gives ".001500". `nanos` must be below one second.
    if (nanos % 1'000'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06u", nanos / 1'000);
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09u", nanos);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  // Integer division truncates towards zero: -1.5 s first gives -1 and -500'000'000, which the
  // correction turns into -2 and 500'000'000.
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t rem = ns % 1'000'000'000;
  if (rem < 0) {  // before the epoch: floor, keep the fraction positive
    rem += 1'000'000'000;
    --secs;
  }
  return rfc3339_utc(secs, static_cast<std::uint32_t>(rem));
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace tarnvik::util
