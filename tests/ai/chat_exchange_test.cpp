// Chat requests against a local stand-in for the providers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/chat_client.hpp"
#include "fake_provider.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik::ai {
namespace {

using model::AiMessage;
using model::AIModel;
using namespace std::chrono_literals;

// A time-out that the replies made to run into (delays of 5 s) exceed by far,
// and that a prompt loopback exchange meets even on a loaded machine.
constexpr auto kShort = 1500ms;

// Sends chat requests from inside the test process to a FakeProvider and checks both sides: the
// result the caller gets and the request the server logged. model_at gives a model for a URL, and
// send passes it on with a token limit of 1 and a time limit. A scripted URL carries the wanted
// reply in its own path, so the server needs no preparation between calls. Error prefixes tell the
// stages apart: "Request failed" before a reply has begun, "Failed to read response" while its
// body arrives, "AI request failed" for a complete reply with an error status.
AIModel model_at(std::string url, std::string format = "openai") {
  AIModel m;
  m.id = "id-1";
  m.api_format = std::move(format);
  m.request_url = std::move(url);
  m.model_id = "m";
  m.api_key = "k";
  return m;
}

// With a start position of 0, rfind can match only at the very beginning, so the rest of the
// string is not searched.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

class ChatExchange : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.started()); }

  // The default limit of 10 s is far above a loopback exchange; tests about time-outs pass a
  // shorter one.
  Result<std::string> send(const AIModel& m, const std::vector<AiMessage>& msgs = {{"user", "ping"}},
                           std::chrono::milliseconds limit = 10s) {
    // The 1 is the token limit, seen as max_tokens in the expected bodies.
    return send_chat_request_within(m, msgs, 1, limit);
  }

  testing::FakeProvider server_;
};

TEST_F(ChatExchange, OpenAiRequestOnTheWire) {
  auto r = send(model_at(server_.base() + "/v1///"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "pong");
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/v1/chat/completions");
  EXPECT_EQ(got[0].body, R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m"})");
  // Our two headers in order, after whatever the client adds itself.
  std::vector<std::pair<std::string, std::string>> ours;
  // Only the headers named here are picked out. Collecting them in arrival order lets the
  // comparison below also catch a swapped, repeated or unexpected one of these four.
  for (const auto& h : got[0].headers) {
    if (h.first == "Content-Type" || h.first == "authorization" || h.first == "x-api-key" ||
        h.first == "anthropic-version") {
      ours.push_back(h);
    }
  }
  const std::vector<std::pair<std::string, std::string>> want{{"Content-Type", "application/json"},
                                                              {"authorization", "Bearer k"}};
  EXPECT_EQ(ours, want);
}

TEST_F(ChatExchange, LargeConversationIsSentWholeAtOnce) {
  // At 1,200,000 bytes the body is above 1 MiB (1,048,576). For large posts libcurl by default
  // asks the server for permission first with an Expect header, which would cost a round trip.
  const std::string big(1200000, 'x');
  auto r = send(model_at(server_.base()), {{"system", "s"}, {"user", big}});
  ASSERT_TRUE(r) << r.error();
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"max_tokens":1,"messages":[{"content":"s","role":"system"},{"content":")" + big +
                             R"(","role":"user"}],"model":"m"})");
  // No "100 Continue" round trip is asked for.
  for (const auto& h : got[0].headers) EXPECT_NE(h.first, "Expect");
}

