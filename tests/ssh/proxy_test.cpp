// The SOCKS5 and HTTP CONNECT clients against scripted replies: request
// bytes, every reply table entry and exact-length reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/http_connect.hpp"
#include "ssh/memory_stream.hpp"
#include "ssh/socks5.hpp"
#include "ssh/transport.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ssh {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the proxy clients against a MemoryStream that is loaded with the proxy's replies in advance
// and records what the client writes. Tests join reply parts with cat(), negotiate, then look at
// the result, the bytes written, the number of writes, or the bytes left unread. The last point
// matters because the SSH stream follows the proxy's reply on the same connection. Further tests
// cover the choice of route from the proxy type and the trimming of Unicode white space.
Bytes bytes(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}
// The first argument is taken by value, so the shared reply constants stay unchanged.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The proxy's answer to the greeting: version 5, method 0 (no authentication).
const Bytes kNoAuth = bytes({5, 0});
// A complete success reply: version, code 0, reserved byte, address type 1, four address bytes,
// and port 22 in two bytes.
const Bytes kReplyOk = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 22});

// The default host is a name, not an address literal, and no credentials are set, so the greeting
// offers only method 0.
Socks5Target target(std::string host = "example.test", std::uint16_t port = 22) {
  return {std::move(host), port, std::nullopt};
}

TEST(Socks5, ConnectRequestAddressForms) {
  // An IPv4 literal goes out as type 1 and an IPv6 literal as type 4. All else is type 3 with a
  // length byte: the bracketed form is sent as a 13-character name, and an empty host as length 0.
  struct Case {
    std::string host;
    Bytes expected_prefix;  // after 05 01 00
  } cases[] = {
      {"192.0.2.7", bytes({1, 192, 0, 2, 7})},
      {"2001:db8::1", bytes({4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"[2001:db8::1]",
       cat(bytes({3, 13}), Bytes{'[', '2', '0', '0', '1', ':', 'd', 'b', '8', ':', ':', '1', ']'})},
      {"", bytes({3, 0})},
  };
  for (const auto& c : cases) {
    auto req = socks5_connect_request(c.host, 22);
    ASSERT_TRUE(req) << c.host;
    // Port 22 travels high byte first, as 00 16.
    EXPECT_EQ(*req, cat(cat(bytes({5, 1, 0}), c.expected_prefix), bytes({0x00, 0x16}))) << c.host;
  }
  // The name's length has to fit one byte, so 255 is the longest that can be sent.
  EXPECT_TRUE(socks5_connect_request(std::string(255, 'a'), 22));
  auto too_long = socks5_connect_request(std::string(256, 'a'), 22);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "SOCKS5 target hostname is too long");
}

TEST(Socks5, GreetingAndAuthentication) {
  {  // no credentials: 05 01 00, then straight to CONNECT
    MemoryStream s(cat(kNoAuth, kReplyOk));
    ASSERT_TRUE(negotiate_socks5(s, target()));
    EXPECT_EQ(Bytes(s.written().begin(), s.written().begin() + 3), bytes({5, 1, 0}));
    // Greeting and connect request; an authentication step would have made a third write.
    EXPECT_EQ(s.writes(), 2u);
  }
  {  // credentials offered, proxy picks 00: no sub-negotiation
    MemoryStream s(cat(kNoAuth, kReplyOk));
    auto t = target();
    t.credentials = {{"user", "pw"}};
    ASSERT_TRUE(negotiate_socks5(s, t));
    // Two methods are on offer now: 0 and 2 (username and password).
    EXPECT_EQ(Bytes(s.written().begin(), s.written().begin() + 4), bytes({5, 2, 0, 2}));
    EXPECT_EQ(s.writes(), 2u);
  }
  for (int version : {1, 5}) {  // sub-negotiation version byte is not checked
    MemoryStream s(cat(cat(bytes({5, 2}), bytes({version, 0})), kReplyOk));
    auto t = target();
    // The leading space belongs to the password: it is sent and counted, giving length 3.
    t.credentials = {{"user", " pw"}};
    ASSERT_TRUE(negotiate_socks5(s, t));
    const Bytes auth = cat(cat(bytes({1, 4}), Bytes{'u', 's', 'e', 'r'}), bytes({3, ' ', 'p', 'w'}));
    // The greeting with two methods takes 4 bytes, so the authentication request starts at offset
    // 4.
    EXPECT_EQ(Bytes(s.written().begin() + 4, s.written().begin() + 4 + static_cast<long>(auth.size())), auth);
  }
  {  // proxy picks 02 although only 00 was offered: empty username/password
    MemoryStream s(cat(cat(bytes({5, 2}), bytes({1, 0})), kReplyOk));
    ASSERT_TRUE(negotiate_socks5(s, target()));
    // The greeting was 3 bytes here. What follows is version 1 and two zero lengths.
    EXPECT_EQ(Bytes(s.written().begin() + 3, s.written().begin() + 6), bytes({1, 0, 0}));
  }
  {  // 05 01 (never offered) counts as no authentication
    MemoryStream s(cat(bytes({5, 1}), kReplyOk));
    EXPECT_TRUE(negotiate_socks5(s, target()));
  }
  {  // long username: refused only when the proxy asks for it
    auto t = target();
    t.credentials = {{std::string(300, 'u'), "pw"}};
    // The script ends after the choice of method 2, so the client must fail on the length before
    // it needs another reply.
    MemoryStream asks(bytes({5, 2}));
    auto st = negotiate_socks5(asks, t);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "SOCKS5 username/password must be 255 bytes or less");
    // Only the greeting went out; no part of the long name was sent.
    EXPECT_EQ(asks.writes(), 1u);
    MemoryStream skips(cat(kNoAuth, kReplyOk));
    EXPECT_TRUE(negotiate_socks5(skips, t));
  }
}

