// The command table and dispatch_invoke.
//
// A name selects a command by exact, case-sensitive match. Inline commands
// run on the calling thread before dispatch returns; every other command
// moves into a task on the runtime. Every call is answered exactly once.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"

namespace tarnvik::app {

class CommandTable {
 public:
  // Names are unique; adding a name twice is a programming error.
  void add(std::string_view name, Runs runs, CommandBody body);
  // A task command that answers later through its responder.
  void add_deferred(std::string_view name, DeferredBody body);
  // A task command whose body waits on a peer for long (a connect to a host
  // that does not answer): it runs on the runtime's waiting pool, so a few
  // such calls cannot hold every worker and stall unrelated commands.
  void add_waiting(std::string_view name, CommandBody body);

  struct Entry {
    std::string name;
    Runs runs;
    CommandBody body;
    DeferredBody deferred;  // set instead of `body` for late answers
  };
  // Selection by length first, then whole-name comparison; nothing is
  // allocated before a command is chosen.
  const Entry* find(std::string_view name) const;
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kMaxName = 64;
  std::array<std::vector<Entry>, kMaxName + 1> by_length_;
  std::size_t count_ = 0;
};

// Hands the call to its command. Returns false, touching nothing, when no
// command has that name (the host then answers command_not_found).
bool dispatch_invoke(const CommandTable& table, const AppHandle& app, InvokeRequest& request);

// The table of every command this build carries.
CommandTable build_command_table();

}  // namespace tarnvik::app
