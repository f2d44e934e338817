// TerminalOutput: one terminal session's output on its way to the page as
// "terminal-data" events ({"session_id":...,"data":...}, compact). Every
// terminal backend (SSH sessions, local shells) sends its output through one.
//
// It runs on the session's own thread and does the work the host's main
// thread must not: UTF-8 decoding (a character split across two reads is
// held back until it is whole), batching and the payload text. Batching:
// when nothing was sent for a batch delay, output goes out as soon as the
// source has nothing more to give (echo stays immediate); otherwise it is
// held until a full batch or the delay. During a flood (output that closely
// follows an event of kFloodBytes or more, or while the page has more than
// a batch still to parse) it is held for a full batch, up to kFloodDelay
// (kBehindDelay while the page is far behind), even when the source pauses:
// the page parses each event in one go and then paints a frame, so a flood
// goes in few, large events. A batch is kFloodBytes after a pause and for a
// flood's first kRampBytes, kBatchBytes after that. Held text spends the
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
  // The most one event carries: the page parses it in one turn, which
  // input waits behind (about 50 ms under software rendering).
  static constexpr std::size_t kBatchBytes = 192 * 1024;
  static constexpr std::chrono::milliseconds kBatchDelay{5};
  // Far more than a screenful: an event this large is part of a flood.
  static constexpr std::size_t kFloodBytes = 16 * 1024;
  // A flood's first bytes go in events of kFloodBytes: while the page's
  // terminal fills its scrollback each line costs it several times as much.
  static constexpr std::size_t kRampBytes = 64 * 1024;
  // The longest a flood's batch waits to fill; about a frame.
  static constexpr std::chrono::milliseconds kFloodDelay{12};
  // While more than this is on its way, a flood's batch may wait up to
  // kBehindDelay to fill: the page has more to parse than that. (The page
  // hands credit back in steps of 128 KiB, so a quiet session may have
  // nearly that much on its way without the page being behind.)
  static constexpr std::size_t kBehindBytes = 3 * kBatchBytes;
  static constexpr std::chrono::milliseconds kBehindDelay{50};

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
  // and the credit left allow.
  std::size_t room(Clock::time_point now = Clock::now()) const;

 private:
  // When held text is to be sent; `now` or earlier when it is due.
  Clock::time_point due_at(bool source_idle, Clock::time_point now) const;
  // The most the held batch may grow to.
  std::size_t batch_cap(Clock::time_point now) const;
  // Sent, and not yet handed back by the page.
  std::size_t in_flight() const;
  // Holds decoded text, spending its credit.
  void hold(std::string text, Clock::time_point now);
  // Output coming at `now` is part of a flood.
  bool follows_large_event(Clock::time_point now) const;

  command::AppHandle app_;
  std::shared_ptr<OutputCredit> credit_;
  std::string session_id_;
  util::Utf8LossyDecoder decoders_[2];
  std::string held_;
  std::optional<Clock::time_point> held_since_;
  bool held_in_flood_ = false;  // the held batch follows a large event closely
  std::optional<Clock::time_point> last_sent_;
  std::size_t last_sent_bytes_ = 0;
  std::size_t flood_sent_ = 0;  // sent since the last event that began after a pause
};

}  // namespace tarnvik::terminal
