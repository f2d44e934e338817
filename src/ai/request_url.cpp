/*
 * Picks the wire dialect from api_format and joins the matching API path onto the configured base
 * URL.
 */
#include "ai/request_url.hpp"

#include "util/utf8.hpp"

namespace tarnvik::ai {

bool is_anthropic(const model::AIModel& model) { return model.api_format == "anthropic"; }

Result<std::string> build_request_url(const model::AIModel& model) {
  std::string_view url = util::trim_unicode_whitespace(model.request_url);
  if (model.use_full_url) return std::string(url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // A base of nothing but slashes, such as "///", is also empty by now.
  if (url.empty()) return fail("Request URL is empty");
  std::string out(url);
  out += is_anthropic(model) ? "/v1/messages" : "/chat/completions";
  return out;
}

}  // namespace tarnvik::ai
