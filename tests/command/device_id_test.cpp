/*
 * Covers how the device id is chosen and kept, and the folder and file helpers beneath it. A
 * usable machine id is hashed into the device id and nothing is stored; otherwise a UUID is saved
 * under the data folder's release subfolder and read back on later calls. Tests build an
 * application handle over a temporary folder with their own machine-id paths, then compare the
 * answers with the files on disk. The last group exercises atomic writes directly, including their
 * temporary files and the removal of leftovers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>

#include "command/data_dir.hpp"
#include "platform/atomic_file.hpp"
#include "platform/machine_id.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"
#include "util/hex.hpp"
#include "util/uuid.hpp"

namespace tarnvik::command {
namespace {
namespace fs = std::filesystem;

// Replaces the whole content. The stream is a temporary, so the file is flushed and closed by the
// end of the statement and can be read straight away.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Returns the permission bits with the set-id and sticky bits included, so an unexpected special
// bit fails a comparison too. If stat fails the result is 0, from the zeroed structure.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Neither the machine-id file nor the data folder exists at first; a test creates what it needs.
// The folder member comes first because the paths and the handle below are built from it, and it
// is destroyed last.
struct Fixture {
  testing::TempDir dir;
  fs::path machine_id = dir.path() / "machine-id";
  fs::path data = dir.path() / "share" / "com.qorv.tarnvik";
  AppHandle app{std::make_shared<testing::TestHost>(data, std::vector<fs::path>{machine_id}),
                std::make_shared<Runtime>(1)};
  fs::path device_file() const { return data / "release" / "device-id"; }
};

// The device id is the first 32 of the 64 hex digits of a SHA-256 over a fixed prefix and the
// trimmed machine id. Changing the prefix or the length would give existing installations a
// different id.
TEST(DeviceId, DerivedFromTheMachineId) {
  const std::string id = "b08dfa6083e7567a1921a715000001fb";
  const auto derived = device_id_from_machine_id(id);
  ASSERT_TRUE(derived);
  EXPECT_EQ(*derived, util::sha256_hex("tarnvik-device-" + id).substr(0, 32));
  EXPECT_TRUE(std::regex_match(*derived, std::regex("[0-9a-f]{32}")));
  // Blanks around the id do not count; letter case does.
  EXPECT_EQ(device_id_from_machine_id(id + " \n"), derived);
  EXPECT_EQ(device_id_from_machine_id("\t" + id), derived);
  EXPECT_NE(device_id_from_machine_id("B08DFA6083E7567A1921A715000001FB"), derived);
  // Blank input must yield nothing rather than the hash of the bare prefix, which would be the
  // same on every machine with a blank file.
  EXPECT_FALSE(device_id_from_machine_id(" \n\t"));
  EXPECT_FALSE(device_id_from_machine_id(""));
}

TEST(DeviceId, MachineIdWinsAndTheFileIsNotTouched) {
  Fixture f;
  write(f.machine_id, "0123456789abcdef0123456789abcdef\n");
  const std::string first = *load_or_create_device_id(f.app);
  EXPECT_EQ(first, *device_id_from_machine_id("0123456789abcdef0123456789abcdef"));
  // A derived id can be worked out again at any time, so no copy is written.
  EXPECT_FALSE(fs::exists(f.device_file()));
  EXPECT_EQ(*load_or_create_device_id(f.app), first);
}

TEST(DeviceId, WithoutMachineIdAUuidIsKept) {
  Fixture f;
  write(f.machine_id, "  \n");  // blank: as good as missing
  const std::string first = *load_or_create_device_id(f.app);
  EXPECT_TRUE(util::is_uuid_text(first)) << first;
  auto stored = platform::read_file(f.device_file());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, first);  // no line end
  EXPECT_EQ(mode_of(f.device_file()), 0600u);
  EXPECT_EQ(mode_of(f.data / "release"), 0700u);
  // The second call must return the saved text instead of making another UUID.
  EXPECT_EQ(*load_or_create_device_id(f.app), first);
}

// /etc/machine-id, then the D-Bus copy: a missing source falls through to
// the next one. The first readable source counts, blank or not: a blank
// /etc/machine-id (an image that fills it at first boot) gives the stored
// UUID rather than another file's id, so an id once used for the stored data
// never changes.
TEST(DeviceId, MachineIdSourcesAreTriedInOrder) {
  const std::string a = "0123456789abcdef0123456789abcdef";
  const std::string b = "fedcba9876543210fedcba9876543210";
  struct Case {
    const char* name;
    std::optional<std::string> first, second;  // none: the file does not exist
    // Holds the raw text, line end included. An empty string is still a value here and differs
    // from none, which means that no source could be read.
    std::optional<std::string> read;  // what read_machine_id answers
    std::optional<std::string> machine_id;  // none: no usable id, a stored UUID
  };
  // In the third row the first file exists but is empty, so the read gives an empty string and the
  // good second file is never consulted; the device id then falls back to a stored UUID. Only the
  // second row, where the first file is missing, moves on to the second source.
  const Case cases[] = {
      {"first good", a + "\n", b + "\n", a + "\n", a},
      {"first missing, second good", std::nullopt, b, b, b},
      {"first empty, second good", "", b + "\n", "", std::nullopt},
      {"first blank, second good", " \n\t", b + "\n", " \n\t", std::nullopt},
      {"first missing, second blank", std::nullopt, "\n", "\n", std::nullopt},
      {"both missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path first = dir.path() / "etc-machine-id", second = dir.path() / "dbus-machine-id";
    // An absent optional leaves the file uncreated, while an empty string creates an empty file.
    if (c.first) write(first, *c.first);
    if (c.second) write(second, *c.second);
    EXPECT_EQ(platform::read_machine_id({first, second}), c.read);

    const fs::path data = dir.path() / "share";
    AppHandle app{std::make_shared<testing::TestHost>(data, std::vector<fs::path>{first, second}),
                  std::make_shared<Runtime>(1)};
    const std::string id = *load_or_create_device_id(app);
    const fs::path device_file = data / "release" / "device-id";
    if (c.machine_id) {
      EXPECT_EQ(id, *device_id_from_machine_id(*c.machine_id));
      EXPECT_FALSE(fs::exists(device_file));
    } else {
      EXPECT_TRUE(util::is_uuid_text(id)) << id;
      auto stored = platform::read_file(device_file);
      // Not an ASSERT, so that a failure here does not end the loop and hide the remaining cases;
      // the next line therefore has to test for itself.
      EXPECT_TRUE(stored);
      if (stored) EXPECT_EQ(*stored, id);
      EXPECT_EQ(*load_or_create_device_id(app), id);  // and the same next time
    }
  }
}

TEST(DeviceId, StoredContentIsTrimmedOrReplacedWhenBlank) {
  Fixture f;  // no machine-id file at all
  fs::create_directories(f.device_file().parent_path());
  write(f.device_file(), "  abc\n");
  // Stored text need not look like a UUID. It only has its blanks trimmed, so an id kept in
  // another form stays in use.
  EXPECT_EQ(*load_or_create_device_id(f.app), "abc");

  write(f.device_file(), "   ");
  const std::string fresh = *load_or_create_device_id(f.app);
  EXPECT_TRUE(util::is_uuid_text(fresh));
  // The new id must also replace the blank content on disk, or the next start would make yet
  // another one.
  EXPECT_EQ(*platform::read_file(f.device_file()), fresh);

  write(f.device_file(), std::string("\xff\xfe", 2));  // not UTF-8
  EXPECT_TRUE(util::is_uuid_text(*load_or_create_device_id(f.app)));
}

// The stored files are readable only under the id: an existing file is
// never replaced behind the user's back.
TEST(DeviceId, AnUnreadableFileIsAnErrorAndAnUnusableOneIsKeptAside) {
  // Root is not held back by permission bits, so the refusal expected below would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  Fixture f;
  fs::create_directories(f.device_file().parent_path());
  write(f.device_file(), "0a9e5a40-8a75-4c44-9d4e-3f3a5c1b7d21");
  ASSERT_EQ(::chmod(f.device_file().c_str(), 0), 0);
  auto refused = load_or_create_device_id(f.app);
  ASSERT_FALSE(refused);
  // Compares only the beginning, up to the system's reason; the advice that follows it may change
  // freely.
  EXPECT_EQ(refused.error().rfind(
                "Cannot read the device id file " + f.device_file().string() + ": Permission denied. ", 0),
            0u)
      << refused.error();
  ASSERT_EQ(::chmod(f.device_file().c_str(), 0600), 0);
  // Once the mode is restored the old id comes back, which shows that the failed call neither
  // replaced nor emptied the file.
  EXPECT_EQ(*load_or_create_device_id(f.app), "0a9e5a40-8a75-4c44-9d4e-3f3a5c1b7d21");
}

TEST(DeviceId, AFolderInPlaceOfTheFileIsAnError) {
  Fixture f;
  // This creates a folder at the very path of the id file. The call must report it and leave it
  // there, not treat it as a missing id.
  fs::create_directories(f.device_file());
  auto refused = load_or_create_device_id(f.app);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Is a directory"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::is_directory(f.device_file()));
}

TEST(DeviceId, UnusableContentIsKeptAsideBeforeANewId) {
  Fixture f;
  fs::create_directories(f.device_file().parent_path());
  // The length is 5 bytes: two that are not valid UTF-8, a space and the two letters.
  const std::string bad("\xff\xfe id", 5);
  write(f.device_file(), bad);
  const std::string fresh = *load_or_create_device_id(f.app);
  EXPECT_TRUE(util::is_uuid_text(fresh));
  EXPECT_EQ(*platform::read_file(f.device_file()), fresh);
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(f.device_file().parent_path())) {
    const std::string name = e.path().filename().string();
    // Only the start of the name is fixed, so the test finds the copy by its prefix and then
    // checks that the old bytes survived unchanged.
    if (name.rfind("device-id.unusable-", 0) == 0) {
      aside.push_back(name);
      EXPECT_EQ(*platform::read_file(e.path()), bad);
    }
  }
  EXPECT_EQ(aside.size(), 1u);
}

TEST(DeviceId, NoDataFolderGivesAFreshUnsavedId) {
  testing::TempDir dir;
  // An empty path stands for having no data folder.
  AppHandle app{std::make_shared<testing::TestHost>(fs::path()), std::make_shared<Runtime>(1)};
  const std::string a = *load_or_create_device_id(app);
  const std::string b = *load_or_create_device_id(app);
  EXPECT_TRUE(util::is_uuid_text(a));
  // With nowhere to save, each call makes its own id, so a caller that needs a steady one within a
  // run has to hold on to it.
  EXPECT_NE(a, b);
}

TEST(DataDir, CreatedWithMissingParentsAndErrorsNamed) {
  Fixture f;
  auto dir = app_data_dir(f.app);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, f.data / "release");
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_TRUE(app_data_dir(f.app));  // an existing folder is fine
  EXPECT_EQ(mode_of(f.data), 0700u);
  EXPECT_EQ(mode_of(*dir), 0700u);
  // Folders left open by something else are made private again; the shared
  // folder above them is not ours to change.
  ASSERT_EQ(::chmod(f.data.c_str(), 0755), 0);
  // Write access for everyone on the inner folder would let other users swap the files in it.
  ASSERT_EQ(::chmod(dir->c_str(), 0777), 0);
  ASSERT_EQ(::chmod(f.data.parent_path().c_str(), 0755), 0);
  EXPECT_TRUE(app_data_dir(f.app));
  EXPECT_EQ(mode_of(f.data), 0700u);
  EXPECT_EQ(mode_of(*dir), 0700u);
  // Tightening stops at the application's own folder: its parent keeps 0755 while the two folders
  // below go back to 0700.
  EXPECT_EQ(mode_of(f.data.parent_path()), 0755u);

  AppHandle none{std::make_shared<testing::TestHost>(fs::path()), std::make_shared<Runtime>(1)};
  auto missing = app_data_dir(none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Failed to get app data directory: ", 0), 0u) << missing.error();

  // A file where the folder should be.
  testing::TempDir other;
  write(other.path() / "blocker", "x");
  AppHandle blocked{std::make_shared<testing::TestHost>(other.path() / "blocker"),
                    std::make_shared<Runtime>(1)};
  auto bad = app_data_dir(blocked);
  ASSERT_FALSE(bad);
  // The file sits where the application folder belongs, so creating release beneath it fails with
  // the system's ENOTDIR text.
  EXPECT_EQ(bad.error(), "Failed to create app data directory: Not a directory");
}

TEST(AtomicFile, ReplacesWholeAndKeepsOldOnFailure) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "f";
  ASSERT_TRUE(platform::write_file_atomic(file, "old"));
  ASSERT_TRUE(platform::write_file_atomic(file, "new content"));
  EXPECT_EQ(*platform::read_file(file), "new content");
  EXPECT_EQ(mode_of(file), 0600u);
  // Writing into a folder that does not exist fails and leaves nothing behind.
  EXPECT_FALSE(platform::write_file_atomic(dir.path() / "missing" / "f", "x"));
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // One entry means that neither the two successful writes nor the failed one left a temporary
  // file.
  EXPECT_EQ(entries, 1u);
  bool not_found = false;
  // The flag lets a caller tell a missing file from one that exists but cannot be read; the two
  // are handled differently for the device id.
  EXPECT_FALSE(platform::read_file(dir.path() / "nope", &not_found));
  EXPECT_TRUE(not_found);
}

// The temp file beside the target holds more than its name; a target name
// up to NAME_MAX still fits.
TEST(AtomicFile, AnyValidNameLength) {
  // A temporary name made of a dot, the target, a dot, a 36-character UUID and .tmp is 42
  // characters longer than the target. A target of 213 gives exactly 255, the usual NAME_MAX, and
  // 214 gives 256, so the longer names need a shortened form.
  for (const std::size_t length : {1u, 213u, 214u, 255u}) {
    SCOPED_TRACE(length);
    testing::TempDir dir;
    const fs::path file = dir.path() / std::string(length, 'n');
    auto written = platform::write_file_atomic(file, "content");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*platform::read_file(file), "content");
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{file.filename()});
  }
}

// What a crash in the middle of a write leaves, and nothing else, goes.
TEST(AtomicFile, LeftoverTemporaryFilesAreRemovedOnlyWhereTheyAreOurs) {
  testing::TempDir dir;
  const std::string uuid = "0a9e5a40-8a75-4c44-9d4e-3f3a5c1b7d21";
  const std::string ours = ".connections.enc." + uuid + ".tmp";
  write(dir.path() / ours, "half");
  // Any target name counts, not just known ones: this one is 242 characters long in all and must
  // be removed as well.
  write(dir.path() / ("." + std::string(200, 'n') + "." + uuid + ".tmp"), "half");
  const std::vector<std::string> kept_files = {
      "connections.enc",  // the target itself
      "connections.enc." + uuid + ".tmp",  // no leading dot
      ".connections.enc.tmp",  // no uuid
      ".connections.enc." + uuid + ".tmp.bak",  // something else's name
      ".connections.enc." + std::string(36, 'x') + ".tmp",  // not a uuid
      "." + uuid + ".tmp",  // no target name
  };
  for (const auto& name : kept_files) write(dir.path() / name, "keep");
  // A matching name is not enough. The folder here and the symbolic link below carry one too, and
  // both must stay.
  fs::create_directory(dir.path() / (".folder." + uuid + ".tmp"));
  fs::create_directory(dir.path() / "sub");
  write(dir.path() / "sub" / ours, "not in this folder");
  write(dir.path() / "elsewhere", "link target");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / (".link." + uuid + ".tmp"));
  // Written a moment ago: another instance's save under way.
  const std::string busy = ".keys.enc." + uuid + ".tmp";
  write(dir.path() / busy, "being written");
  // Two minutes back is old enough to count as abandoned. Ageing the other files means the kept
  // ones survive because of their names, not because they are fresh.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // Setting the time through a symbolic link would change its target, so links are skipped.
    if (e.path().filename() != busy && !e.is_symlink()) fs::last_write_time(e.path(), old);
  }

  // The two are the connections file and the one with the long name.
  EXPECT_EQ(platform::remove_atomic_temp_files(dir.path()), 2u);
  EXPECT_TRUE(fs::exists(dir.path() / busy));
  EXPECT_FALSE(fs::exists(dir.path() / ours));
  for (const auto& name : kept_files) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir.path() / (".folder." + uuid + ".tmp")));
  EXPECT_TRUE(fs::exists(dir.path() / "sub" / ours));
  EXPECT_TRUE(fs::is_symlink(dir.path() / (".link." + uuid + ".tmp")));
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere"));
  // A folder that does not exist is no error and simply counts as nothing removed.
  EXPECT_EQ(platform::remove_atomic_temp_files(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace tarnvik::command
