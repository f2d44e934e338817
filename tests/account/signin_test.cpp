// A whole Google sign-in through the real commands of tarnvik-invoke, with a
// scripted browser, against the fake Google in a namespace of its own.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <regex>

#include "account/url_encoding.hpp"
#include "netns.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace tarnvik::account {
namespace {

using nlohmann::json;

// Computes the S256 form of a PKCE code challenge: the SHA-256 digest of the verifier's
// characters, written in URL-safe base64 without padding. The 32-byte digest becomes 43
// characters, so the result can be compared directly with the challenge found in the authorization
// URL.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The view is given its length because a digest may contain zero bytes, at which a plain C
  // string would end.
  std::string b64 =
      util::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  // 32 bytes leave two over after ten groups of three, so padded base64 ends in one "=". The
  // challenge carries none, and "+" and "/" give way to the URL-safe "-" and "_".
  b64 = std::regex_replace(b64, std::regex("="), "");
  std::replace(b64.begin(), b64.end(), '+', '-');
  std::replace(b64.begin(), b64.end(), '/', '_');
  return b64;
}

// Returns the field names in the order sent and keeps duplicates, so one vector comparison also
// finds extra or reordered fields: "a=1&b=2" gives {"a", "b"}. A piece without "=" is returned
// whole, and an empty body gives an empty vector.
std::vector<std::string> form_names(const std::string& body) {
  std::vector<std::string> names;
  std::stringstream in(body);
  for (std::string piece; std::getline(in, piece, '&');) names.push_back(piece.substr(0, piece.find('=')));
  return names;
}

// Returns the first value of the name still percent-encoded, so the encoding itself can be
// checked. The name must start the body or follow "&", which keeps "id" from matching inside
// "client_id". It enters the pattern unescaped, so it has to be free of regex characters.
// "<absent>" keeps a missing field apart from an empty one.
std::string form_value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(body, m, std::regex("(^|&)" + name + "=([^&]*)"))) return "<absent>";
  // Group 1 is the separator and group 2 the value. The match only points into the body, and the
  // conversion to std::string makes the copy that is returned.
  return m[2];
}

TEST(SignIn, TheWholeFlowThroughTheRealCommands) {
  if (!testing::can_make_namespaces()) GTEST_SKIP() << "needs root for its own network namespace";
  testing::TempDir dir;
  auto run = testing::run_in_netns(
      dir.path(), "tarnvik.example", {{"client_id", testing::kTestClientId}},
      {"/usr/bin/python3", std::string(TARNVIK_SOURCE_DIR) + "/tests/account/signin_scenario.py",
       TARNVIK_INVOKE_PATH, dir.path().string()});
  // Has to stop the test here: after a failed run the output may not be JSON, and parsing it would
  // throw and hide the error text.
  ASSERT_EQ(run.process.exit_code, 0) << run.process.err;
  const json out = json::parse(run.process.out);

  const std::string url = out["start"]["ok"]["url"];
  // Kept to check that the wait command later hands back the state of this very flow.
  const std::string state = out["start"]["ok"]["state"];
  // The listener is on 127.0.0.1 only.
  EXPECT_TRUE(std::regex_search(out["listening"].get<std::string>(),
                                std::regex(R"(LISTEN\s+\d+\s+\d+\s+127\.0\.0\.1:8419\s)")));
  // A second listener on all addresses would still satisfy the check above, so the IPv4 and IPv6
  // wildcard forms are ruled out separately.
  EXPECT_FALSE(
      std::regex_search(out["listening"].get<std::string>(), std::regex(R"((0\.0\.0\.0|\*|\[::\]):8419\s)")));

  EXPECT_EQ(out["authorize_status"], 302) << "the fake Google refused the authorization request";
  EXPECT_EQ(out["callback_status"], 200);
  EXPECT_NE(out["callback_page"].get<std::string>().find("Authentication Successful"), std::string::npos);
  // The wait command answers with a pair: the authorization code first, then the state.
  const json wait = out["wait"]["ok"];
  ASSERT_TRUE(wait.is_array()) << out["wait"];
  EXPECT_EQ(wait[1], state);
  // The redirect carries the code percent-encoded while the command returns it decoded, so it is
  // encoded again before the search: a "/" in the code appears as "%2F" in the URL.
  EXPECT_NE(
      out["redirect"].get<std::string>().find("code=" + percent_encode_component(wait[0].get<std::string>())),
      std::string::npos);

  const json exchanged = out["exchange"]["ok"];
  ASSERT_TRUE(exchanged.is_object()) << out["exchange"];
  EXPECT_EQ(exchanged["tokens"]["access_token"], "ya29.fake-access");
  EXPECT_EQ(exchanged["tokens"]["refresh_token"], "1//fake-refresh");
  EXPECT_EQ(exchanged["user"]["email"], "john.doe99@example.com");
  // The first exchange uses up the verifier, so a repeat fails before a request is made; the count
  // of token requests below confirms that.
  EXPECT_EQ(out["exchange_again"]["err"], "No PKCE verifier for this OAuth flow.");
  EXPECT_EQ(out["refresh"]["ok"]["access_token"], "ya29.refreshed");

  // What the fake token endpoint received.
  std::vector<json> token_posts;
  json userinfo;
  // Sorts the log by host. Token requests keep their order, the exchange before the refresh.
  for (const auto& r : run.requests) {
    if (r["host"] == "oauth2.googleapis.com") token_posts.push_back(r);
    if (r["host"] == "www.googleapis.com") userinfo = r;
  }
  ASSERT_EQ(token_posts.size(), 2u) << "the second exchange sends nothing";
  const std::string exchange_body = token_posts[0]["body"];
  EXPECT_EQ(form_names(exchange_body),
            (std::vector<std::string>{"client_id", "code", "code_verifier", "grant_type", "redirect_uri",
                                      "client_secret"}));
  EXPECT_EQ(testing::header_of(token_posts[0], "Content-Type"), "application/x-www-form-urlencoded");
  const std::string verifier = form_value(exchange_body, "code_verifier");
  // PKCE allows verifiers of 43 to 128 characters.
  EXPECT_EQ(verifier.size(), 64u);
  std::smatch challenge;
  // Ties the two halves of the flow together: the challenge went out in the browser's URL, the
  // verifier only later in the token request. URL-safe base64 needs no percent-encoding, so the
  // captured text is compared as it stands.
  ASSERT_TRUE(std::regex_search(url, challenge, std::regex("code_challenge=([^&]*)")));
  EXPECT_EQ(s256(verifier), challenge[1]);
  EXPECT_EQ(form_value(exchange_body, "redirect_uri"), "http%3A%2F%2F127.0.0.1%3A8419%2Foauth%2Fcallback");
  EXPECT_EQ(form_value(exchange_body, "client_secret"), testing::kTestClientSecret);
  EXPECT_EQ(testing::header_of(userinfo, "Authorization"), "Bearer ya29.fake-access");

  // The refresh form: "*" kept, a blank as "+", "~" and "/" encoded.
  EXPECT_EQ(token_posts[1]["body"], std::string("client_id=cid-1.apps.example&refresh_token=1%2F%2Fa*b+c%7E"
                                                "&grant_type=refresh_token&client_secret=client-secret-x"));
}

