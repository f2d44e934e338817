// The bridge's ready marker over arbitrary server output, fed in pieces
// whose sizes the input chooses: what passes on, the marker and the rest
// must be the input again, the marker found at its first occurrence; without
// one, everything passes on once the end is flushed.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "port_forward/bridge_command.hpp"
#include "port_forward/ready_marker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 32 + 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view mark = tarnvik::port_forward::kBridgeReady;
  tarnvik::port_forward::ReadyMarker marker(mark);
  std::vector<char> passed;
  std::string rest;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::string_view chunk = std::string_view(input).substr(at, piece);
    const std::size_t used = marker.feed(std::span(chunk.data(), chunk.size()), passed);
    if (used > chunk.size()) std::abort();
    if (marker.found()) {
      rest += chunk.substr(used);
    } else if (used != chunk.size()) {
      std::abort();
    }
  }
  const std::string out(passed.begin(), passed.end());
  const std::size_t first = input.find(mark);
  if (marker.found()) {
    if (first == std::string::npos || out != input.substr(0, first) ||
        out + std::string(mark) + rest != input) {
      std::abort();
    }
  } else {
    if (first != std::string::npos) std::abort();
    marker.flush(passed);
    if (std::string(passed.begin(), passed.end()) != input) std::abort();
  }
  return 0;
}