TEST_F(ChatExchange, AnthropicRequestAndJoinedReply) {
  // The tool_use entry has no text and is skipped, while the last entry counts although it has no
  // type: "one " and "two" join to "one two".
  const nlohmann::json reply = {
      {"content", {{{"type", "text"}, {"text", "one "}}, {{"type", "tool_use"}}, {{"text", "two"}}}}};
  // The slash after the scripted path is trimmed before /v1/messages is appended.
  AIModel m = model_at(server_.scripted({{"body", reply.dump()}}) + "/", "anthropic");
  m.api_key = "sk-ant";
  auto r = send(m, {{"system", "A"}, {"user", "q"}, {"system", "B"}, {"assistant", "r"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "one two");
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  // The path starts with the encoded reply, so only its end can be compared simply.
  EXPECT_TRUE(got[0].path.ends_with("/v1/messages")) << got[0].path;
  // Both system messages leave the list and are joined with a blank line under "system"; the user
  // and assistant turns keep their order.
  EXPECT_EQ(
      got[0].body,
      R"({"max_tokens":1,"messages":[{"content":"q","role":"user"},{"content":"r","role":"assistant"}],)"
      R"("model":"m","system":"A\n\nB"})");
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : got[0].headers) {
    // Here every header but the three named ones is kept, so an additional one, such as an
    // authorization header beside x-api-key, would fail the comparison.
    if (h.first != "Host" && h.first != "Accept" && h.first != "Content-Length") ours.push_back(h);
  }
  const std::vector<std::pair<std::string, std::string>> want{
      {"Content-Type", "application/json"}, {"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}};
  EXPECT_EQ(ours, want);
}

TEST_F(ChatExchange, LookalikeFormatsAreOpenAiStyle) {
  // Neither a capital letter nor a leading space is forgiven: such a format gets the OpenAI path
  // and the bearer header, not an error.
  for (const char* format : {"Anthropic", " anthropic"}) {
    auto r = send(model_at(server_.base(), format));
    ASSERT_TRUE(r) << r.error();
  }
  for (const auto& req : server_.requests()) {
    EXPECT_EQ(req.path, "/chat/completions");
    bool bearer = false;
    for (const auto& h : req.headers)
      bearer = bearer || (h.first == "authorization" && h.second == "Bearer k");
    EXPECT_TRUE(bearer);
  }
}

TEST_F(ChatExchange, StatusErrorsCarryTheBodyUnchanged) {
  // Inner spaces, a line break, a two-byte character and a trailing tab: trimming or reformatting
  // the JSON would change at least one of them.
  const std::string body = "{\"error\": {\"message\": \"bad key\"}}\n  \xC3\xA9\t";
  auto r = send(model_at(server_.scripted({{"status", 401}, {"body", body}})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "AI request failed (401 Unauthorized): " + body);

  // 529 has no entry in the status table, so a fixed placeholder takes the place of the reason
  // phrase.
  auto overloaded = send(model_at(server_.scripted({{"status", 529}, {"body", "busy"}}), "anthropic"));
  ASSERT_FALSE(overloaded);
  EXPECT_EQ(overloaded.error(), "AI request failed (529 <unknown status code>): busy");

  // An empty body still leaves the colon and space at the end of the message.
  auto empty = send(model_at(server_.scripted({{"status", 503}, {"body", ""}})));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "AI request failed (503 Service Unavailable): ");
}

TEST_F(ChatExchange, BodyIsDecodedByItsCharset) {
  // "café" in Latin-1 inside an OpenAI reply; an error body with a stray byte.
  const std::string latin1 = R"({"choices":[{"message":{"content":"caf)"
                             "\xE9"
                             R"("}}]})";
  // A lone E9 byte is not valid UTF-8, and the JSON library refuses to dump such a string, so the
  // body travels as hex digits.
  std::string hex;
  for (unsigned char c : latin1) {
    static constexpr char kHex[] = "0123456789abcdef";
    // High half first: the byte E9 gives "e" and then "9".
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  auto r = send(model_at(server_.scripted(
      {{"body_hex", hex}, {"headers", {{"Content-Type", "application/json; charset=ISO-8859-1"}}}})));
  ASSERT_TRUE(r) << r.error();
  // The single Latin-1 byte E9 has become the UTF-8 pair C3 A9.
  EXPECT_EQ(*r, "caf\xC3\xA9");

  // The bytes are a, FF, b. FF cannot occur in UTF-8 and turns into the replacement character EF
  // BF BD; its neighbours stay.
  auto bad = send(model_at(server_.scripted({{"status", 400}, {"body_hex", "61ff62"}})));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "AI request failed (400 Bad Request): a\xEF\xBF\xBD"
            "b");
}

TEST_F(ChatExchange, PlainTextReplyToAnthropicModel) {
  auto r = send(model_at(server_.scripted({{"body", "hello"}, {"headers", {{"Content-Type", "text/plain"}}}}),
                         "anthropic"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "Failed to parse Anthropic response: ")) << r.error();
}

