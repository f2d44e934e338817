// "known_hosts.json" as read from disk: any bytes must either be refused or
// give a map that writes out and reads back the same, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/known_hosts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto hosts = tarnvik::ssh::parse_known_hosts(input);
  if (!hosts) return 0;
  const auto again = tarnvik::ssh::parse_known_hosts(tarnvik::ssh::write_known_hosts(*hosts));
  if (!again || *again != *hosts) std::abort();
  return 0;
}
