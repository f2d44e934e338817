// PuTTY key text: the reader and the conversion must answer every input with
// a key text or an error, never crash or run away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ppk/ppk_import.hpp"
#include "ppk/putty_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tarnvik::ppk::read_putty_key(text);
  (void)tarnvik::ppk::ppk_to_openssh(text);
  return 0;
}
