// openssh-key-v1 text and private sections. Decryption runs only for cheap
// KDF costs so that the fuzzer explores the parser, not bcrypt.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ppk/openssh_key_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnvik::ppk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = decode_openssh_key_file(text);
  if (file) {
    if (!file->encrypted())
      (void)read_openssh_private_key(*file);
    else if (file->rounds <= 1)
      (void)decrypt_openssh_private_key(*file, "fuzz");
  }
  // The raw bytes as a private section: the first byte splits off a public blob.
  if (size > 0) {
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    std::size_t split = std::min<std::size_t>(data[0], bytes.size());
    (void)read_private_section(bytes.first(split), bytes.subspan(split), 8, false);
  }
  return 0;
}
