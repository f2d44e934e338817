// The listener's request reading and its answers, byte for byte.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <optional>
#include <string>

#include "account/callback_listener.hpp"
#include "account/callback_request.hpp"

namespace tarnvik::account {
namespace {

struct QueryCase {
  const char* request;
  std::optional<std::string> code;
  std::optional<std::string> state;
};

TEST(CallbackRequest, QueriesAreReadByTheListenersOwnRules) {
  const QueryCase cases[] = {
      {"GET /oauth/callback?code=a%2Fb&state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "a/b", "x"},
      {"GET /oauth/callback?code=1&code=2&state=s HTTP/1.1\r\n\r\n", "2", "s"},
      {"GET /oauth/callback?code&state=s HTTP/1.1\r\n\r\n", std::nullopt, "s"},
      {"GET /oauth/callback?code=&state=s HTTP/1.1\r\n\r\n", "", "s"},
      {"GET /oauth/callback?code=%zz&state=%4 HTTP/1.1\r\n\r\n", "%zz", "%4"},
      {"GET /oauth/callback?code=a+b%2bc&state=%e2%80%94 HTTP/1.1\r\n\r\n", "a+b+c", "\u2014"},
      // A lone byte above 127 is no UTF-8: the value becomes empty.
      {"GET /oauth/callback?code=%FF&state=%C3 HTTP/1.1\r\n\r\n", "", ""},
      // Keys are compared undecoded and exactly; values may hold "=".
      {"GET /oauth/callback?Code=1&c%6fde=2&code=x=y&&state=s HTTP/1.1\r\n\r\n", "x=y", "s"},
      // No end marker: the query runs to the end of what was read.
      {"GET /oauth/callback?state=s&code=c", "c", "s"},
      // The marker anywhere, also after other text.
      {"POST /x HTTP/1.1\r\n\r\nbody GET /oauth/callback?code=c&state=s HTTP", "c", "s"},
      {"GET /oauth/callback?error=access_denied&state=s HTTP/1.1\r\n\r\n", std::nullopt, "s"},
  };
  for (const auto& c : cases) {
    auto query = parse_callback_request(c.request);
    ASSERT_TRUE(query) << c.request;
    EXPECT_EQ(query->code, c.code) << c.request;
    EXPECT_EQ(query->state, c.state) << c.request;
  }
}

TEST(CallbackRequest, RequestsWithoutTheMarkerAreNotCallbacks) {
  for (const char* request : {"GET /oauth/callback HTTP/1.1\r\n\r\n", "GET /favicon.ico HTTP/1.1\r\n\r\n",
                              "HEAD /oauth/callback?code=c&state=s HTTP/1.1\r\n\r\n",
                              "get /oauth/callback?code=c&state=s HTTP/1.1\r\n\r\n"}) {
    EXPECT_FALSE(parse_callback_request(request)) << request;
  }
}

std::string sha256_hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Head and body of an answer, with the Content-Length checked against the
// body's bytes.
std::string body_of(const std::string& answer, const std::string& status) {
  const std::string head_end = "\r\n\r\n";
  const auto split = answer.find(head_end);
  EXPECT_NE(split, std::string::npos);
  const std::string body = answer.substr(split + head_end.size());
  EXPECT_EQ(answer.substr(0, split + head_end.size()),
            "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
  return body;
}

TEST(CallbackRequest, AnswersCarryTheirPagesWithByteLengths) {
  EXPECT_EQ(body_of(callback_answer(CallbackAnswer::NotFound), "404 Not Found"),
            "<!DOCTYPE html><meta charset=\"UTF-8\"><p>404 Not Found</p>");
  EXPECT_NE(callback_answer(CallbackAnswer::NotFound).find("Content-Length: 57\r\n"), std::string::npos);

  const std::string ok = body_of(callback_answer(CallbackAnswer::Success), "200 OK");
  const std::string bad = body_of(callback_answer(CallbackAnswer::Failure), "400 Bad Request");
  // The pages' lengths in bytes (the title's em dash counts three) and their
  // digests, both worked out apart from this code from the pages' pieces.
  EXPECT_EQ(ok.size(), 1208u);
  EXPECT_EQ(bad.size(), 1238u);
  EXPECT_EQ(sha256_hex(ok), "07e6bde54f80e9676f025d699aa8f1a09e54b168c3f89fe78c69ee791cdda579");
  EXPECT_EQ(sha256_hex(bad), "b4e56d22b39262599e60faa777eba65c9c21dff0aa7f9a7c425c0d22f45aa911");
  EXPECT_NE(ok.find("<title>Tarnvik \xE2\x80\x94 Authentication Successful</title>"), std::string::npos);
  EXPECT_NE(ok.find("color:#3fb950}h1"), std::string::npos);
  EXPECT_NE(
      ok.find("<polyline points=\"20 6 9 17 4 12\"></polyline></svg></div><h1>Authentication "
              "Successful</h1><p>You can now close this tab and return to Tarnvik.</p></div></body></html>"),
      std::string::npos);
  EXPECT_NE(bad.find("<line x1=\"18\" y1=\"6\" x2=\"6\" y2=\"18\"></line><line x1=\"6\" y1=\"6\" x2=\"18\" "
                     "y2=\"18\"></line></svg></div><h1>Authentication Failed</h1><p>Missing required "
                     "parameters. Please try again.</p>"),
            std::string::npos);
  EXPECT_EQ(ok.rfind("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
                     "content=\"width=device-width,initial-scale=1\"><title>",
                     0),
            0u);
}

TEST(CallbackRequest, OnlyACompleteCallbackFillsTheSlot) {
  OAuthRecords records;
  int raised = 0;
  records.captured.wait([&] { ++raised; });
  EXPECT_EQ(serve_callback_request("GET /oauth/callback?code=c HTTP/1.1\r\n\r\n", records),
            callback_answer(CallbackAnswer::Failure));
  EXPECT_FALSE(records.callback.take());
  EXPECT_EQ(raised, 0);

  EXPECT_EQ(serve_callback_request("GET /oauth/callback?code=1&state=a HTTP/1.1\r\n\r\n", records),
            callback_answer(CallbackAnswer::Success));
  EXPECT_EQ(serve_callback_request("GET /oauth/callback?code=2&state=b HTTP/1.1\r\n\r\n", records),
            callback_answer(CallbackAnswer::Success));
  EXPECT_EQ(raised, 1);  // the signal keeps no memory: one waiter, woken once
  auto pair = records.callback.take();
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->code, "2");  // a later callback replaces one nobody took
  EXPECT_EQ(pair->state, "b");
}

}  // namespace
}  // namespace tarnvik::account
