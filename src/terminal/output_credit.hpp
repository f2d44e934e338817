// Flow control for terminal output on its way to the page.
//
// Each session may have about 1 MiB of output in flight. The session thread
// spends credit as it emits "terminal-data"; the page returns credit as its
// terminal widget finishes parsing. When the credit is spent the session
// stops reading its channel or pty, so the SSH window (or the pty buffer)
// throttles the producer instead of memory growing or the page freezing.
// Credit is counted in UTF-16 code units of the data text, the unit in which
// the page measures what it has parsed.
//
// Contracts: one account per session id, opened and closed by the session's
// TerminalOutput; every method is thread-safe; credit never exceeds one
// window, however much the page grants. The application has one OutputCredit,
// a managed object of its state registry (output_credit() below), which the
// host looks up to grant what the page hands back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "command/app_handle.hpp"

namespace tarnvik::terminal {

class OutputCredit {
 public:
  static constexpr std::int64_t kWindowBytes = 1 << 20;

  // Start accounting for a session. `wake` is called (from the granting
  // thread) when credit comes back after having been spent, so a session
  // blocked in poll() can resume reading; it must be cheap and thread-safe.
  void open(const std::string& session_id, std::function<void()> wake);
  void close(const std::string& session_id);

  // The session emitted `bytes`; answers the credit left (may go negative).
  std::int64_t spend(const std::string& session_id, std::size_t bytes);
  // True while the session may read more output. Unknown sessions may.
  bool available(const std::string& session_id) const;
  // The credit left (may be negative); a full window for unknown sessions.
  std::int64_t left(const std::string& session_id) const;

  // The page has consumed `bytes` of this session's output.
  void grant(const std::string& session_id, std::size_t bytes);

 private:
  struct Account {
    std::int64_t credit = kWindowBytes;
    std::function<void()> wake;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Account> accounts_;
};

// The application's credit account: the one in its state registry, made
// there on first use (setup registers it before any session starts). Stays
// valid for as long as the returned pointer is held.
std::shared_ptr<OutputCredit> output_credit(const command::AppHandle& app);

}  // namespace tarnvik::terminal
