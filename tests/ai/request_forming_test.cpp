// Forming chat requests and reading replies, without a network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/anthropic_request.hpp"
#include "ai/openai_request.hpp"
#include "ai/request_url.hpp"
#include "util/utf8.hpp"
#include "json/writer.hpp"
#include "util/http_client.hpp"

namespace tarnvik::ai {
namespace {

using model::AiMessage;
using model::AIModel;

// Checks the pure steps around a chat request, with no server involved: forming the URL, the body
// and the headers from a model, then reading the reply text or an error out of a response.
// model_with supplies the model, and each test varies only what it is about. Bodies are compared
// as serialized text, so key order and escaping are fixed along with the content. The last tests
// cover two helpers that error messages and replies rest on, the status table and the decoding of
// body bytes by charset.
AIModel model_with(std::string api_format, std::string url, bool full = false) {
  AIModel m;
  m.id = "id-1";
  m.api_format = std::move(api_format);
  m.request_url = std::move(url);
  m.use_full_url = full;
  m.model_id = "m";
  m.api_key = "k";
  return m;
}

TEST(RequestUrl, FormsTheEndpoint) {
  struct Case {
    const char* format;
    const char* url;
    bool full;
    const char* want;
  };
  const Case cases[] = {
      {"openai", "http://h/v1", false, "http://h/v1/chat/completions"},
      {"openai", "http://h/v1///", false, "http://h/v1/chat/completions"},
      {"openai", " \t http://h/v1/ \n", false, "http://h/v1/chat/completions"},
      {"anthropic", "https://api.h", false, "https://api.h/v1/messages"},
      {"anthropic", "https://api.h/", false, "https://api.h/v1/messages"},
      // Only the exact text selects the Anthropic path.
      {"Anthropic", "http://h", false, "http://h/chat/completions"},
      {" anthropic", "http://h", false, "http://h/chat/completions"},
      {"", "http://h", false, "http://h/chat/completions"},
      // A full URL is trimmed of Unicode white space and nothing else.
      {"openai", "\xC2\xA0http://h/x/?a=1//\xE3\x80\x80 ", true, "http://h/x/?a=1//"},
      {"anthropic", "http://h/custom/", true, "http://h/custom/"},
      {"openai", "", true, ""},
      {"openai", "   ", true, ""},
  };
  for (const auto& c : cases) {
    auto url = build_request_url(model_with(c.format, c.url, c.full));
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(*url, c.want) << c.format << " / " << c.url;
  }
}

TEST(RequestUrl, EmptyBaseIsRefused) {
  // Each of these is empty once white space and then slashes are removed; E2 80 83 is the em space
  // U+2003. The full flag is off here, which is what makes an empty result an error.
  for (const char* url : {"", "   ", "/", "///", " \xE2\x80\x83/ ", "\t//\n"}) {
    auto r = build_request_url(model_with("openai", url));
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), "Request URL is empty");
  }
}

TEST(RequestUrl, TrimLeavesMalformedAndInnerBytesAlone) {
  // The text starts with the line separator U+2028 and ends with the control character U+0085;
  // both count as white space, while the spaces around "a" and "b" inside stay.
  EXPECT_EQ(util::trim_unicode_whitespace("\xE2\x80\xA8 a b \xC2\x85"), "a b");
  // A lone continuation byte or a cut sequence is not white space.
  EXPECT_EQ(util::trim_unicode_whitespace("\x80 a \xE3\x80"), "\x80 a \xE3\x80");
  // U+200B (zero width space) is not White_Space.
  EXPECT_EQ(util::trim_unicode_whitespace("\xE2\x80\x8B"
                                          "a"),
            "\xE2\x80\x8B"
            "a");
  // When nothing but white space is given, the two ends meet and the result is empty.
  EXPECT_EQ(util::trim_unicode_whitespace(" \xE3\x80\x80 "), "");
}

TEST(OpenAiBody, PingIsExact) {
  const std::vector<AiMessage> ping{{"user", "ping"}};
  EXPECT_EQ(json::json_to_text(build_openai_body(model_with("openai", "x"), ping, 1)),
            R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m"})");
}

