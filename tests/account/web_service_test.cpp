// Requests to the web service: the URL check, the time limit, and the real
// requests of tarnvik-invoke against the fake web service in a namespace.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "account/web_service.hpp"
#include "netns.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik::account {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(ValidateApiUrl, OnlyHttpsOnTheHostOrItsWwwName) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: admitted
  };
  const Case cases[] = {
      {"https://tarnvik.example/wp-json/tarnvik/v1/share", nullptr},
      {"HTTPS://WWW.Tarnvik.EXAMPLE:8443/any/path?q=1#f", nullptr},
      {"https://user:pw@tarnvik.example/", nullptr},
      {"https://api.tarnvik.example/x", "Host not allowed: api.tarnvik.example"},
      {"https://eviltarnvik.example/x", "Host not allowed: eviltarnvik.example"},
      {"https://tarnvik.example.evil.test/x", "Host not allowed: tarnvik.example.evil.test"},
      {"https://WWW.EVIL.example/", "Host not allowed: www.evil.example"},
      {"https://www.www.tarnvik.example/", "Host not allowed: www.www.tarnvik.example"},
      {"http://tarnvik.example/x", "Only HTTPS URLs are allowed"},
      {"ftp://tarnvik.example/x", "Only HTTPS URLs are allowed"},
      {"tarnvik.example/x", "Invalid URL"},
      {"", "Invalid URL"},
      {"https://tar nvik.example/", "Invalid URL"},
  };
  for (const auto& c : cases) {
    auto valid = validate_api_url(c.url, "tarnvik.example");
    if (c.error == nullptr) {
      // The message is evaluated only when the check fails, so error() is not called on a valid
      // result.
      EXPECT_TRUE(valid) << c.url << ": " << valid.error();
    } else {
      // Must be an ASSERT, because error() may only be read when there is no value.
      ASSERT_FALSE(valid) << c.url;
      EXPECT_EQ(valid.error(), c.error) << c.url;
    }
  }
  // An empty allowed host must match nothing, not everything.
  auto none = validate_api_url("https://tarnvik.example/", "");
  ASSERT_FALSE(none) << "a build without a web service admits nothing";
  EXPECT_EQ(none.error(), "Host not allowed: tarnvik.example");
}

TEST(WebServiceRequests, ASilentServerEndsInTheTimeLimit) {
  // A listener that accepts (through its backlog) and never answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroing the address leaves the port at 0, which lets the kernel choose a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections up to the backlog without an accept call, so both clients
  // connect and then wait for a TLS answer that does not come.
  ASSERT_EQ(::listen(fd, 4), 0);
  // Goes in as the size of the buffer; the call below then fills the address with the port really
  // assigned.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  // The loopback address is made the allowed host, as otherwise the URL check would refuse the
  // requests before they reached the network.
  WebServiceLimits limits{.host = "127.0.0.1", .api_timeout = 300ms, .about_timeout = 300ms};

  // The two requests run one after the other, so about 600 ms is expected, and the 3 s bound
  // leaves room for a slow machine. The socket stays open until both have ended, since a refused
  // connection would fail at once and say nothing about the time limit.
  const auto start = std::chrono::steady_clock::now();
  auto api = tarnvik_api_request({.url = url, .method = "GET"}, limits);
  auto about = fetch_about_page(url, limits);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().rfind("Request failed: ", 0), 0u) << api.error();
  ASSERT_FALSE(about);
  EXPECT_EQ(about.error().rfind("Failed to fetch About page: ", 0), 0u) << about.error();
  EXPECT_LT(took, 3s);
}

// Each test sends a batch of calls through one run of the real command. The run is kept in run_,
// so a test can compare the answers with the requests the fake server received.
class WebServiceInNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::can_make_namespaces()) GTEST_SKIP() << "needs root for its own network namespace";
    // The host comes from the build, not from the test, so expected texts are put together from
    // it.
    host_ = std::string(web_service_host());
    if (host_.empty()) GTEST_SKIP() << "this build has no web service host";
  }

  // Runs the calls through tarnvik-invoke; their answers in order.
  std::vector<json> invoke(const std::vector<json>& calls) {
    std::string lines;
    // One call per line: dump() without indentation writes no line breaks and escapes those inside
    // strings.
    for (const auto& c : calls) lines += c.dump() + "\n";
    run_ = testing::run_in_netns(dir_.path(), host_, {{"client_id", testing::kTestClientId}},
                                 {TARNVIK_INVOKE_PATH}, lines);
    // An EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(run_.process.exit_code, 0) << run_.process.err;
    return testing::json_lines(run_.process.out);
  }

  std::string url(const std::string& path, const std::string& host = "") {
    return "https://" + (host.empty() ? host_ : host) + "/wp-json/tarnvik/v1" + path;
  }

  testing::TempDir dir_;
  std::string host_;
  testing::NetnsRun run_;
};

json api(const std::string& url, json extra = json::object()) {
  json args = {{"url", url}, {"method", "GET"}};
  // Keys in extra replace the defaults, so a call can bring its own "method".
  args.update(extra);
  return {{"cmd", "tarnvik_api_request"}, {"args", args}};
}

