// connect_and_authenticate: the one road from a Connection record to an
// authenticated SSH session, shared by the connection test, terminal
// sessions and forwarding rules.
//
// The callers differ only in the time-out (15 s test, 30 s terminal and
// rule) and in whether server-opened forwarded channels have somewhere to
// go. The time-out covers transport, handshake and authentication: a server
// that stalls after the key exchange, or keeps asking keyboard-interactive
// questions, ends there with "Authentication failed: timed out waiting for
// the server"; no more than 10 keyboard-interactive rounds are answered.
// Without a time-out each wait is bounded by the keepalive's give-up time
// (interval x (limit + 2)); a wait that runs out is a library error, never
// a rejection. A ConnectCancel, when given, ends the attempt from another
// thread (the caller then knows why it failed).
#pragma once

#include <chrono>
#include <optional>

#include "command/app_handle.hpp"
#include "model/connection.hpp"
#include "ssh/client_handler.hpp"
#include "ssh/connect_cancel.hpp"
#include "ssh/session.hpp"
#include "ssh/deadline_watch.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

inline constexpr std::chrono::seconds kTestConnectTimeout{15};
inline constexpr std::chrono::seconds kTerminalConnectTimeout{30};

Result<SshSessionHandle> connect_and_authenticate(const command::AppHandle& app,
                                                  const model::Connection& connection,
                                                  std::optional<std::chrono::milliseconds> timeout,
                                                  ForwardedChannelSink forwarded_channels = {},
                                                  ConnectCancel* cancel = nullptr);

// The authentication half of connect_and_authenticate, for a session whose
// handshake is done: the key, or the password and then keyboard-interactive.
// Every wait for the server is bounded by keepalive_give_up_time of the
// session's configuration, and by `deadline` when there is one.
Status authenticate(SshSessionHandle& session, const model::Connection& connection, Deadline deadline = {});

// One copy of the password per prompt, in prompt order.
std::vector<std::string> answer_prompts_with_password(std::size_t prompt_count, const std::string& password);

}  // namespace tarnvik::ssh
