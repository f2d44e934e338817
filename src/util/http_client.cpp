/*
 * Runs blocking HTTP exchanges on a reusable libcurl handle and turns bodies, status codes and
 * URLs into text for callers. perform() checks the request, resets the handle, sets its options
 * and starts the transfer, during which libcurl calls on_header and on_body. Both write into a
 * Collector on perform()'s stack, which ties them to the outcome being built; its flags later
 * decide the error text and the stage. Decoding works on a finished body: the Content-Type label
 * picks a charset, and a byte-order mark overrides it.
 */
#include "util/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "util/utf8.hpp"

namespace tarnvik::util {

namespace {

// Folds only A to Z, so the result does not depend on the process locale, and bytes above 0x7F
// must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The result is a view into the caller's characters and lives no longer than they do. CR and LF go
// from the back only, because libcurl hands on_header each line with its line end still attached.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// RFC 9110 token characters.
bool is_token(std::string_view s) {
  // all_of is true for an empty range, so an empty method or header name has to be refused here.
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Space, colon, CR, LF and NUL are outside this set, so a checked method or header name cannot
    // end its own field or line early.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool has_line_break_or_nul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the search set; a view built from the literal alone
  // would stop before it. A CR or LF in a value could begin another header line, and a NUL would
  // cut the line short at c_str().
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// What the callbacks fill in during one transfer.
struct Collector {
  // Borrowed from perform(), whose local outcome outlives the transfer.
  HttpResponse* response = nullptr;
  std::size_t max_body = 0;
  // Zero until a status line with a number has been read.
  long head_status = 0;
  // Set by the blank line that ends a head with status 200 or above; it separates a Send failure
  // from a Read failure.
  bool head_complete = false;
  bool body_too_large = false;
  bool out_of_memory = false;
};

// The callbacks run inside libcurl's C frames, which no exception may cross:
// a failure is recorded and reported by a short count, which makes libcurl
// end the transfer with a write error.

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* c = static_cast<Collector*>(user);
  const std::size_t n = size * count;
  try {
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new head starts (an interim 1xx reply came before it): drop the old.
      c->response->headers.clear();
      c->head_complete = false;
      c->head_status = 0;
      const auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        long code = 0;
        for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          // Stopping above 999 keeps a long run of digits from overflowing: "12345" ends the loop
          // at 1234.
          code = code * 10 + (line[i] - '0');
          if (code > 999) break;
        }
        c->head_status = code;
      }
      return n;
    }
    if (line == "\r\n" || line == "\n") {
      // An interim head such as 100 ends with a blank line too but leaves head_complete false, so
      // a transfer that breaks off after it still counts as failed in the Send stage.
      if (c->head_status >= 200) c->head_complete = true;
      return n;
    }
    // Only the first colon splits, so a value such as "a:b" stays whole. A line without a colon is
    // passed over but still reported as consumed, since any count other than n would end the
    // transfer.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      c->response->headers.push_back(HttpHeader{std::string(trim_ows(line.substr(0, colon))),
                                                std::string(trim_ows(line.substr(colon + 1)))});
    }
    return n;
  } catch (...) {
    c->out_of_memory = true;
    return 0;
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* c = static_cast<Collector*>(user);
  const std::size_t n = size * count;
  try {
    std::string& body = c->response->body;
    // body.size() never exceeds max_body, so the subtraction cannot wrap.
    if (n > c->max_body - body.size()) {
      // The chunk is dropped whole, not trimmed to fit: with max_body 10 and 8 bytes held, a chunk
      // of 3 exceeds the 2 left and the body stays at 8.
      c->body_too_large = true;
      return 0;
    }
    body.append(data, n);
    return n;
  } catch (...) {
    c->out_of_memory = true;
    return 0;
  }
}

long to_long_ms(std::chrono::milliseconds ms) {
  return static_cast<long>(std::min<std::chrono::milliseconds::rep>(ms.count(), 0x7fffffff));
}

}  // namespace

