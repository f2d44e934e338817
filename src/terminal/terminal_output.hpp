// TerminalOutput: one terminal session's output on its way to the page as
// "terminal-data" events ({"session_id":...,"data":...}, compact). Every
// terminal backend (SSH sessions, local shells) sends its output through one.
//
// It runs on the session's own thread and does the work the host's main
// thread must not: UTF-8 decoding (a character split across two reads is
// held back until it is whole), batching and the payload text. Batching:
// when nothing was sent for a batch delay, output goes out as soon as the
// source has nothing more to give (echo stays immediate); otherwise it is
// held until kBatchBytes or the delay. Each event spends the session's
// output credit; the owner stops reading its source while may_read() is
// false and resumes when the waker passed to the constructor fires.
//
// Contracts: one thread uses an object (the session's own); the text sent is
// the source's bytes decoded, in order, nothing dropped; finish() before the
// object goes sends everything still held.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "terminal/output_credit.hpp"
#include "util/utf8.hpp"

namespace tarnvik::terminal {

class TerminalOutput {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  static constexpr std::chrono::milliseconds kBatchDelay{5};

  // Opens the session's credit account with `wake` (called from the thread
  // that returns credit) and closes it again on destruction.
  TerminalOutput(command::AppHandle app, std::string session_id, std::function<void()> wake);
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  ~TerminalOutput();

  // The source's streams (an SSH channel has stdout and stderr); each has
  // its own decoder, so a character split on one is not broken by the other.
  enum class Stream { Out = 0, Err = 1 };

  // Bytes from the source, decoded and held.
  void add(std::string_view bytes, Stream stream = Stream::Out);
  // Sends held text that is due. `source_idle`: the source had nothing more.
  void pump(bool source_idle, Clock::time_point now = Clock::now());
  // How long the owner may sleep before held text is due; none when nothing
  // is held.
  std::optional<std::chrono::milliseconds> due_in(Clock::time_point now = Clock::now()) const;
  // Sends whatever is held now.
  void flush();
  // The source ended: a held partial character becomes U+FFFD; all is sent.
  void finish();

  bool may_read() const;
  std::size_t held_bytes() const noexcept { return held_.size(); }

 private:
  command::AppHandle app_;
  std::shared_ptr<OutputCredit> credit_;
  std::string session_id_;
  util::Utf8LossyDecoder decoders_[2];
  std::string held_;
  std::optional<Clock::time_point> held_since_;
  std::optional<Clock::time_point> last_sent_;
};

}  // namespace tarnvik::terminal
