// The server side of a SOCKS5 exchange on a dynamic rule's listener:
// CONNECT only, no authentication, fixed replies.
//
// Socks5Exchange is the exchange itself, fed bytes as they arrive, so a loop
// that must never wait on one slow client can run many at once.
// socks5_accept runs it over a blocking stream, reading exactly the bytes of
// the greeting and the request, so the client's first payload byte is still
// in the stream for the tunnel. The error texts end the client's connection
// and are otherwise discarded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ssh/byte_stream.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

struct Socks5Destination {
  std::string host;  // dotted IPv4, RFC 5952 IPv6, or the name exactly as sent
  std::uint16_t port = 0;
};

class Socks5Exchange {
 public:
  // How many more bytes the current step needs (0 once done or failed).
  std::size_t wanted() const;
  // Takes what the client sent and answers how many bytes the exchange used;
  // bytes after its end are the client's first payload.
  std::size_t feed(std::span<const std::uint8_t> bytes);

  bool done() const { return step_ == Step::Done; }
  bool failed() const { return step_ == Step::Failed; }
  // The replies that became due since the last call, in order: the method
  // choice, then "succeeded" or the refusal of a command or address type.
  std::vector<std::uint8_t> take_replies() { return std::exchange(replies_, {}); }
  // Valid once done.
  const Socks5Destination& destination() const { return dest_; }
  // Once failed: why.
  const std::string& error() const { return error_; }
  // What a read in the current step is called in error texts ("SOCKS5
  // greeting failed", ...), for a stream that ends or breaks there.
  std::string read_failure() const;

 private:
  enum class Step { Greeting, Methods, Request, Address, NameLength, Name, Port, Done, Failed };

  void complete_step();
  void next(Step step, std::size_t bytes);
  void fail_with(std::string text, std::span<const std::uint8_t> reply = {});

  Step step_ = Step::Greeting;
  std::size_t need_ = 2;  // VER NMETHODS
  std::vector<std::uint8_t> got_;  // the current step's bytes so far
  std::uint8_t atyp_ = 0;
  std::vector<std::uint8_t> replies_;
  Socks5Destination dest_;
  std::string error_;
};

// Runs the exchange up to and including the "succeeded" reply. On success the
// client has been told 05 00 00 01 0.0.0.0:0 and the stream is positioned at
// its first payload byte.
Result<Socks5Destination> socks5_accept(ssh::ByteStream& client);

}  // namespace tarnvik::port_forward
