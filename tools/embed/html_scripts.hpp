// Inline scripts of an HTML document and their content-policy hash sources.
//
// The served content policy admits an inline script only by its SHA-256 hash,
// so the embedder lists the hashes of every inline script of each page when
// the product is built. Scripts with a src attribute are not inline.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnvik::embed {

// The text of each inline <script> element, in document order. Comments are
// skipped; an unterminated script runs to the end of the document.
std::vector<std::string_view> inline_scripts(std::string_view html);

// "'sha256-<base64>'" of the script text's bytes.
std::string sha256_source(std::string_view script);

// The hash sources of all inline scripts, blank-separated, duplicates removed.
std::string inline_script_sources(std::string_view html);

}  // namespace tarnvik::embed
