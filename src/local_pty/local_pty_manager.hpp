// LocalPtyManager: the table of local shell sessions.
//
// A cheap handle like SshManager: copies share the table, which has its own
// lock; per-session parts (writer, pty, child) have locks of their own, taken
// after the table lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/app_handle.hpp"

namespace tarnvik::local_pty {

class LocalSession;  // one local shell: pty, child process, reader thread

class LocalPtyManager {
 public:
  struct SessionTable {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<LocalSession>> sessions;
  };

  static LocalPtyManager create(app::AppHandle app);

  const app::AppHandle& app() const { return app_; }
  const std::shared_ptr<SessionTable>& sessions() const { return sessions_; }

 private:
  explicit LocalPtyManager(app::AppHandle app);

  app::AppHandle app_;
  std::shared_ptr<SessionTable> sessions_;
};

}  // namespace tarnvik::local_pty