// Sits behind a unique_ptr so that the error buffer, whose address libcurl keeps, does not move
// when the HttpClient does. The destructor body runs before the members go, so the buffer still
// exists during curl_easy_cleanup.
struct HttpClient::Handle {
  CURL* curl = nullptr;
  std::array<char, CURL_ERROR_SIZE> error{};
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

// The global set-up is a function-local static, so concurrent first calls run it once, and a
// failure is remembered and returned by each later call. The Handle is made before its CURL
// pointer, which is why its destructor allows for null.
Result<HttpClient> HttpClient::create() {
  // Once per process; libcurl keeps it until exit.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return fail("libcurl could not create a transfer handle");
  return HttpClient(std::move(handle));
}

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// Handle to delete it. A moved-from client holds a null handle_, so it may only be destroyed or
// assigned to, not asked to perform().
HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpOutcome HttpClient::perform(const HttpRequest& request) {
  HttpOutcome out;
  // Moves the outcome out, so perform() must return at once after calling it.
  auto refuse = [&out](std::string cause) {
    out.error = std::move(cause);
    out.stage = HttpStage::Send;
    return std::move(out);
  };

  // Refuse what would change the request's shape on the wire.
  if (!is_token(request.method)) return refuse("invalid HTTP method");
  // c_str() below ends at the first NUL, so libcurl would otherwise be given a shorter URL than
  // the caller's.
  if (request.url.find('\0') != std::string::npos) return refuse("URL contains a NUL byte");
  Slist headers;
  // curl_slist_append returns the head of the list, which is the same pointer as before once the
  // list is not empty. Ownership is therefore released first: reset() with the pointer it already
  // owns would free the chain it is about to hold. On failure the old list is untouched and still
  // owned.
  auto add = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& h : request.headers) {
    if (!is_token(h.name)) return refuse("invalid HTTP header name `" + h.name + "`");
    if (has_line_break_or_nul(h.value)) return refuse("invalid value for HTTP header `" + h.name + "`");
    // "Name;" is libcurl's form for an empty value; "Name:" would drop it.
    if (!add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) return refuse("out of memory");
  }
  // libcurl would otherwise hold larger bodies back for a "100 Continue".
  if (request.body && !add("Expect:")) return refuse("out of memory");

  Url url(curl_url());
  if (!url) return refuse("out of memory");
  // No scheme guessing: a URL without one does not parse.
  if (CURLUcode uc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); uc != CURLUE_OK) {
    return refuse(curl_url_strerror(uc));
  }

  CURL* curl = handle_->curl;
  // Clears the options of the previous request, such as its CA file, time-outs and method, but
  // keeps open connections for reuse. The options set only under a condition below rely on this.
  curl_easy_reset(curl);
  // libcurl may fail without writing a text; an older message must not be reported as this
  // request's.
  handle_->error[0] = '\0';
  Collector collector;
  collector.response = &out.response;
  collector.max_body = request.max_body;

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle_->error.data());
  // Keeps libcurl from using signals, which act on the whole process and do not suit a program
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The handle keeps only the pointer, so `url` has to stay alive and unchanged until the transfer
  // is over.
  curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
  // With https_only an http URL still passes the parser above; curl_easy_perform refuses it before
  // connecting, so it comes back as a Send failure in libcurl's words.
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (request.ca_file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
    // The build's default folder of system certificates would still apply.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Otherwise a proxy's answer to CONNECT would reach on_header, and its 200 would mark the head
  // complete before the server had replied.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collector);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, to_long_ms(request.total_timeout));
  }
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, to_long_ms(request.connect_timeout));
  }
  // Refuses an announced length over the limit before any body is read; the
  // write callback enforces it for bodies without one. Zero would mean no
  // limit to libcurl, and a limit beyond curl_off_t is none in practice.
  constexpr auto kMaxOff = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
  if (request.max_body > 0 && request.max_body <= kMaxOff) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  }

  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    // This replaces only the word in the request line. For a PUT with a body, POSTFIELDS below
    // makes libcurl run a POST-style transfer while the line still says PUT; a GET with a body
    // comes here too, as it would otherwise go out as POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The size is given because a body may contain NUL bytes, where libcurl would otherwise stop
    // counting. POSTFIELDS does not copy, so the request's body must stay unchanged until the
    // transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    // With CURLOPT_POST alone, libcurl would ask its read callback for a body, which by default
    // reads standard input.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode rc = curl_easy_perform(curl);
  // Nothing set above may outlive this call inside the reusable handle.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);

  // Without a complete head the status stays 0 here, so the number of an interim reply is not
  // taken for the answer.
  if (collector.head_complete) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    out.response.status = status != 0 ? status : collector.head_status;
  }
  if (rc != CURLE_OK) {
    // Tested before the general case because a short count from a callback surfaces only as
    // libcurl's generic write error; the collector's flags know the real cause.
    if (collector.body_too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      // A body over the limit is a failure to read it, whether it was
      // counted or announced. libcurl refuses an announced length as soon as
      // it sees the header, so the rest of the head may be missing; its
      // status line has been read.
      if (!collector.head_complete) out.response.status = collector.head_status;
      out.error = std::string(kHttpBodyTooLarge);
      out.stage = HttpStage::Read;
      return out;
    }
    if (collector.out_of_memory) {
      out.error = "out of memory";
    } else {
      // The buffer's text is specific to this transfer, so it is preferred to the fixed phrase for
      // the code.
      out.error = handle_->error[0] != '\0' ? std::string(handle_->error.data()) : curl_easy_strerror(rc);
    }
    // A time-out while waiting for the reply is thus a Send failure, and the same time-out halfway
    // through the body a Read failure.
    out.stage = collector.head_complete ? HttpStage::Read : HttpStage::Send;
  }
  // A reply such as 404 or 500 also ends here without an error: only the exchange is judged, and
  // the caller has to look at the status. `stage` carries meaning only when `error` is set.
  return out;
}

