// The records through which the sign-in commands and the loopback listener
// meet: the captured callback, the signal that tells listeners a callback was
// captured, and the one pending sign-in. One set is made per command table
// and shared by every command and listener task of the process.
//
// Each record has its own lock, held only to read or replace its content and
// never together with the other one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tarnvik::account {

struct CallbackPair {
  std::string code;
  std::string state;
};

struct PendingFlow {
  std::string state;
  std::string verifier;
};

// An optional value behind a lock, with the operations the flow needs.
template <class T>
class Slot {
 public:
  void replace(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  void clear() {
    std::lock_guard lock(mu_);
    value_.reset();
  }
  // The content, leaving the slot empty.
  std::optional<T> take() {
    std::lock_guard lock(mu_);
    return std::exchange(value_, std::nullopt);
  }
  // Whether the slot holds a value for which `test` is true.
  template <class Test>
  bool holds(Test&& test) const {
    std::lock_guard lock(mu_);
    return value_ && test(*value_);
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
};

// A notify-all signal without memory: raise() wakes the waiters registered
// at that moment, once each, and is lost when nobody waits.
class CallbackSignal {
 public:
  using Waiter = std::function<void()>;
  using Ticket = std::uint64_t;

  Ticket wait(Waiter waiter) {
    std::lock_guard lock(mu_);
    waiters_.emplace(++next_, std::move(waiter));
    return next_;
  }
  // Withdraws a waiter that no longer listens; a no-op after it was woken.
  void cancel(Ticket ticket) {
    std::lock_guard lock(mu_);
    waiters_.erase(ticket);
  }
  void raise() {
    std::map<Ticket, Waiter> woken;
    {
      std::lock_guard lock(mu_);
      woken.swap(waiters_);
    }
    // Called outside the lock: a waiter may register again.
    for (auto& [ticket, waiter] : woken) waiter();
  }

 private:
  std::mutex mu_;
  Ticket next_ = 0;
  std::map<Ticket, Waiter> waiters_;
};

struct OAuthRecords {
  Slot<CallbackPair> callback;
  CallbackSignal captured;
  Slot<PendingFlow> pending;
};

}  // namespace tarnvik::account
