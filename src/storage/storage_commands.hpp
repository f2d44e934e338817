// The storage and backup commands. All run as tasks on the runtime: they
// derive Argon2id keys, which must never block the event loop.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::storage {

void register_storage_commands(command::CommandTable& table);

}  // namespace tarnvik::storage
