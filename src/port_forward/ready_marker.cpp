#include "port_forward/ready_marker.hpp"

namespace tarnvik::port_forward {

std::size_t ReadyMarker::feed(std::span<const char> in, std::vector<char>& out) {
  if (found_) return 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    held_.push_back(in[i]);
    // Drop leading bytes until what is held could still begin the marker;
    // the marker is short, so the plain comparison is cheap enough.
    std::size_t drop = 0;
    while (drop < held_.size() &&
           std::string_view(marker_).substr(0, held_.size() - drop) != std::string_view(held_).substr(drop)) {
      ++drop;
    }
    out.insert(out.end(), held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
    held_.erase(0, drop);
    if (held_.size() == marker_.size()) {
      held_.clear();
      found_ = true;
      return i + 1;
    }
  }
  return in.size();
}

void ReadyMarker::flush(std::vector<char>& out) {
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
}

}  // namespace tarnvik::port_forward
