// The machine's stable identifier (what the Windows registry's MachineGuid is
// to Windows): systemd's /etc/machine-id, else D-Bus's copy of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik::platform {

// The default places to look, in order.
std::vector<std::filesystem::path> default_machine_id_sources();

// The raw content of the first readable source, exactly as stored (the caller
// trims). None when no source can be read.
std::optional<std::string> read_machine_id(const std::vector<std::filesystem::path>& sources);

}  // namespace tarnvik::platform
