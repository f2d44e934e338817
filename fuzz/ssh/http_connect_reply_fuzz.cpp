// Response headers for the HTTP CONNECT client: any bytes must end in
// success or one error text, never read past the blank line, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/http_connect.hpp"
#include "ssh/memory_stream.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tarnvik::ssh::MemoryStream stream(input);
  auto st = tarnvik::ssh::negotiate_http_connect(stream, {"example.test", 22, std::nullopt});
  if (st) {
    const std::size_t used = size - stream.remaining();
    if (used < 4 || input.substr(used - 4, 4) != "\r\n\r\n") std::abort();
  } else if (st.error().empty()) {
    std::abort();
  }
  return 0;
}
