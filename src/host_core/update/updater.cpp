/*
 * Runs the three update steps over HTTPS and the local file system, with failures passed back as
 * texts for the user. check walks the endpoints and compares the release with the running version.
 * download settles the key and signature before the transfer and verifies the whole body
 * afterwards. install accepts only the VerifiedPackage that download makes, which is how the type
 * system keeps unverified bytes away from the executable. The methods are const and keep no state
 * between calls, so the caller carries the results from step to step.
 */
#include "host_core/update/updater.hpp"

#include "host_core/update/minisign.hpp"
#include "platform/self_replace.hpp"
#include "util/base64.hpp"
#include "util/http_client.hpp"

namespace tarnvik::host::update {

namespace {

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

// A feed is a short JSON document; a package is the program itself, held in
// memory until its signature is checked, and far smaller than this.
constexpr std::size_t kMaxFeedBytes = std::size_t{4} << 20;
// 512 << 20 is 536,870,912 bytes. The shift is done in std::size_t, as are the limits passed on as
// max_body.
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;

// One GET over https only; a failed exchange gives libcurl's cause.
Result<util::HttpResponse> fetch(const std::string& url, const UpdaterSettings& settings,
                                 std::chrono::milliseconds total, std::string_view accept,
                                 std::size_t max_body) {
  // The HTTP status is not judged here: a 404 comes back as a response, and each caller decides
  // which codes it accepts.
  if (!is_https(url)) return fail("not an https address: " + url);
  auto client = util::HttpClient::create();
  if (!client) return client.failure();
  util::HttpRequest request;
  request.url = url;
  request.https_only = true;
  request.ca_file = settings.ca_file;
  request.connect_timeout = settings.connect_timeout;
  request.total_timeout = total;
  request.max_body = max_body;
  request.headers.push_back({"Accept", std::string(accept)});
  request.headers.push_back({"User-Agent", "Tarnvik/" + settings.current_version});
  util::HttpOutcome outcome = client->perform(request);
  if (!outcome.ok()) return fail(*outcome.error);
  return std::move(outcome.response);
}

// Two layers of base64: the setting encodes the whole key file, and the key line inside that file
// is base64 again. The view into the decoded bytes need only last for the call, because
// parse_public_key copies what it keeps.
Result<MinisignPublicKey> configured_key(const std::string& pubkey) {
  auto file = util::base64_decode(pubkey);
  if (!file) return fail("the configured public key is not base64: " + file.error());
  auto key = parse_public_key(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (!key) return fail("the configured public key is not valid: " + key.error());
  return key;
}

}  // namespace

Result<std::optional<AvailableUpdate>> Updater::check() const {
  constexpr std::string_view kFailed = "Failed to check for updates: ";
  // Without a key nothing could be verified and without a feed nothing
  // asked: the answer says so rather than "up to date".
  if (settings_.pubkey.empty() || settings_.endpoints.empty()) {
    return fail("Updates are not configured for this build.");
  }
  // The key is not used for the check itself. Parsing it now reports a broken setting before a
  // release is offered that could not be verified.
  if (auto key = configured_key(settings_.pubkey); !key) return fail(std::string(kFailed) + key.error());
  auto current = parse_version(settings_.current_version);
  if (!current) return fail(std::string(kFailed) + "the running version " + current.error());

  // Must match the feed's keys under "platforms": target "linux" and arch "x86_64" give
  // "linux-x86_64".
  const std::string platform = settings_.target + "-" + settings_.arch;
  // Holds the latest endpoint's failure only. It is filled whenever the loop runs out, since the
  // list was found non-empty above.
  std::string last_error;
  for (const auto& endpoint : settings_.endpoints) {
    const std::string url =
        fill_endpoint(endpoint, settings_.current_version, settings_.target, settings_.arch);
    auto response = fetch(url, settings_, settings_.check_timeout, "application/json", kMaxFeedBytes);
    if (!response) {
      last_error = response.error();
      continue;
    }
    // The first endpoint with a usable answer decides. "Nothing to offer" ends the search just as
    // a release does, and later endpoints are not asked.
    if (response->status == 204) return std::optional<AvailableUpdate>();
    // Integer division keeps 200 to 299. Other codes, such as 404 (404 / 100 is 4), move on to the
    // next endpoint.
    if (response->status / 100 != 2) {
      last_error = "the update server answered " + util::http_status_text(response->status);
      continue;
    }
    auto release = parse_feed(response->body, platform);
    if (!release) {
      last_error = "the update feed is not valid: " + release.error();
      continue;
    }
    // Equal or older releases are never offered: no downgrades.
    if (compare_versions(release->version, *current) <= 0) return std::optional<AvailableUpdate>();
    AvailableUpdate update;
    // The parsed text has lost a leading 'v', so "v1.2.0" and "1.2.0" from two checks count as the
    // same release.
    update.version = release->version.text;
    update.current_version = settings_.current_version;
    update.notes = std::move(release->notes);
    update.pub_date = std::move(release->pub_date);
    update.url = std::move(release->url);
    update.signature = std::move(release->signature);
    return std::optional<AvailableUpdate>(std::move(update));
  }
  return fail(std::string(kFailed) + last_error);
}

Result<VerifiedPackage> Updater::download(const AvailableUpdate& update) const {
  constexpr std::string_view kUnverified = "Failed to verify the update: ";
  if (settings_.pubkey.empty()) return fail(std::string(kUnverified) + "no public key is configured");
  // Key, signature file and signer are settled before the request, so a package that could not
  // pass anyway costs no transfer.
  auto key = configured_key(settings_.pubkey);
  if (!key) return fail(std::string(kUnverified) + key.error());
  auto sig_file = util::base64_decode(update.signature);
  if (!sig_file) return fail(std::string(kUnverified) + "the signature is not base64: " + sig_file.error());
  auto signature =
      parse_signature(std::string_view(reinterpret_cast<const char*>(sig_file->data()), sig_file->size()));
  if (!signature) return fail(std::string(kUnverified) + signature.error());
  if (auto signer = check_signer(*key, *signature); !signer)
    return fail(std::string(kUnverified) + signer.error());

  auto response =
      fetch(update.url, settings_, settings_.download_timeout, "application/octet-stream", kMaxPackageBytes);
  if (!response) return fail("Failed to download the update: " + response.error());
  // Stricter than check: another success code such as 206 (partial content) would not promise the
  // complete file.
  if (response->status != 200) {
    return fail("Failed to download the update: the server answered " +
                util::http_status_text(response->status));
  }
  // Has to come before the VerifiedPackage is built, because install does not verify again.
  if (auto verified = verify_signature(*key, *signature, response->body); !verified) {
    return fail(std::string(kUnverified) + verified.error());
  }
  return VerifiedPackage(update.version, std::move(response->body));
}

Status Updater::install(const VerifiedPackage& package) const {
  constexpr std::string_view kFailed = "Failed to install the update: ";
  std::filesystem::path target;
  // A configured path wins. The running program's own file is looked up only without one, and a
  // failed lookup ends the install before anything is replaced.
  if (settings_.executable) {
    target = *settings_.executable;
  } else {
    auto running = platform::running_executable();
    if (!running) return fail(std::string(kFailed) + "the program's own file is unknown: " + running.error());
    target = std::move(*running);
  }
  if (auto replaced = platform::replace_executable(target, package.bytes_); !replaced) {
    return fail(std::string(kFailed) + replaced.error());
  }
  return ok_status();
}

}  // namespace tarnvik::host::update
