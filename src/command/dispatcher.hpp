// The command table and dispatch_invoke.
//
// A name selects a command by exact, case-sensitive match. Inline commands
// run on the calling thread before dispatch returns; every other command
// moves to the pool its run mode names. Every call is answered exactly once.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.hpp"

namespace tarnvik::command {

class CommandTable {
 public:
  // Names are unique; adding a name twice is a programming error.

  // Runs on the calling thread, so calls keep the order the page sent them
  // in. For bodies that never block.
  void add_inline(std::string_view name, CommandBody body);
  // Runs as a task on the runtime's pool.
  void add_task(std::string_view name, CommandBody body);
  // A task that saves the user's data: a save under way (SaveTracker) from
  // its dispatch on, so that a quit right after the call still waits for it.
  void add_save(std::string_view name, CommandBody body);
  // Runs on the runtime's waiting pool: a body that may wait long on a peer
  // (a connect to a host that does not answer), so a few such calls cannot
  // hold every worker and stall unrelated commands.
  void add_waiting(std::string_view name, CommandBody body);
  // Runs as a task on the runtime's pool and answers later through its
  // responder, from wherever its work finishes (a pool of its own).
  void add_deferred(std::string_view name, DeferredBody body);

  struct Entry {
    std::string name;
    Runs runs;
    CommandBody body;
    DeferredBody deferred;  // set instead of `body` for Runs::Deferred
    bool saves = false;
  };
  // Selection by length first, then whole-name comparison; nothing is
  // allocated before a command is chosen.
  const Entry* find(std::string_view name) const;
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kMaxName = 64;
  std::array<std::vector<Entry>, kMaxName + 1> by_length_;
  std::size_t count_ = 0;

  void insert(Entry entry);
};

// Hands the call to its command. Returns false, touching nothing, when no
// command has that name (the host then answers command_not_found).
bool dispatch_invoke(const CommandTable& table, const AppHandle& app, InvokeRequest& request);

}  // namespace tarnvik::command