TEST(OpenAiBody, KeepsSystemMessagesInPlaceAndEscapesStrictly) {
  AIModel m = model_with("openai", "x");
  // A quote must be escaped in the output, a slash must not.
  m.model_id = "gpt/\"x\"";
  const std::vector<AiMessage> msgs{{"user", "a\x1b/\x7f\xC3\xA9\n"}, {"system", "S"}, {"tool", ""}};
  // The token limit is the largest unsigned 32-bit value and must not turn negative. Unlike in the
  // Anthropic body, the system message keeps its place between the others.
  EXPECT_EQ(json::json_to_text(build_openai_body(m, msgs, 4294967295u)),
            "{\"max_tokens\":4294967295,\"messages\":["
            "{\"content\":\"a\\u001b/\x7f\xC3\xA9\\n\",\"role\":\"user\"},"
            "{\"content\":\"S\",\"role\":\"system\"},"
            "{\"content\":\"\",\"role\":\"tool\"}],"
            "\"model\":\"gpt/\\\"x\\\"\"}");
}

TEST(AnthropicBody, SystemMessagesMoveIntoSystem) {
  const AIModel m = model_with("anthropic", "x");
  const std::vector<AiMessage> msgs{
      {"system", "A"}, {"user", "u1"}, {"assistant", "a1"}, {"system", "B"}, {"user", "u2"}};
  // A and B are gathered from different places in the conversation; what remains keeps its order:
  // u1, a1, u2.
  EXPECT_EQ(json::json_to_text(build_anthropic_body(m, msgs, 16000)),
            R"({"max_tokens":16000,"messages":[{"content":"u1","role":"user"},)"
            R"({"content":"a1","role":"assistant"},{"content":"u2","role":"user"}],)"
            R"("model":"m","system":"A\n\nB"})");
}

// The joining rule shows in the last case: the pieces "" and "X" with a blank line between them
// give "\n\nX", so the separator appears although the first piece is empty.
TEST(AnthropicBody, SystemKeyOnlyWithSystemMessages) {
  const AIModel m = model_with("anthropic", "x");
  EXPECT_EQ(json::json_to_text(build_anthropic_body(m, {{"user", "ping"}}, 1)),
            R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m"})");
  // An empty conversation still gives a messages array, and no system key.
  EXPECT_EQ(json::json_to_text(build_anthropic_body(m, {}, 1)),
            R"({"max_tokens":1,"messages":[],"model":"m"})");
  // An empty system content still adds its piece; "System" is not "system".
  EXPECT_EQ(
      json::json_to_text(build_anthropic_body(m, {{"system", ""}, {"System", "s"}, {"system", "X"}}, 2)),
      R"({"max_tokens":2,"messages":[{"content":"s","role":"System"}],"model":"m","system":"\n\nX"})");
}

TEST(Headers, NamesOrderAndKeyAsStored) {
  AIModel m = model_with("openai", "x");
  // The spaces around the key show that it is not trimmed. In the bearer header, the space after
  // "Bearer" and the key's own first one make two.
  m.api_key = " sk-1 ";
  const auto o = openai_headers(m);
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].name, "Content-Type");
  EXPECT_EQ(o[0].value, "application/json");
  EXPECT_EQ(o[1].name, "authorization");
  EXPECT_EQ(o[1].value, "Bearer  sk-1 ");
  const auto a = anthropic_headers(m);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].name, "Content-Type");
  EXPECT_EQ(a[1].name, "x-api-key");
  EXPECT_EQ(a[1].value, " sk-1 ");
  EXPECT_EQ(a[2].name, "anthropic-version");
  EXPECT_EQ(a[2].value, "2023-06-01");
}

TEST(OpenAiReply, Extraction) {
  struct Case {
    const char* body;
    bool ok;
    const char* want;
  };
  // Only the first choice is looked at, so the second case gives "" and not "2nd". An empty string
  // is a valid answer here, whereas null, a number, an array or an object in place of the choices
  // array all count as no content.
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"hi","role":"assistant"}}]})", true, "hi"},
      {R"({"choices":[{"message":{"content":""}},{"message":{"content":"2nd"}}]})", true, ""},
      {R"({"choices":[]})", false, "No content in OpenAI response"},
      {R"({"choices":[{"message":{"content":null}}]})", false, "No content in OpenAI response"},
      {R"({"choices":[{"message":{"content":7}}]})", false, "No content in OpenAI response"},
      {R"({"choices":[{"message":{"content":["x"]}}]})", false, "No content in OpenAI response"},
      {R"({"choices":[{"message":{}}]})", false, "No content in OpenAI response"},
      {R"({"choices":[{"text":"x"}]})", false, "No content in OpenAI response"},
      {R"({"choices":{"0":{}}})", false, "No content in OpenAI response"},
      {R"({"error":"x"})", false, "No content in OpenAI response"},
      {R"([1])", false, "No content in OpenAI response"},
  };
  for (const auto& c : cases) {
    auto r = parse_openai_response(c.body);
    ASSERT_EQ(r.ok(), c.ok) << c.body;
    // The result is dereferenced only on success; otherwise its error is compared, so one column
    // of the table serves both outcomes.
    EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.body;
  }
  auto bad = parse_openai_response("not json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Failed to parse OpenAI response: ", 0), 0u) << bad.error();
  // Something must follow the prefix, but its wording is left open because it describes the
  // parser's complaint.
  EXPECT_GT(bad.error().size(), std::string("Failed to parse OpenAI response: ").size());
}

