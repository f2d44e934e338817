/*
 * Turns a SOCKS5 client's greeting and request into a destination, one fixed-length step at a
 * time. Each step names the byte count it needs; feed gathers that many, then complete_step checks
 * them and chooses the next step. The exchange does no I/O of its own: replies and the error text
 * wait in the object until the caller collects them, as socks5_accept does for a blocking stream.
 */
#include "port_forward/socks5_server.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "util/utf8.hpp"

namespace tarnvik::port_forward {

namespace {

constexpr std::array<std::uint8_t, 2> kMethodNoAuth = {0x05, 0x00};
constexpr std::array<std::uint8_t, 10> kSucceeded = {0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 10> kCommandNotSupported = {0x05, 0x07, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 10> kAddressNotSupported = {0x05, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 0};

std::string address_text(int family, const std::uint8_t* bytes) {
  char buf[INET6_ADDRSTRLEN] = {};
  // glibc writes IPv6 in the RFC 5952 form: lower case, longest zero run as "::".
  if (::inet_ntop(family, bytes, buf, sizeof buf) == nullptr) return {};
  return buf;
}

}  // namespace

std::size_t Socks5Exchange::wanted() const {
  if (done() || failed()) return 0;
  return need_ - got_.size();
}

std::size_t Socks5Exchange::feed(std::span<const std::uint8_t> bytes) {
  std::size_t used = 0;
  // One buffer may complete several steps, so wanted() is asked afresh each round; it turns 0 on
  // success or failure, which leaves the remaining bytes to the caller.
  while (used < bytes.size() && wanted() > 0) {
    const std::size_t n = std::min(wanted(), bytes.size() - used);
    got_.insert(got_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(used),
                bytes.begin() + static_cast<std::ptrdiff_t>(used + n));
    used += n;
    if (got_.size() == need_) complete_step();
  }
  return used;
}

// Clears got_, so a step must save what later steps need before moving on.
void Socks5Exchange::next(Step step, std::size_t bytes) {
  step_ = step;
  need_ = bytes;
  got_.clear();
  // A zero-length step has no byte to trigger it in feed, so it completes here: the greeting 05 00
  // queues the method reply at once and goes on to wait for the 4 request bytes.
  if (bytes == 0) complete_step();  // no methods offered, an empty name
}

// With no reply given, the client gets no refusal bytes, as for a wrong version or a bad name.
// Replies already queued stay ahead of this one.
void Socks5Exchange::fail_with(std::string text, std::span<const std::uint8_t> reply) {
  replies_.insert(replies_.end(), reply.begin(), reply.end());
  error_ = std::move(text);
  step_ = Step::Failed;
  got_.clear();
}

void Socks5Exchange::complete_step() {
  switch (step_) {
    case Step::Greeting:
      if (got_[0] != 0x05) return fail_with("Only SOCKS5 is supported");
      return next(Step::Methods, got_[1]);  // read in full, not examined
    case Step::Methods:
      replies_.insert(replies_.end(), kMethodNoAuth.begin(), kMethodNoAuth.end());
      return next(Step::Request, 4);  // VER CMD RSV ATYP; VER is not examined
    case Step::Request:
      if (got_[1] != 0x01)
        return fail_with("Only the SOCKS5 CONNECT command is supported", kCommandNotSupported);
      // Kept because the address step must still tell IPv4 from IPv6 after got_ is cleared.
      atyp_ = got_[3];
      switch (atyp_) {
        case 0x01:
          return next(Step::Address, 4);
        case 0x04:
          return next(Step::Address, 16);
        case 0x03:
          return next(Step::NameLength, 1);
        default:
          return fail_with("Unsupported SOCKS5 address type", kAddressNotSupported);
      }
    case Step::Address:
      dest_.host = address_text(atyp_ == 0x01 ? AF_INET : AF_INET6, got_.data());
      return next(Step::Port, 2);
    case Step::NameLength:
      return next(Step::Name, got_[0]);
    case Step::Name: {
      std::string name(got_.begin(), got_.end());
      if (!util::is_valid_utf8(name)) return fail_with("Invalid SOCKS5 hostname");
      dest_.host = std::move(name);
      return next(Step::Port, 2);
    }
    case Step::Port:
      // Network byte order, high byte first: 01 BB gives 256 + 187 = 443.
      dest_.port = static_cast<std::uint16_t>((got_[0] << 8) | got_[1]);
      replies_.insert(replies_.end(), kSucceeded.begin(), kSucceeded.end());
      step_ = Step::Done;
      got_.clear();
      return;
    case Step::Done:
    case Step::Failed:
      return;
  }
}

std::string Socks5Exchange::read_failure() const {
  switch (step_) {
    case Step::Greeting:
    case Step::Methods:
      return "SOCKS5 greeting failed";
    case Step::Request:
      return "SOCKS5 request failed";
    case Step::Address:
    case Step::NameLength:
    case Step::Name:
      return "SOCKS5 address read failed";
    case Step::Port:
      return "SOCKS5 port read failed";
    case Step::Done:
    case Step::Failed:
      break;
  }
  return "SOCKS5 exchange failed";
}

Result<Socks5Destination> socks5_accept(ssh::ByteStream& client) {
  Socks5Exchange exchange;
  std::vector<std::uint8_t> buf;
  while (!exchange.done() && !exchange.failed()) {
    // Asks for the current step only, never 0 bytes inside this loop, so nothing past the request
    // is taken from the stream.
    buf.resize(exchange.wanted());
    if (auto r = client.read_exact(buf); !r) return fail(exchange.read_failure() + ": " + r.error());
    exchange.feed(buf);
    const auto replies = exchange.take_replies();
    // Steps such as the name length owe no reply. A failure without one also passes here, ends the
    // loop and is reported below.
    if (replies.empty()) continue;
    if (exchange.failed()) {
      (void)client.write_all(replies);  // the refusal is a courtesy; the error stands
      break;
    }
    if (auto r = client.write_all(replies); !r) {
      // Without a failure only two replies exist, so done() tells the final one from the method
      // choice.
      return fail(std::string(exchange.done() ? "SOCKS5 reply failed: " : "SOCKS5 greeting reply failed: ") +
                  r.error());
    }
  }
  if (exchange.failed()) return fail(exchange.error());
  return exchange.destination();
}

}  // namespace tarnvik::port_forward
