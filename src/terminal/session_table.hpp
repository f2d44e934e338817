// SessionTable: the live terminal sessions of one kind, by id, and what the
// commands do with them (send input, resize, disconnect).
//
// One table per kind of terminal (SSH, local shell): the same code, the
// kind's traits supply what differs. Traits provide:
//   using Session = ...;     // a Backend
//   using Size = ...;        // std::uint16_t or std::uint32_t: the width the
//                            // kind's commands read cols and rows with
//   kSendNotFound, kResizeNotFound          // std::string_view: error text
//                                           // before the id of an unknown one
//   kDisconnectNotFound                     // std::optional<std::string_view>;
//                                           // none: an unknown id is ignored
//   kForgetsEndedSessions                   // bool: see open()
//
// The table is a cheap handle: copies share one map behind one lock, held
// for one map operation at a time and never across a call into a session,
// so a session that takes no input cannot hold up the others.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "command/app_handle.hpp"
#include "terminal/backend.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace tarnvik::terminal {

template <class Traits>
class SessionTable {
 public:
  using Session = typename Traits::Session;
  using Size = typename Traits::Size;

  SessionTable() : shared_(std::make_shared<Shared>()) {}

  // Starts `session` under a new id; the id once it runs, or the start's
  // error with nothing registered. A kind that forgets ended sessions is
  // registered before its start, so that the removal at its end always
  // comes after the insert, even for a session that ends at once. A kind
  // that keeps them (they stay listed until disconnected) is registered
  // only once started, so a failed start is never seen.
  Result<std::string> open(std::shared_ptr<Session> session, const command::AppHandle& app) const {
    std::string id = util::new_uuid_v4();
    if constexpr (Traits::kForgetsEndedSessions) {
      put(id, session);
      std::weak_ptr<Shared> table = shared_;
      std::weak_ptr<Session> weak_session = session;
      auto on_end = [table, weak_session, id] {
        auto shared = table.lock();
        if (!shared) return;
        std::lock_guard lock(shared->mu);
        auto it = shared->sessions.find(id);
        // Only this session's own entry.
        if (it != shared->sessions.end() && it->second == weak_session.lock()) shared->sessions.erase(it);
      };
      if (auto started = session->start(app, id, std::move(on_end)); !started) {
        (void)take(id);
        return started.failure();
      }
    } else {
      if (auto started = session->start(app, id, {}); !started) return started.failure();
      put(id, std::move(session));
    }
    return id;
  }

  Status send_data(const std::string& session_id, std::string bytes) const {
    auto session = find(session_id);
    if (!session) return fail(std::string(Traits::kSendNotFound) + session_id);
    return session->write(std::move(bytes));
  }

  Status resize(const std::string& session_id, Size cols, Size rows) const {
    auto session = find(session_id);
    if (!session) return fail(std::string(Traits::kResizeNotFound) + session_id);
    return session->resize(TerminalSize{cols, rows});
  }

  // Forgets the session and asks it to end; does not wait.
  Status disconnect(const std::string& session_id) const {
    auto session = take(session_id);
    if (!session) {
      if constexpr (Traits::kDisconnectNotFound.has_value()) {
        return fail(std::string(*Traits::kDisconnectNotFound) + session_id);
      }
      return ok_status();
    }
    session->stop();
    return ok_status();
  }

  // Calls `f(id, session)` for each entry, under the table's lock: `f` must
  // not call into the table or wait.
  template <class F>
  void for_each(F&& f) const {
    std::lock_guard lock(shared_->mu);
    for (const auto& [id, session] : shared_->sessions) f(id, *session);
  }

  std::size_t size() const {
    std::lock_guard lock(shared_->mu);
    return shared_->sessions.size();
  }

 private:
  struct Shared {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
  };

  std::shared_ptr<Session> find(const std::string& session_id) const {
    std::lock_guard lock(shared_->mu);
    auto it = shared_->sessions.find(session_id);
    return it == shared_->sessions.end() ? nullptr : it->second;
  }

  std::shared_ptr<Session> take(const std::string& session_id) const {
    std::lock_guard lock(shared_->mu);
    auto it = shared_->sessions.find(session_id);
    if (it == shared_->sessions.end()) return nullptr;
    auto session = std::move(it->second);
    shared_->sessions.erase(it);
    return session;
  }

  void put(const std::string& session_id, std::shared_ptr<Session> session) const {
    std::shared_ptr<Session> replaced;
    {
      std::lock_guard lock(shared_->mu);
      auto& slot = shared_->sessions[session_id];
      replaced = std::move(slot);
      slot = std::move(session);
    }
    // `replaced`, if any, is dropped here, outside the lock.
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace tarnvik::terminal
