// TerminalOutput: one terminal session's output on its way to the page as
// "terminal-data" events ({"session_id":...,"data":...}, compact). Every
// terminal backend (SSH sessions, local shells) sends its output through one.
//
// It runs on the session's own thread and does the work the host's main
// thread must not: UTF-8 decoding (a character split across two reads is
// held back until it is whole), batching and the payload text. Batching:
// when nothing was sent for a batch delay, output goes out as soon as the
// source has nothing more to give (echo stays immediate); otherwise it is
// held until kBatchBytes or the delay. During a flood (output that closely
// follows an event of kFloodBytes or more) it is held for a full batch, up
// to kFloodDelay, even when the source pauses: the page pays for every event
// it takes, so a flood goes in fewer, larger ones. Each event spends the
// session's output credit; the owner reads no more than room() allows, stops
// reading its source while may_read() is false and resumes when the waker
// passed to the constructor fires.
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
  // The most one event carries.
  static constexpr std::size_t kBatchBytes = 128 * 1024;
  static constexpr std::chrono::milliseconds kBatchDelay{5};
  // Far more than a screenful: an event this large is part of a flood.
  static constexpr std::size_t kFloodBytes = 16 * 1024;
  // The longest a flood's batch waits to fill; about a frame.
  static constexpr std::chrono::milliseconds kFloodDelay{12};

  // Opens the session's credit account with `wake` (called from the thread
  // that returns credit) and closes it again on destruction.
  TerminalOutput(command::AppHandle app, std::string session_id, std::function<void()> wake);
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  ~TerminalOutput();

  // The source's streams (an SSH channel has stdout and stderr); each has
  // its own decoder, so a character split on one is not broken by the other.
  enum class Stream { Out = 0, Err = 1 };

  // Bytes from the source, decoded and held. `now`: when they came.
  void add(std::string_view bytes, Stream stream = Stream::Out, Clock::time_point now = Clock::now());
  // Sends held text that is due. `source_idle`: the source had nothing more.
  void pump(bool source_idle, Clock::time_point now = Clock::now());
  // How long the owner may sleep before held text is due; none when nothing
  // is held.
  std::optional<std::chrono::milliseconds> due_in(Clock::time_point now = Clock::now()) const;
  // Sends whatever is held now.
  void flush(Clock::time_point now = Clock::now());
  // The source ended: a held partial character becomes U+FFFD; all is sent.
  void finish();

  bool may_read() const;
  std::size_t held_bytes() const noexcept { return held_.size(); }
  // How many more source bytes may join the held batch: what a full batch
  // and the credit left allow. At 0 the batch is due.
  std::size_t room() const;

 private:
  // When held text is to be sent; `now` or earlier when it is due.
  Clock::time_point due_at(bool source_idle, Clock::time_point now) const;

  command::AppHandle app_;
  std::shared_ptr<OutputCredit> credit_;
  std::string session_id_;
  util::Utf8LossyDecoder decoders_[2];
  std::string held_;
  std::optional<Clock::time_point> held_since_;
  bool held_in_flood_ = false;  // the held batch follows a large event closely
  std::optional<Clock::time_point> last_sent_;
  std::size_t last_sent_bytes_ = 0;
};

}  // namespace tarnvik::terminal