TEST(Socks5, ReplyTable) {
  // The first group fails in the greeting or authentication, the rest in the connect reply. A
  // refusal is reported from the first four bytes, with no address needed. The version is checked
  // before the code, so 4, 5 is an invalid response and not "connection refused". The shortened
  // replies show that each read names its own step.
  struct Case {
    Bytes reply;
    std::string error;
  } cases[] = {
      {bytes({5, 0xFF}), "SOCKS5 proxy did not accept any offered authentication method"},
      {bytes({4, 0}), "SOCKS5 proxy returned an invalid greeting response"},
      {bytes({5}), "Failed to read SOCKS5 greeting response: early eof"},
      {bytes({5, 2, 1, 1}), "SOCKS5 proxy authentication failed"},
      {bytes({5, 2, 1}), "Failed to read SOCKS5 auth response: early eof"},
      {cat(kNoAuth, bytes({5, 5, 0, 1})),
       "SOCKS5 proxy rejected the tunnel: connection refused by destination host"},
      {cat(kNoAuth, bytes({5, 1, 0, 1})), "SOCKS5 proxy rejected the tunnel: general SOCKS server failure"},
      {cat(kNoAuth, bytes({5, 2, 0, 1})),
       "SOCKS5 proxy rejected the tunnel: connection not allowed by ruleset"},
      {cat(kNoAuth, bytes({5, 3, 0, 1})), "SOCKS5 proxy rejected the tunnel: network unreachable"},
      {cat(kNoAuth, bytes({5, 4, 0, 1})), "SOCKS5 proxy rejected the tunnel: host unreachable"},
      {cat(kNoAuth, bytes({5, 6, 0, 1})), "SOCKS5 proxy rejected the tunnel: TTL expired"},
      {cat(kNoAuth, bytes({5, 7, 0, 1})), "SOCKS5 proxy rejected the tunnel: command not supported"},
      {cat(kNoAuth, bytes({5, 8, 0, 1})), "SOCKS5 proxy rejected the tunnel: address type not supported"},
      {cat(kNoAuth, bytes({5, 9, 0, 1})), "SOCKS5 proxy rejected the tunnel: unknown SOCKS5 error"},
      {cat(kNoAuth, bytes({5, 0xFF, 0, 1})), "SOCKS5 proxy rejected the tunnel: unknown SOCKS5 error"},
      {cat(kNoAuth, bytes({4, 5, 0, 1})), "SOCKS5 proxy returned an invalid connect response"},
      {cat(kNoAuth, bytes({5, 0, 0, 2})), "SOCKS5 proxy returned an unsupported address type"},
      {cat(kNoAuth, bytes({5, 0, 0})), "Failed to read SOCKS5 connect response: early eof"},
      {cat(kNoAuth, bytes({5, 0, 0, 3})), "Failed to read SOCKS5 domain length: early eof"},
      {cat(kNoAuth, bytes({5, 0, 0, 1, 1, 2, 3, 4, 0})), "Failed to read SOCKS5 bind address: early eof"},
      {cat(kNoAuth, bytes({5, 0, 0, 4, 1, 2, 3})), "Failed to read SOCKS5 bind address: early eof"},
  };
  for (const auto& c : cases) {
    MemoryStream s(c.reply);
    auto t = target();
    // Index 1 is the method the proxy chose. Connect replies follow kNoAuth, so a failure code 2
    // sits at index 3 and does not match here.
    if (c.reply.size() >= 2 && c.reply[1] == 2) t.credentials = {{"u", "p"}};
    auto st = negotiate_socks5(s, t);
    ASSERT_FALSE(st) << c.error;
    EXPECT_EQ(st.error(), c.error);
  }
}

