// The five data files on disk: format, modes, legacy re-save, and that a
// fault never turns into an empty list or a damaged file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "command/save_tracker.hpp"
#include "model/encrypted_data.hpp"
#include "storage/oracle.hpp"
#include "storage/record_files.hpp"
#include "storage/storage_fixture.hpp"

namespace tarnvik::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::run_oracle;
using testing::StorageFixture;
using testing::write_all;

// Everything but the id is fixed, so two connections with the same id compare equal and a test can
// check whole loaded lists with ==.
model::Connection connection(std::string id) {
  model::Connection c;
  c.id = std::move(id);
  c.name = "box";
  c.host = "10.0.0.1";
  c.port = 22;
  c.username = "root";
  c.password = "hunter2";
  c.created_at = "2026-01-01T00:00:00.000Z";
  c.updated_at = "2026-01-02T00:00:00.000Z";
  return c;
}

// Fixed apart from the id, like connection(), for the same whole-value comparisons.
model::PortForwardRule rule(std::string id) {
  model::PortForwardRule r;
  r.id = std::move(id);
  r.name = "web";
  r.rule_type = "local";
  r.connection_id = "c1";
  r.local_port = 8080;
  r.created_at = "a";
  r.updated_at = "b";
  return r;
}

// Makes every file write of this process fail with EFBIG while alive: the
// tests run as root, so permissions cannot make a write fail.
class WritesFail {
 public:
  // SIGXFSZ has to be ignored first: by default it ends the process at the limit, and only when it
  // is ignored does write return EFBIG. It stays ignored after the guard is gone.
  WritesFail() {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Only the soft limit is lowered, so the destructor may raise it again without privileges. No
    // byte past the eighth can be written, and since every envelope is longer than that, none can
    // be completed.
    rlimit tiny = old_;
    tiny.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  // A copy would restore the limit when it died, while the first guard still counts on it.
  WritesFail(const WritesFail&) = delete;
  WritesFail& operator=(const WritesFail&) = delete;
  // The limit covers the whole process and is inherited by children, so guarded blocks hold just
  // the calls under test; oracle runs and write_all stay outside.
  ~WritesFail() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

// Lists every name, not just .enc files, so that a leftover temp file shows up. Throws if the
// folder does not exist.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RecordFiles, NothingSavedLoadsEmptyAndCreatesNoFile) {
  StorageFixture f;
  EXPECT_TRUE(load_connections(f.manager)->empty());
  EXPECT_TRUE(load_keychain(f.manager)->empty());
  EXPECT_TRUE(load_port_forwards(f.manager)->empty());
  EXPECT_TRUE(load_ai_models(f.manager)->empty());
  EXPECT_TRUE(load_tokens(f.manager)->is_null());
  EXPECT_TRUE(clear_tokens(f.manager));
  EXPECT_TRUE(clear_tokens(f.manager));
  // Because names_in throws on a missing folder, this also shows that the folder exists by now,
  // empty.
  EXPECT_TRUE(names_in(f.data_dir()).empty());
  EXPECT_EQ(testing::mode_of(f.data_dir()), 0700u);
}

TEST(RecordFiles, SavedFileIsAPrettyEnvelopeTheOracleOpens) {
  StorageFixture f;
  ASSERT_TRUE(save_connections(f.manager, {connection("c1"), connection("c2")}));
  const fs::path file = f.file("connections.enc");
  const std::string text = read_all(file);
  EXPECT_EQ(testing::mode_of(file), 0600u);
  EXPECT_EQ(testing::mode_of(f.data_dir()), 0700u);
  // getline below drops a final newline without a trace, so the missing newline has to be checked
  // on the raw text.
  EXPECT_EQ(text.back(), '}');
  // Six lines: brace, the four keys in order, brace.
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1].rfind("  \"data\": \"", 0), 0u);
  EXPECT_EQ(lines[2].rfind("  \"nonce\": \"", 0), 0u);
  EXPECT_EQ(lines[3].rfind("  \"salt\": \"", 0), 0u);
  EXPECT_EQ(lines[4], "  \"kdf\": \"argon2id\"");
  EXPECT_EQ(lines[5], "}");

  auto env = model::encrypted_data_from_json(text);
  ASSERT_TRUE(env);
  // Compared byte for byte with what the oracle decrypts, so the stored list must be compact, in
  // the key order of connection_to_json, with only a comma between entries.
  const std::string expected_plaintext = "[" + model::connection_to_json(connection("c1")) + "," +
                                         model::connection_to_json(connection("c2")) + "]";
  {
    auto r = run_oracle({"decrypt", f.user_id, file.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected_plaintext);
  }
  auto back = load_connections(f.manager);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<model::Connection>{connection("c1"), connection("c2")}));

  // Saving the same list again gives a new salt, nonce and ciphertext.
  ASSERT_TRUE(save_connections(f.manager, {connection("c1"), connection("c2")}));
  // Read after the second save; env still holds the envelope of the first, so the two can be
  // compared field by field.
  auto env2 = model::encrypted_data_from_json(read_all(file));
  ASSERT_TRUE(env2);
  EXPECT_NE(env2->data, env->data);
  EXPECT_NE(env2->nonce, env->nonce);
  EXPECT_NE(env2->salt, env->salt);
  // No temp file is left behind.
  EXPECT_EQ(names_in(f.data_dir()), std::vector<std::string>{"connections.enc"});
}

