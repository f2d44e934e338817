/*
 * Finds the back end's data folder and works out the id that stands for this device. A machine id
 * that can be read and is not blank settles the id by hashing, and then no folder or file is
 * touched. Otherwise app_data_dir() prepares the folder and the "device-id" file in it is read, or
 * made when missing. Nothing is remembered between calls, so the id repeats only while its source,
 * the machine id or that file, stays the same.
 */
#include "command/data_dir.hpp"

#include <chrono>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/data_dirs.hpp"
#include "platform/machine_id.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace tarnvik::command {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kDeviceIdFile = "device-id";
}

Result<fs::path> app_data_dir(const AppHandle& app) {
  auto base = app.app_data_folder();
  if (!base) return fail("Failed to get app data directory: " + base.error());
  fs::path dir = *base / "release";
  if (auto made = platform::create_private_dirs(dir); !made) {
    return fail("Failed to create app data directory: " + made.error());
  }
  // The files in it are private; so is the folder, whatever made it. A file
  // system that keeps fixed modes refuses the change: the folder stays usable.
  for (const fs::path& own : {*base, dir}) (void)platform::restrict_to_owner(own);
  return dir;
}

std::optional<std::string> device_id_from_machine_id(std::string_view raw_machine_id) {
  // Trimming first makes "abc\n" and "abc" hash the same text, "tarnvik-device-abc".
  const std::string_view id = util::trim_ascii_whitespace(raw_machine_id);
  if (id.empty()) return std::nullopt;
  std::string text = "tarnvik-device-";
  text += id;
  return util::sha256_hex(text).substr(0, 32);
}

Result<std::string> load_or_create_device_id(const AppHandle& app) {
  if (auto raw = platform::read_machine_id(app.machine_id_sources())) {
    if (auto id = device_id_from_machine_id(*raw)) return *id;
  }
  auto dir = app_data_dir(app);
  if (!dir) return util::new_uuid_v4();

  const fs::path file = *dir / kDeviceIdFile;
  bool not_found = false;
  auto content = platform::read_file(file, &not_found);
  // Only a file that is truly missing may go on to the write below; after any other read error
  // that write could replace an id still in use.
  if (!content && !not_found) {
    return fail("Cannot read the device id file " + file.string() + ": " + content.error() +
                ". The saved connections and keys can only be opened with it: give the file back "
                "its read permission, or move it away to start over with empty lists.");
  }
  if (content) {
    if (util::is_valid_utf8(*content)) {
      const std::string_view trimmed = util::trim_ascii_whitespace(*content);
      if (!trimmed.empty()) return std::string(trimmed);
    }
    // Unusable, but kept: it may still be what someone needs to recover.
    fs::path aside = file;
    aside += ".unusable-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    std::error_code ec;
    // The rename has to come before the write, which targets the same path; when it fails, the
    // function returns with the old file still in place.
    fs::rename(file, aside, ec);
    if (ec) return fail("Cannot keep the unusable device id file aside: " + ec.message());
  }
  std::string fresh = util::new_uuid_v4();
  (void)platform::write_file_atomic(file, fresh, 0600);  // a failed write still answers the id
  return fresh;
}

}  // namespace tarnvik::command
