// The key commands of the command table.
#pragma once

#include "command/dispatcher.hpp"

namespace tarnvik::ppk {

// convert_private_key_to_ppk {privateKey, passphrase?, comment?} -> PPK text.
// generate_ssh_key_pair {algorithm, passphrase?, comment?} -> {privateKey, publicKey}.
void register_ppk_commands(command::CommandTable& table);

}  // namespace tarnvik::ppk