TEST(Socks5, ReadsExactlyTheReplyAndNotOneByteMore) {
  // A server may send its banner right behind the proxy's reply. Any byte the negotiation took
  // from it would be missing for the SSH client.
  const Bytes banner{'S', 'S', 'H', '-'};
  struct Case {
    Bytes reply_tail;
  } cases[] = {
      {bytes({5, 0, 0, 1, 1, 2, 3, 4, 0, 22})},
      {bytes({5, 0, 0, 3, 0, 0, 22})},  // ATYP 3 with L = 0: two more bytes
      {bytes({5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 22})},
      {bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 22})},
  };
  for (const auto& c : cases) {
    MemoryStream s(cat(cat(kNoAuth, c.reply_tail), banner));
    ASSERT_TRUE(negotiate_socks5(s, target()));
    // For the name "abc" the reply is 4 fixed bytes, 1 length byte, 3 characters and 2 port bytes:
    // 10 read, and the 4 banner bytes remain.
    EXPECT_EQ(s.remaining(), banner.size());
  }
}

TEST(HttpConnect, RequestText) {
  // An IPv6 address gets brackets so that its own colons cannot be confused with the one before
  // the port.
  HttpConnectTarget t{"2001:db8::1", 22, std::nullopt};
  EXPECT_EQ(
      http_connect_request(t),
      "CONNECT [2001:db8::1]:22 HTTP/1.1\r\nHost: [2001:db8::1]:22\r\nProxy-Connection: Keep-Alive\r\n\r\n");
  t = {"ssh.example", 2222, std::make_pair(std::string("user"), std::string("  pass"))};
  // The Basic value is the base64 of "user:  pass", with both leading spaces of the password kept.
  EXPECT_EQ(http_connect_request(t),
            "CONNECT ssh.example:2222 HTTP/1.1\r\nHost: ssh.example:2222\r\nProxy-Connection: Keep-Alive\r\n"
            "Proxy-Authorization: Basic dXNlcjogIHBhc3M=\r\n\r\n");
}

TEST(HttpConnect, ResponseTable) {
  // The second field must be exactly 200, so 2000 and a missing code are rejections that quote the
  // status line. Bare line feeds do not end the header: the client reads on and meets the end of
  // the stream. The last case passes the size limit without ever reaching a blank line.
  struct Case {
    std::string reply;
    std::string error;  // empty: success
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n", ""},
      {"HTTP/1.1 200 Connection established\r\nProxy-Agent: x\r\n\r\n", ""},
      {"HTTP/1.1\t 200\r\n\r\n", ""},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
       "HTTP CONNECT proxy rejected the tunnel: HTTP/1.1 407 Proxy Authentication Required"},
      {"HTTP/1.1 2000 OK\r\n\r\n", "HTTP CONNECT proxy rejected the tunnel: HTTP/1.1 2000 OK"},
      {"HTTP/1.1\r\n\r\n", "HTTP CONNECT proxy rejected the tunnel: HTTP/1.1"},
      {"HTTP/1.1 \xff 200\r\n\r\n", "HTTP CONNECT proxy rejected the tunnel: HTTP/1.1 \xef\xbf\xbd 200"},
      // A cut sequence is one U+FFFD; any Unicode white space parts the fields.
      {"HTTP/1.1 \xe2\x80 200\r\n\r\n", "HTTP CONNECT proxy rejected the tunnel: HTTP/1.1 \xef\xbf\xbd 200"},
      {"HTTP/1.1\xe3\x80\x80"
       "200\xc2\x85OK\r\n\r\n",
       ""},
      {"HTTP/1.1 200 OK\n\n", "HTTP CONNECT proxy closed the connection before opening the tunnel"},
      {"", "HTTP CONNECT proxy closed the connection before opening the tunnel"},
      {"HTTP/1.1 200 OK\r\n" + std::string(kMaxHttpConnectHeader, 'x'),
       "HTTP CONNECT proxy response headers were too large"},
  };
  for (const auto& c : cases) {
    MemoryStream s(c.reply);
    auto st = negotiate_http_connect(s, {"h", 22, std::nullopt});
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not asked of a
      // success.
      EXPECT_TRUE(st) << c.reply << ": " << st.error();
    } else {
      ASSERT_FALSE(st) << c.reply;
      EXPECT_EQ(st.error(), c.error);
    }
  }
}

