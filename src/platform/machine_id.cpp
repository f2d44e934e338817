#include "platform/machine_id.hpp"

#include <fstream>
#include <iterator>

namespace tarnvik::platform {

std::vector<std::filesystem::path> default_machine_id_sources() {
  return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::optional<std::string> read_machine_id(const std::vector<std::filesystem::path>& sources) {
  for (const auto& path : sources) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    // The file holds 33 bytes; cap reading so an odd source cannot bloat memory.
    std::string content(4096, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) continue;
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
  }
  return std::nullopt;
}

}  // namespace tarnvik::platform
