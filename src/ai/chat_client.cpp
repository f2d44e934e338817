#include "ai/chat_client.hpp"

#include <string>

#include "ai/anthropic_request.hpp"
#include "ai/openai_request.hpp"
#include "ai/request_url.hpp"
#include "json/writer.hpp"
#include "util/http_client.hpp"

namespace tarnvik::ai {

Result<std::string> send_chat_request_since(const model::AIModel& model,
                                            const std::vector<model::AiMessage>& messages,
                                            std::uint32_t max_tokens,
                                            std::chrono::steady_clock::time_point since,
                                            std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return send_chat_request_within(model, messages, max_tokens, limit);
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  // Truncated: a rest below a millisecond counts as spent (zero would mean
  // no limit at all to the client).
  const auto left = duration_cast<milliseconds>(since + limit - now);
  if (left.count() > 0) return send_chat_request_within(model, messages, max_tokens, left);
  const auto elapsed = now - since;
  // libcurl's own wording for a total time-out before any reply arrived, so
  // that the page sees one text whether the time ran out queued or on the wire.
  return fail("Request failed: Operation timed out after " +
              std::to_string(duration_cast<milliseconds>(elapsed).count()) +
              " milliseconds with 0 bytes received");
}

Result<std::string> send_chat_request_within(const model::AIModel& model,
                                             const std::vector<model::AiMessage>& messages,
                                             std::uint32_t max_tokens, std::chrono::milliseconds timeout) {
  auto url = build_request_url(model);
  if (!url) return url.failure();

  auto client = util::HttpClient::create();
  if (!client) return fail("Failed to build HTTP client: " + client.error());

  const bool anthropic = is_anthropic(model);
  util::HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  request.total_timeout = timeout;
  // A reply is one JSON object of at most max_tokens of text; even a long
  // one, escaped, stays far below this.
  request.max_body = std::size_t{16} << 20;
  request.headers = anthropic ? anthropic_headers(model) : openai_headers(model);
  request.body = json::json_to_text(anthropic ? build_anthropic_body(model, messages, max_tokens)
                                              : build_openai_body(model, messages, max_tokens));

  util::HttpOutcome outcome = client->perform(request);
  if (!outcome.ok()) {
    const char* prefix =
        outcome.stage == util::HttpStage::Send ? "Request failed: " : "Failed to read response: ";
    return fail(prefix + *outcome.error);
  }
  // The body is read whole before the status is judged.
  std::string text = outcome.response.text();
  const long status = outcome.response.status;
  if (status < 200 || status > 299) {
    return fail("AI request failed (" + util::http_status_text(status) + "): " + text);
  }
  return anthropic ? parse_anthropic_response(text) : parse_openai_response(text);
}

}  // namespace tarnvik::ai
