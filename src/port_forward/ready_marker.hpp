// Finds the marker with which a shell-command bridge says that its terminal
// is raw and the destination is about to be connected. What the server sends
// before the marker (a template's own output, or the error of a bridge that
// never got that far) passes on; the marker itself does not.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik::port_forward {

class ReadyMarker {
 public:
  explicit ReadyMarker(std::string_view marker) : marker_(marker) {}

  bool found() const { return found_; }

  // Appends to `out` what precedes the marker, holding back bytes that may
  // be its start. Returns how much of `in` was used: all of it, or up to the
  // marker's last byte once it is found (the rest is tunnel data).
  std::size_t feed(std::span<const char> in, std::vector<char>& out);
  // The stream ended without the marker: the bytes held back.
  void flush(std::vector<char>& out);

 private:
  std::string marker_;
  std::string held_;  // always a proper prefix of the marker
  bool found_ = false;
};

}  // namespace tarnvik::port_forward