TEST_F(WebServiceInNamespace, RequestsCarryExactlyTheirHeadersAndJudgeTheStatus) {
  // Answers are read by position, so the order matters: calls 0 to 5 reach the server and the
  // remaining five are refused beforehand. A new call in the middle would shift the indexes below.
  const auto answers = invoke({
      api(url("/echo"),
          {{"method", "post"}, {"apiKey", "key-1"}, {"authToken", "tok-1"}, {"body", "{\"a\":1}"}}),
      api(url("/echo"), {{"method", "PUT"}, {"apiKey", ""}, {"authToken", ""}, {"body", ""}}),
      api(url("/echo", "WWW." + host_)),
      api(url("/status/404")),
      api(url("/status/201")),
      api(url("/redirect")),
      api(url("/echo"), {{"apiKey", "a\rb"}}),
      api(url("/echo", "api." + host_)),
      api(url("/echo", "evil" + host_)),
      api("http://" + host_ + "/x"),
      api("nonsense"),
  });
  ASSERT_EQ(answers.size(), 11u) << run_.process.out;

  // The answer is the response body as text, and the echo's body is JSON itself, hence the second
  // parse.
  const json post = json::parse(answers[0]["ok"].get<std::string>());
  EXPECT_EQ(post["method"], "POST");
  EXPECT_EQ(post["body"], "{\"a\":1}");
  std::vector<std::string> names;
  for (const auto& h : post["headers"]) names.push_back(h[0]);
  // Gives a header's position, or names.size() if it is missing. A missing last header would
  // therefore still pass the order checks; the header_of checks below settle its presence.
  const auto at = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  EXPECT_LT(at("Accept"), at("X-Tarnvik-Key"));
  EXPECT_LT(at("X-Tarnvik-Key"), at("Authorization"));
  EXPECT_LT(at("Authorization"), at("Content-Type"));
  json request0 = run_.requests.at(0);
  EXPECT_EQ(testing::header_of(request0, "Accept"), "application/json");
  EXPECT_EQ(testing::header_of(request0, "X-Tarnvik-Key"), "key-1");
  EXPECT_EQ(testing::header_of(request0, "Authorization"), "Bearer tok-1");
  EXPECT_EQ(testing::header_of(request0, "Content-Type"), "application/json");

  // "PUT" sends a GET; empty key and token add nothing; an empty body still
  // brings its content type.
  const json put = run_.requests.at(1);
  EXPECT_EQ(put["method"], "GET");
  EXPECT_EQ(testing::header_of(put, "X-Tarnvik-Key"), "<absent>");
  EXPECT_EQ(testing::header_of(put, "Authorization"), "<absent>");
  EXPECT_EQ(testing::header_of(put, "Content-Type"), "application/json");
  EXPECT_EQ(put["body"], "");

  EXPECT_TRUE(answers[2].contains("ok")) << answers[2];
  // The response body follows the status in the error text, so the redirect further down, with no
  // body, ends in a colon and a blank.
  EXPECT_EQ(answers[3]["err"], "Request failed with status 404 Not Found: nope");
  // Success is not limited to 200.
  EXPECT_EQ(answers[4]["ok"], "made");
  EXPECT_EQ(answers[5]["err"], "Request failed with status 302 Found: ");
  // The carriage return makes the header value invalid, so the call fails with the header's name
  // and without a status.
  EXPECT_EQ(answers[6]["err"], "Request failed: invalid value for HTTP header `X-Tarnvik-Key`");
  EXPECT_EQ(answers[7]["err"], "Host not allowed: api." + host_);
  EXPECT_EQ(answers[8]["err"], "Host not allowed: evil" + host_);
  EXPECT_EQ(answers[9]["err"], "Only HTTPS URLs are allowed");
  EXPECT_EQ(answers[10]["err"], "Invalid URL");
  // No redirect followed, nothing sent for the refused header or URLs.
  ASSERT_EQ(run_.requests.size(), 6u);
  // Each of the calls 0 to 5 left one request, and the last is the redirect itself, not its
  // target.
  EXPECT_EQ(run_.requests[5]["path"], "/wp-json/tarnvik/v1/redirect");
}

TEST_F(WebServiceInNamespace, TheAboutPageIsFetchedWithItsAcceptHeader) {
  const auto answers = invoke({
      {{"cmd", "fetch_about_page"}, {"args", {{"url", url("/about")}}}},
      {{"cmd", "fetch_about_page"}, {"args", {{"url", url("/status/500")}}}},
      {{"cmd", "fetch_about_page"}, {"args", {{"url", url("/about", "api." + host_)}}}},
  });
  ASSERT_EQ(answers.size(), 3u) << run_.process.out;
  EXPECT_EQ(answers[0]["ok"], "<h1>About Tarnvik</h1>");
  // Web pages are preferred here, while JSON and other types are accepted with lower weight; the
  // API calls ask for JSON alone.
  EXPECT_EQ(testing::header_of(run_.requests.at(0), "Accept"),
            "text/html, application/json;q=0.9, */*;q=0.8");
  // Unlike the API error, this text ends at the status and leaves the response body out.
  EXPECT_EQ(answers[1]["err"], "About page request failed with status 500 Internal Server Error");
  // The About page goes through the same host check as the API calls.
  EXPECT_EQ(answers[2]["err"], "Host not allowed: api." + host_);
}

}  // namespace
}  // namespace tarnvik::account