TEST_F(ChatExchange, TimeOutBeforeTheHeadIsARequestFailure) {
  const auto start = std::chrono::steady_clock::now();
  auto r = send(model_at(server_.scripted({{"delay_head", 5}})), {{"user", "ping"}}, kShort);
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "Request failed: ")) << r.error();
  // The reply would take 5 s and the limit is 1.5 s, so ending within 4 s shows that the limit
  // ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(ChatExchange, BodyFailuresAreReadFailuresWhateverTheStatus) {
  struct Case {
    nlohmann::json reply;
    const char* what;
  };
  // The second case has an error status, but without its whole body the call reports the failed
  // read, not the 500. In the last one only the body is late, which separates it from the time-out
  // test above.
  const Case cases[] = {
      {{{"truncate", 5}}, "truncated 200"},
      {{{"status", 500}, {"body", "internal trouble"}, {"truncate", 3}}, "truncated 500"},
      {{{"delay_body", 5}}, "time-out while reading"},
  };
  for (const auto& c : cases) {
    auto r = send(model_at(server_.scripted(c.reply)), {{"user", "ping"}}, kShort);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(starts_with(r.error(), "Failed to read response: ")) << c.what << ": " << r.error();
  }
}

TEST_F(ChatExchange, RepliesBeyondAnyRealSizeAreReadFailures) {
  struct Case {
    nlohmann::json reply;
    const char* what;
  };
  // The first body is 17 << 20 = 17,825,792 bytes. The second never ends, so it can be refused
  // only by counting what has arrived.
  const Case cases[] = {
      {{{"body", "x"}, {"repeat", 17 << 20}}, "announced 17 MiB"},
      {{{"body", "x"}, {"repeat", 65536}, {"endless", true}}, "streamed without end"},
  };
  for (const auto& c : cases) {
    auto r = send(model_at(server_.scripted(c.reply)));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), "Failed to read response: response body too large") << c.what;
  }
}

TEST_F(ChatExchange, RedirectsAreNotFollowed) {
  // The target is on the same server, so a followed redirect would show up as a second logged
  // request.
  const std::string target = server_.base() + "/elsewhere/chat/completions";
  auto r = send(
      model_at(server_.scripted({{"status", 307}, {"body", "moved"}, {"headers", {{"Location", target}}}})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "AI request failed (307 Temporary Redirect): moved");
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].path.starts_with("/r/"));
}

TEST_F(ChatExchange, OnlyHttpUrlsAreUsed) {
  testing::TempDir dir;
  const auto secret = dir.path() / "secret.txt";
  // The file holds a well-formed OpenAI reply: if the URL were read, send would succeed and return
  // FILE-CONTENT.
  std::ofstream(secret) << R"({"choices":[{"message":{"content":"FILE-CONTENT"}}]})";
  AIModel m = model_at("file://" + secret.string());
  // The URL is used as it stands, with no path appended. It also lets the empty URL pass the
  // forming step, so that it fails as a request.
  m.use_full_url = true;
  for (const std::string url : {"file://" + secret.string(), std::string("ftp://127.0.0.1/x"),
                                std::string("127.0.0.1:1/x"), std::string("")}) {
    m.request_url = url;
    auto r = send(m);
    ASSERT_FALSE(r) << url;
    EXPECT_TRUE(starts_with(r.error(), "Request failed: ")) << url << ": " << r.error();
    EXPECT_EQ(r.error().find("FILE-CONTENT"), std::string::npos);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ChatExchange, HeaderValuesWithLineBreaksAreRefused) {
  // The third key needs its explicit length of 3, since the zero byte would otherwise end the
  // string after "k".
  for (const std::string key :
       {std::string("k\r\nX-Injected: 1"), std::string("k\n"), std::string("k\0z", 3)}) {
    AIModel m = model_at(server_.base());
    m.api_key = key;
    auto r = send(m);
    ASSERT_FALSE(r);
    EXPECT_TRUE(starts_with(r.error(), "Request failed: ")) << r.error();
    // The key is not repeated in the error.
    EXPECT_EQ(r.error().find("Injected"), std::string::npos);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ChatExchange, SlowCallDoesNotHoldUpAnother) {
  std::thread slow([&] {
    // The limit of 5 s leaves room for the 2 s delay, so this call must succeed.
    auto r = send(model_at(server_.scripted({{"delay_head", 2}})), {{"user", "ping"}}, 5s);
    EXPECT_TRUE(r) << r.error();
  });
  // The slow call is at the server before the fast one starts.
  for (auto limit = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < limit && server_.requests().empty();) {
    // Polls the server's log, with 10 s as the upper bound, so a request that never arrives fails
    // the check below instead of hanging the test.
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server_.requests().size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  auto fast = send(model_at(server_.base()));
  // A fatal assertion here would leave the function before join, and destroying a joinable thread
  // ends the whole process.
  EXPECT_TRUE(fast) << fast.error();
  // Waiting for the slow call would take close to its 2 s, so 1.5 s tells the two behaviours
  // apart.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  slow.join();
}

}  // namespace
}  // namespace tarnvik::ai
