// The account commands: Google sign-in (start, wait for the redirect, code
// exchange, refresh) and the requests to the maker's web service.
#pragma once

#include "account/account_log.hpp"
#include "command/dispatcher.hpp"

namespace tarnvik::account {

struct AccountOptions {
  LogSink log;  // none in the program: its diagnostic records go nowhere
};

// The sign-in records are made here, once per table, and shared by its
// commands and the listeners they start.
void register_account_commands(command::CommandTable& table, const AccountOptions& options = {});

}  // namespace tarnvik::account
