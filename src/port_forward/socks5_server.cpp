#include "port_forward/socks5_server.hpp"

#include <arpa/inet.h>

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

Result<Socks5Destination> socks5_accept(ssh::ByteStream& client) {
  std::array<std::uint8_t, 2> greeting{};
  if (auto r = client.read_exact(greeting); !r) return fail("SOCKS5 greeting failed: " + r.error());
  if (greeting[0] != 0x05) return fail("Only SOCKS5 is supported");
  std::array<std::uint8_t, 255> methods{};  // read in full, not examined
  if (auto r = client.read_exact(std::span(methods.data(), greeting[1])); !r) {
    return fail("SOCKS5 greeting failed: " + r.error());
  }
  if (auto r = client.write_all(kMethodNoAuth); !r) return fail("SOCKS5 greeting reply failed: " + r.error());

  std::array<std::uint8_t, 4> request{};  // VER CMD RSV ATYP
  if (auto r = client.read_exact(request); !r) return fail("SOCKS5 request failed: " + r.error());
  if (request[1] != 0x01) {
    (void)client.write_all(kCommandNotSupported);
    return fail("Only the SOCKS5 CONNECT command is supported");
  }

  Socks5Destination dest;
  switch (request[3]) {
    case 0x01: {
      std::array<std::uint8_t, 4> v4{};
      if (auto r = client.read_exact(v4); !r) return fail("SOCKS5 address read failed: " + r.error());
      dest.host = address_text(AF_INET, v4.data());
      break;
    }
    case 0x04: {
      std::array<std::uint8_t, 16> v6{};
      if (auto r = client.read_exact(v6); !r) return fail("SOCKS5 address read failed: " + r.error());
      dest.host = address_text(AF_INET6, v6.data());
      break;
    }
    case 0x03: {
      std::array<std::uint8_t, 1> len{};
      if (auto r = client.read_exact(len); !r) return fail("SOCKS5 address read failed: " + r.error());
      std::string name(len[0], '\0');
      if (auto r = client.read_exact(std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size()));
          !r) {
        return fail("SOCKS5 address read failed: " + r.error());
      }
      if (!util::is_valid_utf8(name)) return fail("Invalid SOCKS5 hostname");
      dest.host = std::move(name);
      break;
    }
    default:
      (void)client.write_all(kAddressNotSupported);
      return fail("Unsupported SOCKS5 address type");
  }

  std::array<std::uint8_t, 2> port{};
  if (auto r = client.read_exact(port); !r) return fail("SOCKS5 port read failed: " + r.error());
  dest.port = static_cast<std::uint16_t>((port[0] << 8) | port[1]);

  if (auto r = client.write_all(kSucceeded); !r) return fail("SOCKS5 reply failed: " + r.error());
  return dest;
}

}  // namespace tarnvik::port_forward
