// The far end of every benchmarked tunnel: one epoll thread on 127.0.0.1
// serving three tiny protocols, chosen by each connection's first byte.
//
//   'U' then bytes until EOF   -> replies with the byte count (8 bytes, LE)
//   'D' then a count (8, LE)   -> sends that many bytes, then closes
//   'E' then anything          -> echoes it back until EOF, then closes
//
// Anything else closes the connection. Memory per connection is bounded by
// one read chunk of pending echo data.
#pragma once

#include <cstdint>
#include <thread>

#include "platform/unique_fd.hpp"

namespace tarnvik::bench {

inline constexpr char kModeUpload = 'U';
inline constexpr char kModeDownload = 'D';
inline constexpr char kModeEcho = 'E';

class LoadServer {
 public:
  LoadServer();  // throws std::runtime_error when it cannot listen
  LoadServer(const LoadServer&) = delete;
  LoadServer& operator=(const LoadServer&) = delete;
  ~LoadServer();

  std::uint16_t port() const { return port_; }

 private:
  void run();

  platform::UniqueFd listener_;
  platform::UniqueFd epoll_;
  platform::UniqueFd wake_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace tarnvik::bench
