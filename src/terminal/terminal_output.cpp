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
  std::string text = decoders_[static_cast<int>(stream)].decode(bytes);
  if (text.empty()) return;
  if (held_.empty()) {
    held_since_ = now;
    held_in_flood_ = last_sent_ && last_sent_bytes_ >= kFloodBytes && now - *last_sent_ < kFloodDelay;
    held_ = std::move(text);
  } else {
    held_ += text;
  }
}

TerminalOutput::Clock::time_point TerminalOutput::due_at(bool source_idle, Clock::time_point now) const {
  if (room() == 0) return now;
  const Clock::time_point since = held_since_.value_or(now);
  if (held_in_flood_) return since + kFloodDelay;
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
  held_in_flood_ = false;
  // Credit counts what the page's terminal counts when it hands it back: the
  // text's length in UTF-16 code units.
  const std::size_t units = util::utf16_length(payload.data);
  app_.emit_json("terminal-data", model::terminal_data_payload_to_json(payload));
  credit_->spend(session_id_, units);
  // The event has left once it is sent, not before `now`: a slow send must
  // not make the output that came meanwhile look like a new start.
  last_sent_ = std::max(now, Clock::now());
  last_sent_bytes_ = payload.data.size();
}

void TerminalOutput::finish() {
  for (auto& decoder : decoders_) {
    std::string tail = decoder.finish();
    if (tail.empty()) continue;
    if (held_.empty()) held_since_ = Clock::now();
    held_ += tail;
  }
  flush();
}

bool TerminalOutput::may_read() const { return credit_->available(session_id_); }

std::size_t TerminalOutput::room() const {
  // Credit is counted in UTF-16 code units, never more than the UTF-8 bytes
  // they came from: bounding bytes bounds the credit spent.
  const std::int64_t credit = credit_->left(session_id_) - static_cast<std::int64_t>(held_.size());
  if (credit <= 0 || held_.size() >= kBatchBytes) return 0;
  return std::min(kBatchBytes - held_.size(), static_cast<std::size_t>(credit));
}

}  // namespace tarnvik::terminal
