#include "terminal/terminal_output.hpp"

#include <algorithm>

#include "model/payloads.hpp"
#include "util/utf8.hpp"

namespace tarnvik::terminal {

TerminalOutput::TerminalOutput(command::AppHandle app, std::string session_id, std::function<void()> wake)
    : app_(std::move(app)), credit_(output_credit(app_)), session_id_(std::move(session_id)) {
  credit_->open(session_id_, std::move(wake));
}

TerminalOutput::~TerminalOutput() { credit_->close(session_id_); }

void TerminalOutput::add(std::string_view bytes, Stream stream, Clock::time_point now) {
  if (bytes.empty()) return;
  hold(decoders_[static_cast<int>(stream)].decode(bytes), now);
}

void TerminalOutput::hold(std::string text, Clock::time_point now) {
  if (text.empty()) return;
  // Spent as it is held, so that the owner's next reads (room()) and what
  // is held stay within the window together.
  credit_->spend(session_id_, util::utf16_length(text));
  if (held_.empty()) {
    held_since_ = now;
    held_in_flood_ = follows_large_event(now);
    held_ = std::move(text);
  } else {
    held_ += text;
  }
}

bool TerminalOutput::follows_large_event(Clock::time_point now) const {
  // The page still has more than a batch of earlier output to parse (a
  // pause for credit is the page's, not the source's).
  if (in_flight() > kBatchBytes) return true;
  return last_sent_ && last_sent_bytes_ >= kFloodBytes && now - *last_sent_ < kFloodDelay;
}

TerminalOutput::Clock::time_point TerminalOutput::due_at(bool source_idle, Clock::time_point now) const {
  const Clock::time_point since = held_since_.value_or(now);
  if (held_.size() >= batch_cap(now)) return now;
  if (held_in_flood_) {
    // While the page has several batches still to parse (a source that
    // waits on the credit refills slowly), the batch may wait longer to fill.
    return since + (in_flight() > kBehindBytes ? kBehindDelay : kFloodDelay);
  }
  if (room(now) == 0) return now;
  Clock::time_point due = since + kBatchDelay;
  // Nothing recent on its way: send as soon as the source pauses.
  if (source_idle) due = std::min(due, last_sent_ ? *last_sent_ + kBatchDelay : now);
  return due;
}

void TerminalOutput::pump(bool source_idle, Clock::time_point now) {
  if (!held_.empty() && due_at(source_idle, now) <= now) flush(now);
}

std::optional<std::chrono::milliseconds> TerminalOutput::due_in(Clock::time_point now) const {
  if (held_.empty()) return std::nullopt;
  // The owner sleeps once its source has nothing more to give.
  const Clock::time_point due = due_at(/*source_idle=*/true, now);
  if (due <= now) return std::chrono::milliseconds(0);
  // Round up so that the owner does not wake a moment too early and spin.
  return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

void TerminalOutput::flush(Clock::time_point now) {
  if (held_.empty()) return;
  model::TerminalDataPayload payload{session_id_, std::string()};
  payload.data.swap(held_);
  held_since_.reset();
  flood_sent_ = (held_in_flood_ ? flood_sent_ : 0) + payload.data.size();
  held_in_flood_ = false;
  app_.emit_json("terminal-data", model::terminal_data_payload_to_json(payload));
  // The event has left once it is sent, not before `now`: a slow send must
  // not make the output that came meanwhile look like a new start.
  last_sent_ = std::max(now, Clock::now());
  last_sent_bytes_ = payload.data.size();
}

void TerminalOutput::finish() {
  for (auto& decoder : decoders_) hold(decoder.finish(), Clock::now());
  flush();
}

std::size_t TerminalOutput::in_flight() const {
  const std::int64_t sent =
      OutputCredit::kWindowBytes - credit_->left(session_id_) - static_cast<std::int64_t>(held_.size());
  return sent > 0 ? static_cast<std::size_t>(sent) : 0;
}

bool TerminalOutput::may_read() const { return credit_->available(session_id_); }

std::size_t TerminalOutput::batch_cap(Clock::time_point now) const {
  const bool flood = held_.empty() ? follows_large_event(now) : held_in_flood_;
  return flood && flood_sent_ >= kRampBytes ? kBatchBytes : kFloodBytes;
}

std::size_t TerminalOutput::room(Clock::time_point now) const {
  // Credit is counted in UTF-16 code units, never more than the UTF-8 bytes
  // they came from: reading no more bytes than the credit left keeps the
  // units within it.
  const std::int64_t credit = credit_->left(session_id_);
  const std::size_t cap = batch_cap(now);
  if (credit <= 0 || held_.size() >= cap) return 0;
  return std::min(cap - held_.size(), static_cast<std::size_t>(credit));
}

}  // namespace tarnvik::terminal
