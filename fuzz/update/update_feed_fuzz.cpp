// What the update feed sends: its JSON body, and the signature and key files
// inside it. Any bytes must end in a value or one error text, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host_core/update/feed.hpp"
#include "host_core/update/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace u = tarnvik::host::update;
  auto feed = u::parse_feed(text, "linux-x86_64");
  if (!feed && feed.error().empty()) std::abort();
  auto sig = u::parse_signature(text);
  if (!sig && sig.error().empty()) std::abort();
  auto key = u::parse_public_key(text);
  if (!key && key.error().empty()) std::abort();
  return 0;
}