TEST(ProxyClients, BrokenStreamsNameTheStepThatFailed) {
  const std::string cause = "Broken pipe";
  // With credentials and a proxy that picks method 2, the second write is the authentication
  // request; without them it is the connect request.
  auto with_credentials = target();
  with_credentials.credentials = {{"user", "pw"}};
  struct Case {
    const char* what;
    Socks5Target target;
    Bytes replies;
    // Counted from 1: this write and those after it fail.
    std::size_t failing_write;
    std::string error;
  } cases[] = {
      {"greeting", target(), {}, 1, "Failed to write SOCKS5 greeting: " + cause},
      {"auth request", with_credentials, bytes({5, 2}), 2, "Failed to write SOCKS5 auth request: " + cause},
      {"connect request", target(), kNoAuth, 2, "Failed to write SOCKS5 connect request: " + cause},
  };
  for (auto& c : cases) {
    MemoryStream s(c.replies);
    s.fail_writes_from(c.failing_write, cause);
    const auto st = negotiate_socks5(s, c.target);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error(), c.error) << c.what;
  }

  MemoryStream unwritable(std::string_view("HTTP/1.1 200 OK\r\n\r\n"));
  unwritable.fail_writes_from(1, cause);
  auto st = negotiate_http_connect(unwritable, {"h", 22, std::nullopt});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to write HTTP CONNECT request: " + cause);

  // The blank line is absent, so the client has to read again and meets the error. It must report
  // that cause, not the message for a proxy that closed the connection.
  MemoryStream reset(std::string_view("HTTP/1.1 200 OK\r\n"));
  reset.fail_reads_at_end("Connection reset by peer");
  st = negotiate_http_connect(reset, {"h", 22, std::nullopt});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to read HTTP CONNECT response: Connection reset by peer");
}

TEST(HttpConnect, AHostWithControlCharactersIsRefusedBeforeAnythingIsSent) {
  // The host goes into the request line as text, so a line break in it would end that line and
  // start another header or request. The NUL case needs an explicit length, since a plain literal
  // would stop at "a".
  const std::vector<std::string> hosts = {"a:22 HTTP/1.1\r\nX: y\r\n\r\nCONNECT b", "a\nb",
                                          std::string("a\0b", 3), "a\x7f"};
  for (const std::string& host : hosts) {
    // A success reply is waiting, so a failure can only come from the check of the host.
    MemoryStream s(std::string_view("HTTP/1.1 200 OK\r\n\r\n"));
    const auto st = negotiate_http_connect(s, {host, 22, std::nullopt});
    ASSERT_FALSE(st) << host;
    EXPECT_EQ(st.error(), "Invalid target host for HTTP CONNECT proxy");
    EXPECT_TRUE(s.written().empty());
  }
}

TEST(HttpConnect, HeaderOfExactlyTheLimitAndBytesAfterItStay) {
  std::string header = "HTTP/1.1 200 OK\r\nX: ";
  // Fills up to the limit, less 4 bytes for the two line ends that close the header. 20 bytes are
  // there already, so the filler is the limit minus 24.
  header += std::string(kMaxHttpConnectHeader - header.size() - 4, 'y') + "\r\n\r\n";
  ASSERT_EQ(header.size(), kMaxHttpConnectHeader);
  MemoryStream s(header + "SSH-2.0-x\r\n");
  ASSERT_TRUE(negotiate_http_connect(s, {"h", 22, std::nullopt}));
  // "SSH-2.0-x" and its line end are 11 bytes, all left for the SSH client. The limit itself is
  // still allowed, and bytes behind the header do not count towards it.
  EXPECT_EQ(s.remaining(), 11u);
}

TEST(Route, SelectionByProxyType) {
  // The type is trimmed and compared without regard to case; missing or blank means a direct
  // connection. "none" is no synonym for that and is refused like any unknown type. The error
  // shows the trimmed text, as " http " does.
  struct Case {
    std::optional<std::string> type;
    std::optional<Route> route;
    std::string error;
  } cases[] = {
      {std::nullopt, Route::Direct, ""},
      {"   ", Route::Direct, ""},
      {" SOCKS5 ", Route::Socks5, ""},
      {"Socks", Route::Socks5, ""},
      {"HTTP_Connect", Route::HttpConnect, ""},
      {"\xe2\x80\x83http_connect\t", Route::HttpConnect, ""},
      {"socks4", std::nullopt, "Unsupported proxy type: socks4"},
      {" http ", std::nullopt, "Unsupported proxy type: http"},
      {"none", std::nullopt, "Unsupported proxy type: none"},
  };
  for (const auto& c : cases) {
    auto r = select_route(c.type);
    if (c.route) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.route);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  // U+00A0 in front and U+3000 at the end go as well as the plain space and line feed.
  EXPECT_EQ(util::trim_unicode_whitespace("\xc2\xa0 host\xe3\x80\x80\n"), "host");
  EXPECT_EQ(util::trim_unicode_whitespace("a b"), "a b");
  // A byte that is not valid UTF-8 is no white space: it stays as it is and is not turned into
  // U+FFFD.
  EXPECT_EQ(util::trim_unicode_whitespace(" \xff "), "\xff");
  EXPECT_EQ(util::trim_unicode_whitespace("   "), "");
}

}  // namespace
}  // namespace tarnvik::ssh
