// The SOCKS5 server exchange over arbitrary client bytes: must never crash,
// must never claim success without having sent the fixed replies, and must
// end the same whether the bytes come step by step (a blocking stream) or
// all at once (the engine's reads).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "port_forward/socks5_server.hpp"
#include "ssh/memory_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnvik::ssh::MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  auto got = tarnvik::port_forward::socks5_accept(stream);
  if (got && stream.written().size() != 12) std::abort();

  // The whole input at once, as the engine may read it, ends the same way
  // and uses no byte past the exchange.
  tarnvik::port_forward::Socks5Exchange x;
  const std::size_t used = x.feed(std::span(data, size));
  if (used > size) std::abort();
  if (got) {
    if (!x.done() || x.destination().host != got->host || x.destination().port != got->port) std::abort();
    if (used != size - stream.remaining()) std::abort();
    if (x.take_replies() != stream.written()) std::abort();
  } else if (x.done()) {
    std::abort();
  } else if (!got.error().ends_with("early eof") && (!x.failed() || x.error() != got.error())) {
    std::abort();
  }
  return 0;
}
