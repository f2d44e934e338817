// Record readers over file plaintext and values. The first byte picks the
// reader; an accepted list must write out and read back equal, from text and
// through a parsed value alike.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/value_parse.hpp"
#include "model/ai_model.hpp"
#include "model/connection_json.hpp"
#include "model/encrypted_data.hpp"
#include "model/port_forward_rule.hpp"
#include "model/ssh_key_json.hpp"

using namespace tarnvik;

namespace {

// Tries one input by two roads: straight from text, and through json::parse_value and from_value.
// Either road that yields a list writes it out with write and reads that text back with from_text,
// so a list from the value road must also be one the text reader accepts.
template <class FromText, class FromValue, class Write>
void check_list(std::string_view text, FromText from_text, FromValue from_value, Write write) {
  auto list = from_text(text);
  if (list) {
    auto again = from_text(write(*list));
    if (!again || *again != *list) __builtin_trap();
  }
  // Runs even when from_text refused the input, so a list that only the value reader accepts is
  // still checked.
  auto value = json::parse_value(text);
  if (!value) return;
  auto from_val = from_value(*value);
  if (from_val) {
    auto again = from_text(write(*from_val));
    if (!again || *again != *from_val) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Byte 0 is the selector, so the readers see size - 1 bytes, possibly none.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace model;
  // A first byte of 7 gives 7 % 5 = 2, the port forward rules; remainder 4 reaches default, the
  // envelope, which is no list and so does its own round trip.
  switch (data[0] % 5) {
    case 0:
      check_list(text, connection_list_from_text, connection_list_from_json, connection_list_to_json);
      break;
    case 1:
      check_list(text, ssh_key_list_from_text, ssh_key_list_from_json, ssh_key_list_to_json);
      break;
    case 2:
      check_list(text, port_forward_rule_list_from_text, port_forward_rule_list_from_json,
                 port_forward_rule_list_to_json);
      break;
    case 3:
      check_list(text, ai_model_list_from_text, ai_model_list_from_json, ai_model_list_to_json);
      break;
    default: {
      auto envelope = encrypted_data_from_json(text);
      if (!envelope) break;
      for (const auto& written :
           {encrypted_data_to_json(*envelope), encrypted_data_to_json_pretty(*envelope)}) {
        auto again = encrypted_data_from_json(written);
        if (!again || *again != *envelope) __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
