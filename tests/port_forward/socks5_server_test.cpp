#include <gtest/gtest.h>

#include "port_forward/socks5_server.hpp"
#include "ssh/memory_stream.hpp"

namespace tarnvik::port_forward {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const auto kGreeting = bytes({0x05, 0x01, 0x02});  // offers only user/password
const auto kMethodReply = bytes({0x05, 0x00});
const auto kSucceeded = bytes({0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0});

struct Case {
  const char* name;
  std::vector<std::uint8_t> input;
  std::string host;  // expected on success
  std::uint16_t port;
  const char* error;  // nullptr: success
  std::vector<std::uint8_t> written;
};

std::vector<Case> exchange_cases() {
  return {
      {"ipv4", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x01, 192, 0, 2, 7, 0x01, 0xBB})), "192.0.2.7", 443,
       nullptr, cat(kMethodReply, kSucceeded)},
      {"ipv6 compressed", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x04, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    1, 0, 22})),
       "2001:db8::1", 22, nullptr, cat(kMethodReply, kSucceeded)},
      {"domain", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x03, 3, 'E', 'x', '.', 0, 80})), "Ex.", 80, nullptr,
       cat(kMethodReply, kSucceeded)},
      {"empty domain", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x03, 0, 0, 80})), "", 80, nullptr,
       cat(kMethodReply, kSucceeded)},
      {"no methods, request VER not examined",
       bytes({0x05, 0x00, 0x04, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0, 1}), "127.0.0.1", 1, nullptr,
       cat(kMethodReply, kSucceeded)},
      {"socks4", bytes({0x04, 0x01, 0x00}), "", 0, "Only SOCKS5 is supported", {}},
      {"bind", cat(kGreeting, bytes({0x05, 0x02, 0x00, 0x01})), "", 0,
       "Only the SOCKS5 CONNECT command is supported",
       cat(kMethodReply, bytes({0x05, 0x07, 0x00, 0x01, 0, 0, 0, 0, 0, 0}))},
      {"atyp 9", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x09})), "", 0, "Unsupported SOCKS5 address type",
       cat(kMethodReply, bytes({0x05, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 0}))},
      {"bad utf8 name", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x03, 1, 0xFF, 0, 80})), "", 0,
       "Invalid SOCKS5 hostname", kMethodReply},
      {"short greeting", bytes({0x05}), "", 0, "SOCKS5 greeting failed: early eof", {}},
      {"short methods", bytes({0x05, 0x03, 0x00}), "", 0, "SOCKS5 greeting failed: early eof", {}},
      {"short request", cat(kGreeting, bytes({0x05, 0x01})), "", 0, "SOCKS5 request failed: early eof",
       kMethodReply},
      {"short address", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x01, 1, 2})), "", 0,
       "SOCKS5 address read failed: early eof", kMethodReply},
      {"short port", cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x01, 1, 2, 3, 4, 0})), "", 0,
       "SOCKS5 port read failed: early eof", kMethodReply},
  };
}

TEST(Socks5Server, ExchangeTable) {
  for (const auto& c : exchange_cases()) {
    ssh::MemoryStream stream(c.input);
    auto got = socks5_accept(stream);
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(got->host, c.host) << c.name;
      EXPECT_EQ(got->port, c.port) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
    EXPECT_EQ(stream.written(), c.written) << c.name;
  }
}

TEST(Socks5Server, LeavesThePayloadInTheStream) {
  auto input = cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x01, 10, 0, 0, 1, 0, 80, 'G', 'E', 'T'}));
  ssh::MemoryStream stream(input);
  ASSERT_TRUE(socks5_accept(stream));
  std::uint8_t first = 0;
  ASSERT_EQ(*stream.read_one(first), 1u);
  EXPECT_EQ(first, 'G');
}

// The engine feeds the exchange whatever each read brings: one byte at a
// time must end exactly as the blocking exchange does, and a short input
// leaves it waiting for more.
TEST(Socks5Exchange, ByteByByteMatchesTheTable) {
  for (const auto& c : exchange_cases()) {
    Socks5Exchange x;
    std::vector<std::uint8_t> replies;
    for (std::uint8_t b : c.input) {
      ASSERT_GT(x.wanted(), 0u) << c.name;
      EXPECT_EQ(x.feed(std::span(&b, 1)), 1u) << c.name;
      const auto r = x.take_replies();
      replies.insert(replies.end(), r.begin(), r.end());
      if (x.done() || x.failed()) break;
    }
    EXPECT_EQ(replies, c.written) << c.name;
    if (c.error == nullptr) {
      ASSERT_TRUE(x.done()) << c.name;
      EXPECT_EQ(x.destination().host, c.host) << c.name;
      EXPECT_EQ(x.destination().port, c.port) << c.name;
    } else if (std::string(c.error).ends_with("early eof")) {
      EXPECT_FALSE(x.done() || x.failed()) << c.name;
      EXPECT_GT(x.wanted(), 0u) << c.name;
      EXPECT_EQ(x.read_failure() + ": early eof", c.error) << c.name;
    } else {
      ASSERT_TRUE(x.failed()) << c.name;
      EXPECT_EQ(x.error(), c.error) << c.name;
    }
  }
}

TEST(Socks5Exchange, StopsAtThePayload) {
  // A client that sends its request and first bytes at once.
  auto input =
      cat(kGreeting, bytes({0x05, 0x01, 0x00, 0x03, 4, 'h', 'o', 's', 't', 0x1F, 0x90, 'G', 'E', 'T'}));
  Socks5Exchange x;
  EXPECT_EQ(x.feed(input), input.size() - 3);
  ASSERT_TRUE(x.done());
  EXPECT_EQ(x.destination().host, "host");
  EXPECT_EQ(x.destination().port, 8080);
  EXPECT_EQ(x.take_replies(), cat(kMethodReply, kSucceeded));
  EXPECT_EQ(x.feed(bytes({'!'})), 0u);
  EXPECT_EQ(x.wanted(), 0u);
}

}  // namespace
}  // namespace tarnvik::port_forward
