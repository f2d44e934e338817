/*
 * Reads the sign-in's code and state out of the raw bytes of one browser request and builds the
 * complete HTTP answer to it. parse_callback_request cuts the query out of the text, splits it at
 * "&" and passes the two wanted values through decode_query_value. callback_answer chooses the
 * status line and body, and result_page assembles the HTML for the success and failure kinds. The
 * functions share only constants, so neither direction depends on the other having run.
 */
#include "account/callback_request.hpp"

#include <string_view>

#include "util/utf8.hpp"
#include "util/utf8.hpp"

namespace tarnvik::account {

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, so a caller can tell a
// bad digit from a real zero.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The page is cut into pieces exactly where a variant's texts go in. kPage2 ends inside a CSS rule
// at "color:", so the colour must be a bare CSS value; the icon then picks it up through
// currentColor.
constexpr std::string_view kPage1 =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><title>Tarnvik \u2014 ";
constexpr std::string_view kPage2 =
    "</title><style>*{margin:0;padding:0;box-sizing:border-box}body{font-family:-apple-system,"
    "BlinkMacSystemFont,'Segoe UI',Roboto,sans-serif;background:#0d1117;color:#e6edf3;display:flex;"
    "align-items:center;justify-content:center;min-height:100vh;}.card{text-align:center;padding:"
    "2.5rem 2rem;max-width:360px;}.icon{width:56px;height:56px;margin:0 auto 1.5rem;border-radius:"
    "14px;background:#161b22;display:flex;align-items:center;justify-content:center;box-shadow:0 0 "
    "0 1px rgba(255,255,255,0.06),0 8px 24px rgba(0,0,0,0.4)}.g{width:28px;height:28px;color:";
constexpr std::string_view kPage3 =
    "}h1{font-size:1.15rem;font-weight:600;margin-bottom:0.5rem;color:#e6edf3}p{font-size:"
    "0.875rem;color:#9198a1;line-height:1.5}</style></head><body><div class=\"card\"><div "
    "class=\"icon\"><svg class=\"g\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
    "stroke-width=\"3\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
constexpr std::string_view kPage4 = "</svg></div><h1>";
constexpr std::string_view kPage5 = "</h1><p>";
constexpr std::string_view kPage6 = "</p></div></body></html>";

constexpr std::string_view kNotFoundBody = "<!DOCTYPE html><meta charset=\"UTF-8\"><p>404 Not Found</p>";

struct PageVariant {
  std::string_view title;
  std::string_view colour;
  std::string_view icon;
  std::string_view message;
};

constexpr PageVariant kSuccess{"Authentication Successful", "#3fb950",
                               "<polyline points=\"20 6 9 17 4 12\"></polyline>",
                               "You can now close this tab and return to Tarnvik."};
constexpr PageVariant kFailure{
    "Authentication Failed", "#f85149",
    "<line x1=\"18\" y1=\"6\" x2=\"6\" y2=\"18\"></line><line x1=\"6\" y1=\"6\" x2=\"18\" y2=\"18\"></line>",
    "Missing required parameters. Please try again."};

// The title goes in twice, once for the tab and once for the heading. Nothing is escaped here, so
// a variant's texts must already be valid HTML.
std::string result_page(const PageVariant& v) {
  std::string page;
  for (std::string_view piece :
       {kPage1, v.title, kPage2, v.colour, kPage3, v.icon, kPage4, v.title, kPage5, v.message, kPage6}) {
    page += piece;
  }
  return page;
}

}  // namespace

std::string decode_query_value(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both digits must lie inside the value. "%2F" has size 3, so at i = 0 the test 2 < 3 holds
    // and 2 * 16 + 15 gives byte 47, a "/". A cut-off "%2" or a bad "%zz" falls through, and its
    // "%" is copied as it stands.
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = hex_value(value[i + 1]);
      const int lo = hex_value(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  // Checked only once the whole value is decoded, because one character may arrive as several
  // escapes: "%C3%A9" is valid, while a lone "%C3" empties the entire value.
  if (!util::is_valid_utf8(bytes)) return {};
  return bytes;
}

std::optional<CallbackQuery> parse_callback_request(std::string_view received) {
  // This string owns the characters that query and its pieces point into, so it has to outlive the
  // loop below.
  const std::string text = util::utf8_lossy(received);
  const std::size_t marker = text.find(kCallbackMarker);
  if (marker == std::string::npos) return std::nullopt;
  const std::size_t start = marker + kCallbackMarker.size();
  std::size_t end = text.find(kQueryEndMarker, marker);
  // A request cut short by the read limit may have no end marker; the query then runs to the end
  // of what was read.
  if (end == std::string::npos || end < start) end = text.size();
  const std::string_view query = std::string_view(text).substr(start, end - start);

  CallbackQuery out;
  std::size_t pos = 0;
  // For "code=abc&state=xyz" the first "&" is at 8, so the piece is "code=abc" and the next one
  // starts at 9. Pieces without "=" are skipped, a repeated key keeps its last value, and "code="
  // gives a present but empty code.
  while (true) {
    const std::size_t amp = query.find('&', pos);
    const std::string_view piece = query.substr(pos, amp == std::string_view::npos ? query.npos : amp - pos);
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      // Only the first "=" separates key from value; later ones stay in the value.
      const std::string_view key = piece.substr(0, eq);
      if (key == "code") out.code = decode_query_value(piece.substr(eq + 1));
      if (key == "state") out.state = decode_query_value(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return out;
}

std::string callback_answer(CallbackAnswer kind) {
  std::string_view status;
  std::string body;
  switch (kind) {
    case CallbackAnswer::Success:
      status = "200 OK";
      body = result_page(kSuccess);
      break;
    case CallbackAnswer::Failure:
      status = "400 Bad Request";
      body = result_page(kFailure);
      break;
    case CallbackAnswer::NotFound:
      status = "404 Not Found";
      body = kNotFoundBody;
      break;
  }
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // Content-Length counts bytes, not characters, so it is taken from the finished body.
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace tarnvik::account
