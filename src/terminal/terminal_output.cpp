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

void TerminalOutput::add(std::string_view bytes, Stream stream) {
  if (bytes.empty()) return;
  std::string text = decoders_[static_cast<int>(stream)].decode(bytes);
  if (text.empty()) return;
  if (held_.empty()) {
    held_since_ = Clock::now();
    held_ = std::move(text);
  } else {
    held_ += text;
  }
}

void TerminalOutput::pump(bool source_idle, Clock::time_point now) {
  if (held_.empty()) return;
  if (held_.size() >= kBatchBytes) return flush();
  // Nothing recent on its way: send as soon as the source pauses.
  if (source_idle && (!last_sent_ || now - *last_sent_ >= kBatchDelay)) return flush();
  if (held_since_ && now - *held_since_ >= kBatchDelay) return flush();
}

std::optional<std::chrono::milliseconds> TerminalOutput::due_in(Clock::time_point now) const {
  if (held_.empty()) return std::nullopt;
  Clock::time_point due = last_sent_ ? *last_sent_ + kBatchDelay : now;
  if (held_since_) due = std::min(due, *held_since_ + kBatchDelay);
  if (due <= now) return std::chrono::milliseconds(0);
  // Round up so that the owner does not wake a moment too early and spin.
  return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

void TerminalOutput::flush() {
  if (held_.empty()) return;
  model::TerminalDataPayload payload{session_id_, std::string()};
  payload.data.swap(held_);
  held_since_.reset();
  last_sent_ = Clock::now();
  // Credit counts what the page's terminal counts when it hands it back: the
  // text's length in UTF-16 code units.
  const std::size_t units = util::utf16_length(payload.data);
  app_.emit_json("terminal-data", model::terminal_data_payload_to_json(payload));
  credit_->spend(session_id_, units);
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

}  // namespace tarnvik::terminal