TEST(AnthropicReply, Extraction) {
  struct Case {
    const char* body;
    bool ok;
    const char* want;
  };
  // The type of an entry does not matter, only a text that is a string: the image's "x" and the
  // untyped "z" join to "xz", while the number 5 and the bare "y" are skipped. Unlike the OpenAI
  // reader, an empty joined text counts as no content.
  const Case cases[] = {
      {R"({"content":[{"type":"text","text":"a"},{"type":"tool_use"},{"text":"b"}]})", true, "ab"},
      {R"({"content":[{"type":"image","text":"x"},{"text":5},"y",{"text":"z"}]})", true, "xz"},
      {R"({"content":[{"type":"tool_use"},{"id":"t"}]})", false, "No content in Anthropic response"},
      {R"({"content":[{"text":""}]})", false, "No content in Anthropic response"},
      {R"({"content":[]})", false, "No content in Anthropic response"},
      {R"({"content":"text"})", false, "No content in Anthropic response"},
      {R"({"type":"message"})", false, "No content in Anthropic response"},
      {R"("x")", false, "No content in Anthropic response"},
  };
  for (const auto& c : cases) {
    auto r = parse_anthropic_response(c.body);
    ASSERT_EQ(r.ok(), c.ok) << c.body;
    EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.body;
  }
  auto bad = parse_anthropic_response("Service unavailable");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Failed to parse Anthropic response: ", 0), 0u) << bad.error();
}

TEST(StatusText, FixedTable) {
  EXPECT_EQ(util::http_status_text(401), "401 Unauthorized");
  EXPECT_EQ(util::http_status_text(404), "404 Not Found");
  EXPECT_EQ(util::http_status_text(200), "200 OK");
  EXPECT_EQ(util::http_status_text(307), "307 Temporary Redirect");
  EXPECT_EQ(util::http_status_text(429), "429 Too Many Requests");
  EXPECT_EQ(util::http_status_text(511), "511 Network Authentication Required");
  EXPECT_EQ(util::http_status_text(529), "529 <unknown status code>");
  // Being in the range of success codes is not enough: a code without an entry gets the
  // placeholder, and so does 99, just below the first one.
  EXPECT_EQ(util::http_status_text(299), "299 <unknown status code>");
  EXPECT_EQ(util::http_status_text(100), "100 Continue");
  EXPECT_EQ(util::http_status_text(99), "99 <unknown status code>");
}

TEST(BodyText, CharsetOfContentType) {
  struct Case {
    const char* type;
    // Held as std::string because the UTF-16 rows contain zero bytes, which would cut a C string
    // short; those rows give their length explicitly.
    std::string bytes;
    std::string want;
  };
  // The label latin1 is read as windows-1252, so byte 80 becomes the euro sign E2 82 AC. In the
  // little-endian row, 3D D8 00 DE is the surrogate pair D83D DE00, which makes U+1F600; the
  // big-endian row ends after the first half, which is replaced. An unknown charset falls back to
  // UTF-8. In the last row FF FE marks UTF-16 little-endian, although no charset is named.
  const Case cases[] = {
      {"application/json", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"",
       "a\xFF"
       "b\xC3",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      // A surrogate and an overlong form are replaced, not passed through.
      {"text/plain", "\xED\xA0\x80|\xC0\xAF",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"text/plain;charset=\"latin1\"", "\x80\xFF", "\xE2\x82\xAC\xC3\xBF"},
      {"application/json; foo=bar; Charset = us-ascii", "\xE9", "\xC3\xA9"},
      {"text/plain; charset=utf-16le", std::string("h\0\x3D\xD8\x00\xDE", 6), "h\xF0\x9F\x98\x80"},
      {"text/plain; charset=utf-16be", std::string("\0h\xD8\x3D", 4), "h\xEF\xBF\xBD"},
      {"text/plain; charset=no-such-thing", "\xC3\xA9\xE9", "\xC3\xA9\xEF\xBF\xBD"},
      // A byte-order mark wins over the label and is dropped.
      {"text/plain; charset=iso-8859-1", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
      {"text/plain", std::string("\xFF\xFEh\0", 4), "h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::decode_body_text(c.bytes, c.type), c.want) << c.type;
  }
}

}  // namespace
}  // namespace tarnvik::ai
