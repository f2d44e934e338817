/*
 * Ties one connection's host and port to the host-key check, and its sink to server-opened
 * channels. The refusal text lives in a shared object, so it can still be read after the handler
 * is gone.
 */
#include "ssh/client_handler.hpp"

#include "ssh/known_hosts.hpp"

namespace tarnvik::ssh {

SshClientHandler::SshClientHandler(command::AppHandle app, const model::Connection& connection,
                                   ForwardedChannelSink forwarded_channels)
    : app_(std::move(app)),
      host_(connection.host),
      port_(connection.port),
      last_error_(std::make_shared<LastError>()),
      forwarded_channels_(std::move(forwarded_channels)) {}

Status SshClientHandler::on_server_key(const std::string& fingerprint) {
  auto verdict = verify_host_key(app_, host_, port_, fingerprint);
  // Stays empty for an accepted key, which lets the connecting code tell a refusal from another
  // failure.
  if (!verdict) last_error_->set(verdict.error());
  return verdict;
}

void SshClientHandler::on_forwarded_channel(ChannelPtr channel) {
  if (forwarded_channels_) forwarded_channels_(std::move(channel));
  // Without a sink the channel is dropped here.
}

}  // namespace tarnvik::ssh
