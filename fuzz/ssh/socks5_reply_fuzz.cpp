// Proxy replies for the SOCKS5 client: any bytes must end in success or one
// error text, never read past the reply, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ssh/memory_stream.hpp"
#include "ssh/socks5.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks whether credentials are offered.
  tarnvik::ssh::Socks5Target target{"example.test", 22, std::nullopt};
  if (data[0] & 1) target.credentials = {{"user", "password"}};
  tarnvik::ssh::MemoryStream stream(std::vector<std::uint8_t>(data + 1, data + size));
  auto st = tarnvik::ssh::negotiate_socks5(stream, target);
  if (!st && st.error().empty()) std::abort();
  return 0;
}