// Of duplicate headers the first to arrive wins. The view points into `headers` and is invalid
// once that vector changes or the response is gone.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (ascii_iequal(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::string HttpResponse::text() const {
  return decode_body_text(body, header("Content-Type").value_or(std::string_view()));
}

// ---- status texts --------------------------------------------------------

namespace {

// The registered codes with their usual phrases, sorted by code.
constexpr std::array<std::pair<long, std::string_view>, 62> kReasons = {{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

// The binary search needs kReasons to stay sorted by code. It yields the first entry not below
// `code`, so 306 lands on 307 and the equality test turns that into an empty result. The view
// refers to static text and does not expire.
std::string_view http_status_reason(long code) {
  const auto end = kReasons.end();
  const auto it = std::lower_bound(kReasons.begin(), end, code,
                                   [](const auto& entry, long c) { return entry.first < c; });
  if (it == end || it->first != code) return {};
  return it->second;
}

std::string http_status_text(long code) {
  std::string out = std::to_string(code);
  out += ' ';
  const std::string_view reason = http_status_reason(code);
  out += reason.empty() ? std::string_view("<unknown status code>") : reason;
  return out;
}

// ---- text decoding --------------------------------------------------------

namespace {

enum class Charset { Utf8, Windows1252, Utf16Le, Utf16Be };

using util::append_utf8;

constexpr std::uint32_t kReplacement = 0xFFFD;

// The bytes 0x80 to 0x9F of windows-1252; 0 marks the five unassigned ones,
// which decode to the C1 control of the same value.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Byte 0x80 becomes U+20AC from the table, 0x81 has a zero entry and becomes U+0081, and 0xE9 lies
// outside the table's range and becomes U+00E9. The output can outgrow the reserved size, since
// bytes from 0x80 up take two or three in UTF-8.
std::string decode_cp1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) {
      append_utf8(out, kCp1252High[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  // Reads two bytes at k, so callers must first check that k + 1 is inside the input.
  auto unit = [&](std::size_t k) -> std::uint32_t {
    const auto a = static_cast<std::uint8_t>(in[k]), b = static_cast<std::uint8_t>(in[k + 1]);
    return big_endian ? (std::uint32_t{a} << 8 | b) : (std::uint32_t{b} << 8 | a);
  };
  std::size_t i = 0;
  while (i + 1 < in.size()) {
    const std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < in.size()) {
        const std::uint32_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          // Each half of a surrogate pair carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D
          // << 10) + 0x200 = 0x1F600.
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          i += 2;
          continue;
        }
      }
      // Only the unpaired high half has been consumed, so the unit after it is decoded in its own
      // right: 0xD83D 0x0041 gives U+FFFD and then "A".
      append_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  if (i < in.size()) append_utf8(out, kReplacement);  // an odd last byte
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The charset parameter of a media type, lower-cased and unquoted.
std::string charset_label(std::string_view content_type) {
  // The media type before the first semicolon is skipped, and the first charset parameter found
  // wins. Without one the label is empty, which charset_of() maps to UTF-8.
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    const std::size_t next = rest.find(';');
    std::string_view param = trim_ows(rest.substr(0, next));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && ascii_iequal(trim_ows(param.substr(0, eq)), "charset")) {
      std::string_view value = trim_ows(param.substr(eq + 1));
      // The size test makes the two quotes separate characters; a lone quote is left as it is.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return lower_ascii(trim_ows(value));
    }
    // `next` counts from the start of `rest`, so it is shifted back to the whole string. In
    // "a/b;x=1;charset=utf-8", pos 3 and next 3 give 7, the second semicolon.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

Charset charset_of(std::string_view label) {
  // The labels web platforms map to these encodings; ASCII and Latin-1
  // labels mean windows-1252 there, and so here.
  static constexpr std::array<std::string_view, 17> k1252 = {
      "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
      "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
      "us-ascii",       "windows-1252", "x-cp1252"};
  static constexpr std::array<std::string_view, 6> k16le = {"csunicode", "iso-10646-ucs-2", "ucs-2",
                                                            "unicode",   "unicodefeff",     "utf-16"};
  // The comparisons are exact, so the label must already be in lower case, as charset_label()
  // returns it. Plain "utf-16" counts as little-endian.
  if (std::find(k1252.begin(), k1252.end(), label) != k1252.end()) return Charset::Windows1252;
  if (label == "utf-16le" || std::find(k16le.begin(), k16le.end(), label) != k16le.end()) {
    return Charset::Utf16Le;
  }
  if (label == "utf-16be" || label == "unicodefffe") return Charset::Utf16Be;
  return Charset::Utf8;
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  Charset cs = charset_of(charset_label(content_type));
  // The mark is tested after the label is read so that it can overrule it: a body labelled
  // iso-8859-1 that starts with EF BB BF is decoded as UTF-8. At most one mark is removed.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    cs = Charset::Utf8;
    bytes.remove_prefix(3);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    cs = Charset::Utf16Le;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    cs = Charset::Utf16Be;
    bytes.remove_prefix(2);
  }
  switch (cs) {
    case Charset::Windows1252:
      return decode_cp1252(bytes);
    case Charset::Utf16Le:
      return decode_utf16(bytes, false);
    case Charset::Utf16Be:
      return decode_utf16(bytes, true);
    case Charset::Utf8:
      break;
  }
  return utf8_lossy(bytes);
}

Result<UrlParts> parse_url_parts(std::string_view url) {
  // A string_view need not end in NUL, which curl_url_set requires, hence the copy.
  const std::string text(url);
  if (text.find('\0') != std::string::npos) return fail("URL contains a NUL byte");
  Url parsed(curl_url());
  if (!parsed) return fail("out of memory");
  // The flag admits schemes libcurl cannot transfer, so a URL accepted here may still be refused
  // by perform(), which parses without it.
  if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      uc != CURLUE_OK) {
    return fail(curl_url_strerror(uc));
  }
  // curl_url_get allocates the string it returns, so it is copied and then released with
  // curl_free. A part that cannot be read yields an empty string, not an error.
  auto part = [&parsed](CURLUPart which) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(parsed.get(), which, &value, 0) == CURLUE_OK && value != nullptr) out = value;
    curl_free(value);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
  };
  return UrlParts{part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
}

}  // namespace tarnvik::util
