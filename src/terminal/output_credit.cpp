#include "terminal/output_credit.hpp"

#include <algorithm>

namespace tarnvik::terminal {

void OutputCredit::open(const std::string& session_id, std::function<void()> wake) {
  std::lock_guard lock(mu_);
  accounts_[session_id] = Account{kWindowBytes, std::move(wake)};
}

void OutputCredit::close(const std::string& session_id) {
  std::lock_guard lock(mu_);
  accounts_.erase(session_id);
}

std::int64_t OutputCredit::spend(const std::string& session_id, std::size_t bytes) {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(session_id);
  if (it == accounts_.end()) return kWindowBytes;
  it->second.credit -= static_cast<std::int64_t>(bytes);
  return it->second.credit;
}

bool OutputCredit::available(const std::string& session_id) const { return left(session_id) > 0; }

std::int64_t OutputCredit::left(const std::string& session_id) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(session_id);
  return it == accounts_.end() ? kWindowBytes : it->second.credit;
}

void OutputCredit::grant(const std::string& session_id, std::size_t bytes) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    auto it = accounts_.find(session_id);
    if (it == accounts_.end()) return;
    const bool was_blocked = it->second.credit <= 0;
    // A confused or hostile page cannot grant more than one window.
    it->second.credit = std::min(kWindowBytes, it->second.credit + static_cast<std::int64_t>(bytes));
    if (was_blocked && it->second.credit > 0) wake = it->second.wake;
  }
  if (wake) wake();  // outside the lock: the waker may take the session's own locks
}

std::shared_ptr<OutputCredit> output_credit(const command::AppHandle& app) {
  // Registration is first-wins, so threads racing here all get the one kept.
  if (auto credit = app.try_state<OutputCredit>()) return credit;
  app.state().manage(std::make_shared<OutputCredit>());
  return app.try_state<OutputCredit>();
}

}  // namespace tarnvik::terminal
