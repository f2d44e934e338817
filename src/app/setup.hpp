// The setup step: makes the managed objects once, in order, and registers
// them by type. Runs on the event-loop thread before any command arrives.
#pragma once

#include "command/app_handle.hpp"
#include "util/result.hpp"

namespace tarnvik::app {

// Registers, in order: AppConfig; the terminals' OutputCredit; SshManager
// and LocalPtyManager (each behind
// an outer lock); PortForwardManager (no outer lock); then derives the device
// user id and registers StorageManager for it (behind an outer lock).
//
// An incomplete configuration returns "Failed to initialize app config: ..."
// with nothing registered. A storage manager that cannot be made stops the
// process ("Failed to initialize storage manager: ...", exit code 101).
Status setup_app(const command::AppHandle& app);

}  // namespace tarnvik::app
