// Random UUIDs (version 4) in their lower-case hyphenated text form.
#pragma once

#include <string>

namespace tarnvik::util {

// 36 characters, e.g. "1b4e28ba-2fa1-4d2e-883f-0016d3cca427"; random bytes
// come from the operating system's CSPRNG.
std::string new_uuid_v4();

bool is_uuid_text(std::string_view text);

}  // namespace tarnvik::util
