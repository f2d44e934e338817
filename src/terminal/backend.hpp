// Backend: one interactive terminal session as the session table and the
// terminal commands see it, whatever carries it (an SSH shell channel, a
// local shell on a pty).
//
// Contracts:
// - start() is called once, before any other call. It starts the thread that
//   serves the session and returns once the session runs, or with the error
//   text; after a failed start no event is sent and nothing is left running.
//   A started session sends its output as "terminal-data" events for its id
//   (through a TerminalOutput) and ends with exactly one "ssh-disconnected".
// - write(), resize() and stop() may be called from any thread and never wait
//   on the peer: input that cannot be written at once is queued in order.
//   Their errors are the backend's own texts, given to the page as they are.
// - stop() asks the session to end and returns at once; the session's thread
//   sends the events. Calls after the end fail or do nothing, never crash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "command/app_handle.hpp"
#include "util/result.hpp"

namespace tarnvik::terminal {

// A terminal's size in character cells. Each backend's commands read the
// widths its sessions take, so a value here is in range for its backend.
struct TerminalSize {
  std::uint32_t cols = 80;
  std::uint32_t rows = 24;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // `on_end`, when given, runs on the session's thread once its output has
  // ended, before "ssh-disconnected" (the table uses it to forget the
  // session).
  virtual Status start(const command::AppHandle& app, const std::string& session_id,
                       std::function<void()> on_end) = 0;
  virtual Status write(std::string bytes) = 0;
  virtual Status resize(TerminalSize size) = 0;
  virtual void stop() = 0;
};

}  // namespace tarnvik::terminal