// Each case replaces one reply of the fake Google. A replaced token reply serves both the exchange
// and the refresh, which is why case 0 shows an error text for each.
TEST(SignIn, GooglesOtherAnswersBecomeTheirResultsOrErrorTexts) {
  if (!testing::can_make_namespaces()) GTEST_SKIP() << "needs root for its own network namespace";
  // The body is passed as raw text, not as JSON, so that a reply such as "not json" can be served
  // too.
  auto reply = [](int status, const std::string& raw) { return json{{"status", status}, {"raw", raw}}; };
  const json cases = json::array({
      {{"token_reply", reply(400, R"({"error":"invalid_grant"})")}},
      {{"token_reply", reply(200, R"({"access_token":5})")}},
      {{"token_reply", reply(200, R"({"access_token":null})")}},
      {{"token_reply", reply(200, R"({"refresh_token":"x"})")}},
      {{"token_reply", reply(200, "not json")}},
      {{"userinfo_reply", reply(401, R"({"error":{"code":401}})")}},
  });
  testing::TempDir dir;
  auto run = testing::run_in_netns(
      dir.path(), "tarnvik.example", {{"client_id", testing::kTestClientId}},
      {"/usr/bin/python3", std::string(TARNVIK_SOURCE_DIR) + "/tests/account/signin_scenario.py",
       TARNVIK_INVOKE_PATH, dir.path().string(), cases.dump()});
  ASSERT_EQ(run.process.exit_code, 0) << run.process.err;
  const json out = json::parse(run.process.out)["cases"];
  // The answers are matched to the cases by index, which needs equal lengths.
  ASSERT_EQ(out.size(), cases.size());

  EXPECT_EQ(out[0]["exchange"]["err"],
            "Google token exchange failed (400 Bad Request): {\"error\":\"invalid_grant\"}");
  EXPECT_EQ(out[0]["refresh"]["err"],
            "Google token refresh failed (400 Bad Request): {\"error\":\"invalid_grant\"}");
  // A number, a null and a missing member all count as no token: the exchange insists on a string.
  for (int i : {1, 2, 3}) EXPECT_EQ(out[i]["exchange"]["err"], "No access token received") << i;
  // A refresh answer with the member, of whatever type, is handed on as it came.
  EXPECT_EQ(out[1]["refresh"]["ok"], json({{"access_token", 5}}));
  EXPECT_EQ(out[2]["refresh"]["ok"], json({{"access_token", nullptr}}));
  // For a refresh only the member's presence counts: the null of case 2 passes, while case 3,
  // which lacks the member, fails.
  EXPECT_EQ(out[3]["refresh"]["err"], "No access token received from refresh");
  const std::string bad_json = out[4]["exchange"]["err"];
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // parser's own wording in the middle is left unchecked.
  EXPECT_EQ(bad_json.rfind("Failed to parse token response: ", 0), 0u) << bad_json;
  EXPECT_EQ(bad_json.substr(bad_json.size() - std::string(" (body: not json)").size()), " (body: not json)");
  // The user-info status is not judged: Google's error object is the user.
  EXPECT_EQ(out[5]["exchange"]["ok"]["user"], json({{"error", {{"code", 401}}}}));
  EXPECT_EQ(out[5]["exchange"]["ok"]["tokens"]["access_token"], "ya29.fake-access");
  // The client secret never shows in an answer (only the fake's log has it).
  json answers = json::parse(run.process.out);
  // The logged token requests contain the secret in their form bodies, so the log must go before
  // the rest is searched.
  answers.erase("requests");
  EXPECT_EQ(answers.dump().find(testing::kTestClientSecret), std::string::npos);
}

}  // namespace
}  // namespace tarnvik::account
