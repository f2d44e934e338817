// The HTTP client itself against the local stand-in: how much of a body it
// holds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_provider.hpp"
#include "util/http_client.hpp"

namespace tarnvik::util {
namespace {

using namespace std::chrono_literals;

TEST(HttpBodyLimit, BodiesUpToTheLimitAreReadLongerOnesFailAtTheReadStage) {
  testing::FakeProvider server;
  ASSERT_TRUE(server.started());
  auto client = HttpClient::create();
  ASSERT_TRUE(client) << client.error();

  // Larger than one of libcurl's writes, so that a body arrives in pieces.
  constexpr std::size_t kLimit = 100000;
  struct Case {
    const char* name;
    std::size_t limit;
    nlohmann::json reply;
    bool fits;
  };
  const Case cases[] = {
      {"announced, at the limit", kLimit, {{"body", "x"}, {"repeat", kLimit}}, true},
      {"announced, one byte over", kLimit, {{"body", "x"}, {"repeat", kLimit + 1}}, false},
      {"unannounced, at the limit", kLimit, {{"body", "x"}, {"repeat", kLimit}, {"unsized", true}}, true},
      {"unannounced, one byte over",
       kLimit,
       {{"body", "x"}, {"repeat", kLimit + 1}, {"unsized", true}},
       false},
      {"error status, over", kLimit, {{"status", 500}, {"body", "x"}, {"repeat", 2 * kLimit}}, false},
      {"without end", kLimit, {{"body", "x"}, {"repeat", 65536}, {"endless", true}}, false},
      // Zero is a limit too, not libcurl's "none".
      {"limit zero, empty", 0, {{"body", ""}}, true},
      {"limit zero, announced byte", 0, {{"body", "x"}}, false},
      {"limit zero, unannounced byte", 0, {{"body", "x"}, {"unsized", true}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = server.scripted(c.reply);
    request.max_body = c.limit;
    // Far beyond a loopback exchange: running into it would be another failure.
    request.total_timeout = 20s;
    const HttpOutcome out = client->perform(request);
    if (c.fits) {
      ASSERT_TRUE(out.ok()) << *out.error;
      EXPECT_EQ(out.response.status, 200);
      EXPECT_EQ(out.response.body, std::string(c.limit, 'x'));
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(*out.error, "response body too large");
      EXPECT_EQ(out.stage, HttpStage::Read);
      EXPECT_EQ(out.response.status, c.reply.value("status", 200));
      EXPECT_LE(out.response.body.size(), c.limit);
    }
  }
}

}  // namespace
}  // namespace tarnvik::util
