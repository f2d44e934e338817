// What a browser (or anything else on the machine) sends to the sign-in
// listener: any bytes must give a callback or none, with values that are
// valid UTF-8, and one of the three answers; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/callback_request.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto query = tarnvik::account::parse_callback_request(bytes);
  if (query) {
    if (query->code && !tarnvik::util::is_valid_utf8(*query->code)) std::abort();
    if (query->state && !tarnvik::util::is_valid_utf8(*query->state)) std::abort();
  }
  if (!tarnvik::util::is_valid_utf8(tarnvik::account::decode_query_value(bytes))) std::abort();
  return 0;
}