TEST(RecordFiles, LegacyFilesAreRewrittenAsArgon2idOnFirstLoad) {
  StorageFixture f;
  tarnvik::testing::TempDir tmp;
  // Holds the same rule that the loads below must give back.
  const std::string plaintext = "[" + model::port_forward_rule_to_json(rule("r1")) + "]";
  write_all(tmp.path() / "pt", plaintext);
  // One written under the device id, one under the backup password (the
  // second legacy key).
  for (const std::string& id : {f.user_id, std::string(testing::kBackupPassword)}) {
    auto made = run_oracle({"encrypt-legacy", id, "0102030405060708090a0b0c", (tmp.path() / "pt").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    fs::create_directories(f.data_dir());
    write_all(f.file("port-forwards.enc"), made.out);

    auto first = load_port_forwards(f.manager);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, std::vector<model::PortForwardRule>{rule("r1")});
    auto env = model::encrypted_data_from_json(read_all(f.file("port-forwards.enc")));
    ASSERT_TRUE(env);
    // The first load returned the right list and also replaced the file, so the load that follows
    // takes the Argon2id path and must give the same result.
    EXPECT_EQ(env->kdf, "argon2id");
    EXPECT_TRUE(env->salt);
    auto second = load_port_forwards(f.manager);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
  }

  // Tokens take the same road.
  write_all(tmp.path() / "pt", R"({"accessToken":"a"})");
  auto made =
      run_oracle({"encrypt-legacy", f.user_id, "0102030405060708090a0b0c", (tmp.path() / "pt").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  write_all(f.file("tokens.enc"), made.out);
  auto tokens = load_tokens(f.manager);
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ((*tokens)["accessToken"], "a");
  EXPECT_EQ(model::encrypted_data_from_json(read_all(f.file("tokens.enc")))->kdf, "argon2id");
}

// A load re-saves a legacy file after its Argon2id derivation; a save that
// lands in between must not be overwritten by that re-save.
TEST(RecordFiles, ALegacyResaveNeverOverwritesANewerSave) {
  StorageFixture f;
  tarnvik::testing::TempDir tmp;
  write_all(tmp.path() / "pt", "[" + model::connection_to_json(connection("old")) + "]");
  auto made =
      run_oracle({"encrypt-legacy", f.user_id, "0102030405060708090a0b0c", (tmp.path() / "pt").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::create_directories(f.data_dir());

  // Which thread gets ahead is up to the scheduler, so the race is run several times, each
  // starting from the legacy file again.
  for (int round = 0; round < 8; ++round) {
    write_all(f.file("connections.enc"), made.out);
    // Starts as an error, so a loader that never stored its result would fail the check below. It
    // is read only after join, when the other thread no longer touches it.
    Result<std::vector<model::Connection>> loaded = fail("not run");
    std::thread loader([&] { loaded = load_connections(f.manager); });
    // Runs while the loader may be anywhere between reading the legacy file and saving it again.
    ASSERT_TRUE(save_connections(f.manager, {connection("new")}));
    loader.join();
    ASSERT_TRUE(loaded) << loaded.error();  // the old list or the new one
    auto now = load_connections(f.manager);
    ASSERT_TRUE(now) << now.error();
    // Whatever the loader saw, the file must hold the new list once both have ended; an old one
    // here would mean that the re-save won.
    ASSERT_EQ(*now, std::vector<model::Connection>{connection("new")}) << "round " << round;
  }
}

// Many saves and loads of one file at once: every load sees one whole list.
TEST(RecordFiles, ConcurrentSavesAndLoadsSeeWholeLists) {
  StorageFixture f;
  ASSERT_TRUE(save_connections(f.manager, {connection("a")}));
  std::vector<std::thread> threads;
  // Failures are counted by all threads at once, hence the atomic, and judged once after the
  // joins.
  std::atomic<int> bad{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        // Threads 0, 2 and 4 save, threads 1, 3 and 5 load, three times each.
        if (t % 2 == 0) {
          if (!save_connections(f.manager, {connection("a"), connection("b" + std::to_string(t))})) ++bad;
        } else {
          auto l = load_connections(f.manager);
          // Every list saved in this test begins with connection a, whichever save wrote it. An
          // error, an empty list or another first entry means the load did not see a whole one.
          if (!l || l->empty() || (*l)[0] != connection("a")) ++bad;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  // Saves that overlapped must not leave temp files behind either.
  EXPECT_EQ(names_in(f.data_dir()), std::vector<std::string>{"connections.enc"});
}

// A save derives its key (tens of milliseconds) before it writes; one begun
// later, or a clear, must not be undone by it.
TEST(RecordFiles, SavesOfOneFileTakeEffectInTheOrderTheyBegan) {
  StorageFixture f;
  // Times one save on this machine, so that the pause below scales with its speed: a save of 40 ms
  // gives a pause of 10 ms.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(save_connections(f.manager, {connection("warm-up")}));
  const auto one_save = std::chrono::steady_clock::now() - started;
  // The second step starts a quarter into the first one's key derivation.
  const auto later = one_save / 4;
  for (int round = 0; round < 3; ++round) {
    std::thread first([&] { EXPECT_TRUE(save_tokens(f.manager, nlohmann::json{{"accessToken", "old"}})); });
    // Long enough for the first save to have begun, short enough that it should still be at work
    // when the next step starts.
    std::this_thread::sleep_for(later);
    // A clear has no key to derive, so without ordering it could finish first and the older save
    // would then bring the file back.
    EXPECT_TRUE(clear_tokens(f.manager));
    first.join();
    EXPECT_FALSE(fs::exists(f.file("tokens.enc"))) << "round " << round;

    std::thread older([&] { EXPECT_TRUE(save_connections(f.manager, {connection("old")})); });
    std::this_thread::sleep_for(later);
    // Here the later step is a save too; the older one must not land after it and put its own list
    // back.
    EXPECT_TRUE(save_connections(f.manager, {connection("new")}));
    older.join();
    auto now = load_connections(f.manager);
    ASSERT_TRUE(now) << now.error();
    EXPECT_EQ(*now, std::vector<model::Connection>{connection("new")}) << "round " << round;
  }
}

// The process's end waits for saves under way: each save is held from its
// key derivation to its rename, so a wait that ends means the file is there.
TEST(RecordFiles, ASaveIsHeldUnderWayUntilItsFileIsWritten) {
  StorageFixture f;
  // Fetched through the manager's own app object, so it is the tracker that the saves below report
  // to.
  auto tracker = command::save_tracker(f.manager.app());
  // One entry for each way of saving: a list file, the tokens and the secrets. The name is the
  // file that must exist once that save is over.
  const std::vector<std::pair<std::string, std::function<Status()>>> saves = {
      {"connections.enc", [&] { return save_connections(f.manager, {connection("held")}); }},
      {"tokens.enc",
       [&] {
         return save_tokens(f.manager, nlohmann::json{{"accessToken", "a"}});
       }},
      {"secrets.enc",
       [&] {
         return save_secrets(f.manager, nlohmann::json{{"customSync:apiSecret", "s"}});
       }},
  };
  for (const auto& [name, save] : saves) {
    SCOPED_TRACE(name);
    // Atomic because the saver sets it while this thread polls it. It is set after save() has
    // returned, so the loop covers the whole save.
    std::atomic<bool> done{false};
    bool seen_under_way = false;
    std::thread saver([&] {
      EXPECT_TRUE(save());
      done = true;
    });
    while (!done) {
      // With a timeout of zero this only asks: false means that a save is under way at this
      // moment. The loop does not sleep, so that it does not miss the span.
      if (!tracker->wait_until_idle(std::chrono::milliseconds(0))) seen_under_way = true;
    }
    saver.join();
    EXPECT_TRUE(seen_under_way);
    // After the join the tracker must be idle again; a save that was never released would make the
    // process's end wait for it.
    EXPECT_TRUE(tracker->wait_until_idle(std::chrono::milliseconds(0)));
    EXPECT_TRUE(fs::exists(f.file(name)));
  }
}

TEST(RecordFiles, AFailedLegacyResaveFailsTheLoadAndKeepsTheFile) {
  StorageFixture f;
  tarnvik::testing::TempDir tmp;
  // An empty list on purpose: the load must report the failed write even where the data itself
  // would be [].
  write_all(tmp.path() / "pt", "[]");
  auto made =
      run_oracle({"encrypt-legacy", f.user_id, "0102030405060708090a0b0c", (tmp.path() / "pt").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::create_directories(f.data_dir());
  write_all(f.file("keychain.enc"), made.out);
  {
    // Set up after the oracle run and write_all, which have to write files themselves.
    WritesFail guard;
    auto out = load_keychain(f.manager);
    // The legacy file could be read and decrypted, yet the load fails as a whole because its
    // re-save failed.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Failed to write keychain file: File too large");
  }
  // Outside the guarded block. The legacy bytes are unchanged and no partial temp file remains, so
  // a later load can try again.
  EXPECT_EQ(read_all(f.file("keychain.enc")), made.out);
  EXPECT_EQ(names_in(f.data_dir()), std::vector<std::string>{"keychain.enc"});
}

TEST(RecordFiles, AFailedSaveKeepsTheOldFileByteForByte) {
  StorageFixture f;
  ASSERT_TRUE(save_port_forwards(f.manager, {rule("old")}));
  // The exact bytes, because a new save of the same rule would encrypt differently and could not
  // pass for the old file.
  const std::string before = read_all(f.file("port-forwards.enc"));
  {
    WritesFail guard;
    auto s = save_port_forwards(f.manager, {rule("new")});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed to write port forwards file: File too large");
    // Here there is no earlier file to keep; the folder listing below shows that the failed save
    // did not create one.
    auto t = save_tokens(f.manager, nlohmann::json{{"accessToken", "x"}});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Failed to write tokens file: File too large");
  }
  EXPECT_EQ(read_all(f.file("port-forwards.enc")), before);
  EXPECT_EQ(names_in(f.data_dir()), std::vector<std::string>{"port-forwards.enc"});
  EXPECT_EQ(*load_port_forwards(f.manager), std::vector<model::PortForwardRule>{rule("old")});
}

TEST(RecordFiles, UnreadableFilesAreErrorsNeverEmptyLists) {
  StorageFixture f;
  fs::create_directories(f.data_dir());
  // Not a regular file, a symlink loop, not UTF-8, empty, not an envelope.
  fs::create_directory(f.file("connections.enc"));
  // The link's target is its own name in the same folder, so following it never ends and the open
  // fails.
  fs::create_symlink("keychain.enc", f.file("keychain.enc"));
  // The byte 0xff occurs nowhere in valid UTF-8, so the file must be refused as text before it is
  // parsed as JSON.
  write_all(f.file("port-forwards.enc"), "{\"data\":\"\xff\"}");
  write_all(f.file("ai-models.enc"), "");
  write_all(f.file("tokens.enc"), "{\"data\":\"AAAA\"}");

  EXPECT_EQ(load_connections(f.manager).error(), "Failed to read connections file: Is a directory");
  // Only the beginning is fixed; the rest is the system's own wording for the error.
  EXPECT_EQ(load_keychain(f.manager).error().rfind("Failed to read keychain file: ", 0), 0u);
  EXPECT_EQ(load_port_forwards(f.manager).error(),
            "Failed to read port forwards file: stream did not contain valid UTF-8");
  EXPECT_EQ(load_ai_models(f.manager).error(),
            "Failed to parse encrypted data: EOF while parsing a value at line 1 column 0");
  // The text is 15 characters long and column 15 is its closing brace, the point where the object
  // ends without a nonce.
  EXPECT_EQ(load_tokens(f.manager).error(),
            "Failed to parse encrypted tokens: missing field `nonce` at line 1 column 15");
  // The token file has its own parse message, so the empty file is tried on it as well as on a
  // list file.
  write_all(f.file("tokens.enc"), "");
  EXPECT_EQ(load_tokens(f.manager).error(),
            "Failed to parse encrypted tokens: EOF while parsing a value at line 1 column 0");
}

TEST(RecordFiles, AnotherInstallationsFileDoesNotOpen) {
  StorageFixture a("device-a");
  // Even an empty list is stored encrypted, so opening it under the wrong device id must give an
  // error and not pass for "no models".
  ASSERT_TRUE(save_ai_models(a.manager, {}));
  StorageFixture b("device-b");
  fs::create_directories(b.data_dir());
  fs::copy_file(a.file("ai-models.enc"), b.file("ai-models.enc"));
  auto out = load_ai_models(b.manager);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Decryption failed: aead authentication failed");
}

TEST(RecordFiles, TokensAreAnyValueAndClearRemovesTheFile) {
  StorageFixture f;
  // The expiry value is too large for 32 bits, so the round trip also shows that such integers
  // survive. nlohmann::json compares objects regardless of key order.
  const nlohmann::json tokens = {{"refreshToken", "r"}, {"expiresAt", 1767225600000}, {"accessToken", "a"}};
  ASSERT_TRUE(save_tokens(f.manager, tokens));
  EXPECT_EQ(*load_tokens(f.manager), tokens);
  // Saved null and a missing file load alike, so only the check for the file tells a save of null
  // from a clear.
  ASSERT_TRUE(save_tokens(f.manager, nullptr));
  EXPECT_TRUE(fs::exists(f.file("tokens.enc")));
  EXPECT_TRUE(load_tokens(f.manager)->is_null());
  ASSERT_TRUE(clear_tokens(f.manager));
  EXPECT_FALSE(fs::exists(f.file("tokens.enc")));
  ASSERT_TRUE(clear_tokens(f.manager));
}

TEST(RecordFiles, SecretsFileIsEncryptedUnderTheDeviceIdAndPrivate) {
  StorageFixture f;
  // Without a file, secrets load as an empty object, where tokens give null, and the load creates
  // nothing.
  EXPECT_EQ(*load_secrets(f.manager), nlohmann::json::object());
  EXPECT_FALSE(fs::exists(f.file("secrets.enc")));
  const std::string secret = "s3cret-api-key-that-must-not-show";
  ASSERT_TRUE(save_secrets(f.manager, nlohmann::json{{"customSync:apiSecret", secret}}));
  const std::string text = read_all(f.file("secrets.enc"));
  EXPECT_EQ(text.find(secret), std::string::npos);
  EXPECT_EQ(testing::mode_of(f.file("secrets.enc")), 0600u);
  EXPECT_EQ(model::encrypted_data_from_json(text)->kdf, "argon2id");
  EXPECT_EQ((*load_secrets(f.manager))["customSync:apiSecret"], secret);
  // Another device id cannot open it.
  StorageFixture other("fedcba9876543210fedcba9876543210");
  fs::create_directories(other.data_dir());
  // Planted unchanged, so the device id is the only thing that differs from the load that
  // succeeded above.
  write_all(other.file("secrets.enc"), text);
  EXPECT_FALSE(load_secrets(other.manager));
}

}  // namespace
}  // namespace tarnvik::storage
