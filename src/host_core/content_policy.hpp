// The content security policy sent with every app:// response.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::host {

// The six directives of the product's policy; `script_hashes` (the page's
// inline-script hash sources, blank-separated) are added to script-src.
std::string content_security_policy(std::string_view script_hashes);

}  // namespace tarnvik::host
