// The sign-in's loopback listener: accepts the browser's redirect for a fixed
// life, serves each connection with one read and one answer, stores a
// captured code and state in the shared slot and raises the signal.
//
// The listener ends when a callback is captured or its life is over; closing
// the listening socket frees the port. Connections already accepted are
// served to their end either way.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "account/account_log.hpp"
#include "account/oauth_records.hpp"

namespace tarnvik::account {

struct ListenerTimes {
  std::chrono::milliseconds life{std::chrono::seconds(300)};
  std::chrono::milliseconds read{std::chrono::seconds(10)};
};

// At most this many bytes of a connection are looked at: one read.
inline constexpr std::size_t kCallbackReadLimit = 2048;

// Starts the listener on the acceptor's executor, which must be a strand of
// `pool`, and returns at once; the listener owns the bound, listening
// acceptor from here on. Each connection is served on a strand of `pool`.
void run_oauth_callback_server(boost::asio::ip::tcp::acceptor acceptor, boost::asio::any_io_executor pool,
                               std::shared_ptr<OAuthRecords> records, ListenerTimes times, LogSink log);

// What one connection's single read earns: the answer's bytes, after storing
// a complete callback in the slot and raising the signal.
std::string serve_callback_request(std::string_view received, OAuthRecords& records);

}  // namespace tarnvik::account
