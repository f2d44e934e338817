// Google's sign-in endpoints and the loopback redirect registered for this
// desktop client.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnvik::account {

// The port appears again inside kRedirectUri, so both must change together. The path there must
// also match kCallbackMarker, or the listener's parser would not recognise the redirect.
inline constexpr std::uint16_t kCallbackPort = 8419;
// Used in the authorization URL and again in the token exchange, where OAuth requires the
// identical value.
inline constexpr std::string_view kRedirectUri = "http://127.0.0.1:8419/oauth/callback";
inline constexpr std::string_view kOAuthScopes =
    "openid email profile https://www.googleapis.com/auth/drive.file";
inline constexpr std::string_view kAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kTokenEndpoint = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kUserInfoEndpoint = "https://www.googleapis.com/oauth2/v2/userinfo";
inline constexpr std::string_view kDriveFilesEndpoint = "https://www.googleapis.com/drive/v3/files";

}  // namespace tarnvik::account
