// The SOCKS5 server exchange over arbitrary client bytes: must never crash,
// and must never claim success without having sent the fixed replies.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "port_forward/socks5_server.hpp"
#include "ssh/memory_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnvik::ssh::MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  auto got = tarnvik::port_forward::socks5_accept(stream);
  if (got && stream.written().size() != 12) std::abort();
  return 0;
}
