// HttpClient: the back end's one way to make an outgoing HTTP request.
//
// A thin owner of one libcurl easy handle. Each request is blocking and
// carries its own time-outs. Only http and https URLs are accepted (a request
// may narrow that to https) and redirects are never followed: a redirect
// would carry the request's credentials (API keys, bearer tokens) to wherever
// the server points.
// Header values holding CR, LF or NUL are refused before anything is sent.
//
// The body is held in memory up to a limit the request sets, so that a peer
// streaming without end cannot exhaust it.
//
// The outcome tells whether the failure came before the reply head arrived
// (sending, connecting, TLS, waiting) or while its body was read, so that
// each caller can word the two cases and judge the status before or after
// the body as it needs. Nothing here logs; header values never appear in an
// error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnvik::util {

struct HttpHeader {
  std::string name;
  std::string value;
};

// The error text of an exchange whose body outgrew HttpRequest::max_body.
inline constexpr std::string_view kHttpBodyTooLarge = "response body too large";

struct HttpRequest {
  // Ample for any API answer; callers that download files set their own.
  static constexpr std::size_t kDefaultMaxBody = std::size_t{64} << 20;

  std::string method = "GET";
  std::string url;
  // Sent in this order, after the headers libcurl adds itself.
  std::vector<HttpHeader> headers;
  // Sent as the request body when present (also an empty one).
  std::optional<std::string> body;
  // Bounds the whole exchange, from connecting until the body has been read.
  // Zero means no limit.
  std::chrono::milliseconds total_timeout{0};
  // Bounds connecting alone (name resolution, TCP, TLS). Zero: libcurl's own.
  std::chrono::milliseconds connect_timeout{0};
  // Refuses every scheme but https, before anything is sent.
  bool https_only = false;
  // A PEM file of the only certificates to trust, in place of the system's
  // store (a loopback test server's own certificate). Verification of the
  // peer and its host name stays on either way.
  std::optional<std::string> ca_file;
  // The most body bytes accepted (zero: only an empty body). A longer body,
  // or a Content-Length announcing one, fails the exchange at the Read stage
  // with kHttpBodyTooLarge; the response then holds at most this many bytes,
  // and after an announced length perhaps not all of the headers.
  std::size_t max_body = kDefaultMaxBody;
};

struct HttpResponse {
  long status = 0;
  // Of the final reply (interim 1xx heads are dropped), in arrival order.
  std::vector<HttpHeader> headers;
  // The body's raw bytes as far as they were read.
  std::string body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
  // The body decoded by the charset of the Content-Type header.
  std::string text() const;
};

// Where a failed exchange stopped.
enum class HttpStage {
  Send,  // before the reply head was complete: nothing of the reply is known
  Read,  // after the head: status and headers are known, the body is not whole
};

struct HttpOutcome {
  // Status and headers are meaningful once the head arrived; `body` holds
  // what was read even when reading failed.
  HttpResponse response;
  // The cause of a failure (libcurl's own description); empty on success.
  std::optional<std::string> error;
  HttpStage stage = HttpStage::Send;

  bool ok() const { return !error.has_value(); }
};

class HttpClient {
 public:
  // Error: libcurl's description when no handle can be made.
  static Result<HttpClient> create();

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // One blocking exchange. A client runs one request at a time.
  HttpOutcome perform(const HttpRequest& request);

 private:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// A URL's scheme and host as libcurl's own URL parser reads them (the parser
// that perform() sends with), for any scheme; both in ASCII lower case, the
// host empty when the URL has none. Error: the parser's description.
struct UrlParts {
  std::string scheme;
  std::string host;
};
Result<UrlParts> parse_url_parts(std::string_view url);

// The standard reason phrase of a status code; empty for a code without one.
std::string_view http_status_reason(long code);

// A status as error texts show it: "401 Unauthorized", or for a code without
// a standard phrase "529 <unknown status code>".
std::string http_status_text(long code);

// Decode a body as text: the charset named by `content_type` ("text/plain;
// charset=iso-8859-1"), UTF-8 when it names none or one this decoder does not
// know. A byte-order mark at the start selects its own encoding and is
// dropped. Undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace tarnvik::util
