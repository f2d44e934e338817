// The storage and backup commands through the headless harness: real
// processes, real data folders, the independent oracle, and kill -9.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "command/data_dir.hpp"
#include "storage/oracle.hpp"
#include "storage/storage_commands.hpp"
#include "storage/storage_fixture.hpp"
#include "support/run_process.hpp"
#include "tarnvik/build_settings.hpp"

namespace tarnvik::storage {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_all;
using testing::run_oracle;
using testing::write_all;

// The tests paste these strings both into call arguments and into oracle plaintexts, so they have
// to stay valid, single-line JSON. kConn1 carries a password, which a load must give back.
const std::string kConn1 =
    R"({"id":"c1","name":"one","host":"h1","port":22,"username":"u","password":"p1","created_at":"t","updated_at":"t"})";
// Has no password, and its port 2222 differs from kConn1's 22, so a test can tell the second entry
// of a loaded list from the first.
const std::string kConn2 =
    R"({"id":"c2","name":"two","host":"h2","port":2222,"username":"v","created_at":"t","updated_at":"t"})";
// A keychain entry with just these four fields is accepted by a save; the restore test shows that
// one without an id is not.
const std::string kKey1 = R"({"id":"k1","name":"key","key_type":"private","created_at":"t"})";

// One installation: its own XDG_DATA_HOME and machine id.
class Installation {
 public:
  // The same machine id reaches the program through a file and this test through a direct call, so
  // both arrive at the same device id. Tests that hand device_id() to the oracle depend on that.
  explicit Installation(const std::string& machine_id) {
    write_all(dir_.path() / "machine-id", machine_id + "\n");
    // The result is dereferenced unchecked, so machine_id must be a value this function accepts.
    device_id_ = *command::device_id_from_machine_id(machine_id);
    opts_.env = tarnvik::testing::base_env(dir_.path() / "xdg");
    opts_.env["GOOGLE_CLIENT_ID_DESKTOP"] = "test-client-id";
    opts_.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = "test-client-secret";
    opts_.cwd = dir_.path();
    // Every process of this installation gets the file's path, so none of them reads the machine
    // id of the computer the tests run on.
    opts_.args = {"--machine-id-file", (dir_.path() / "machine-id").string()};
  }

  // Runs the calls (one JSON object per line) and gives one answer per call.
  std::vector<nlohmann::json> run(const std::vector<std::string>& calls) {
    // opts_ is kept between runs; without the clear, the calls of the previous run would be sent
    // again.
    opts_.stdin_text.clear();
    for (const auto& c : calls) opts_.stdin_text += c + "\n";
    auto r = tarnvik::testing::run_process(TARNVIK_INVOKE_PATH, opts_);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return nothing and cannot stand in a
    // function that has a result.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<nlohmann::json> out;
    std::istringstream in(r.out);
    // Each output line must be JSON on its own: parse throws on anything else, which fails the
    // test.
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(out.size(), calls.size()) << r.out;
    out.resize(calls.size(), nlohmann::json::object());  // missing answers fail the checks, safely
    return out;
  }
  // Starts a whole process for a single call, so two one() calls share nothing but what is on
  // disk. at(0) holds even when no answer came, because run() pads its result to the number of
  // calls.
  nlohmann::json one(const std::string& call) { return run({call}).at(0); }

  // args is pasted in as raw JSON, not as a quoted string, and must contain no newline because
  // run() sends one call per line. call("x") gives {"cmd":"x","args":{}}.
  static std::string call(const std::string& cmd, const std::string& args = "{}") {
    return R"({"cmd":")" + cmd + R"(","args":)" + args + "}";
  }

  // Only computes the path below the XDG_DATA_HOME set in the constructor. A test that plants a
  // file before any process has run must create the folder first.
  fs::path data_dir() const { return dir_.path() / "xdg" / "com.qorv.tarnvik" / "release"; }
  fs::path file(const std::string& name) const { return data_dir() / name; }
  const std::string& device_id() const { return device_id_; }
  const tarnvik::testing::ProcessOptions& options() const { return opts_; }
  fs::path temp() const { return dir_.path(); }

 private:
  tarnvik::testing::TempDir dir_;
  std::string device_id_;
  tarnvik::testing::ProcessOptions opts_;
};

// A missing folder counts as no files, so a fresh installation can be checked too. The names are
// sorted because directory_iterator gives them in no fixed order, and callers compare whole lists.
std::vector<std::string> enc_files(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".enc") out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The file's keys in the order they stand (python keeps document order).
std::string keys_in_order(const fs::path& file) {
  // Parsing with nlohmann::json here would not do: its default object sorts the keys by name and
  // the order in the file would be lost. If python fails, the output is empty and the caller's
  // comparison fails.
  tarnvik::testing::ProcessOptions o;
  o.args = {"-c", "import json,sys;print(','.join(json.load(open(sys.argv[1]))), end='')", file.string()};
  o.env = tarnvik::testing::base_env(file.parent_path());
  return tarnvik::testing::run_process("/usr/bin/python3", o).out;
}

// Key derivation blocks for tens of milliseconds: none of these may run on
// the event loop.
TEST(StorageCommands, AllThirteenRunAsTasks) {
  command::CommandTable table;
  register_storage_commands(table);
  // The count catches a command that was registered but not listed below; the loop catches one
  // that was renamed or dropped.
  EXPECT_EQ(table.size(), 13u);
  for (const char* name :
       {"storage_save_connections", "storage_load_connections", "storage_save_keychain",
        "storage_load_keychain", "storage_save_port_forwards", "storage_load_port_forwards",
        "storage_save_tokens", "storage_load_tokens", "storage_clear_tokens", "storage_backup_data",
        "storage_backup_data_with_frontend_data", "storage_decrypt_backup", "storage_restore_data"}) {
    // ASSERT ends the test on an unknown name, before the entry is dereferenced on the next line.
    const auto* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->runs, command::Runs::Task) << name;
  }
}

TEST(StorageCommands, FreshFolderLoadsEmptyThenSavesA0600File) {
  Installation inst("machine-one");
  // All six calls share one process. The second clear shows that clearing tokens that are not
  // there is a success, not an error.
  auto out =
      inst.run({Installation::call("storage_load_connections"), Installation::call("storage_load_keychain"),
                Installation::call("storage_load_port_forwards"), Installation::call("storage_load_tokens"),
                Installation::call("storage_clear_tokens"), Installation::call("storage_clear_tokens")});
  EXPECT_EQ(out[0], nlohmann::json::parse(R"({"ok":[]})"));
  EXPECT_EQ(out[1], nlohmann::json::parse(R"({"ok":[]})"));
  EXPECT_EQ(out[2], nlohmann::json::parse(R"({"ok":[]})"));
  // Absent tokens load as null where the lists load as [], since the token file holds a single
  // JSON value.
  EXPECT_EQ(out[3], nlohmann::json::parse(R"({"ok":null})"));
  EXPECT_EQ(out[4], nlohmann::json::parse(R"({"ok":null})"));
  EXPECT_EQ(out[5], nlohmann::json::parse(R"({"ok":null})"));
  EXPECT_TRUE(enc_files(inst.data_dir()).empty());

  // Saving null tokens is a real save: the load gives null just as before, but tokens.enc now
  // exists, as the folder listing further down confirms.
  out = inst.run({Installation::call("storage_save_connections", R"({"connections":[)" + kConn1 + "]}"),
                  Installation::call("storage_load_connections"),
                  Installation::call("storage_save_tokens", R"({"tokens":null})"),
                  Installation::call("storage_load_tokens")});
  EXPECT_EQ(out[0], nlohmann::json::parse(R"({"ok":null})"));
  // Every key in declaration order, absent values as null.
  ASSERT_TRUE(out[1].contains("ok")) << out[1];
  EXPECT_EQ(out[1]["ok"][0]["password"], "p1");
  EXPECT_TRUE(out[1]["ok"][0]["private_key"].is_null());
  EXPECT_EQ(out[3], nlohmann::json::parse(R"({"ok":null})"));

  const fs::path file = inst.file("connections.enc");
  EXPECT_EQ(keys_in_order(file), "data,nonce,salt,kdf");
  const std::string text = read_all(file);
  // The last byte is the closing brace, so the file ends without a newline.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(inst.data_dir()), 0700u);
  EXPECT_EQ(enc_files(inst.data_dir()), (std::vector<std::string>{"connections.enc", "tokens.enc"}));

  // The oracle opens the file with the device id.
  auto plain = run_oracle({"decrypt", inst.device_id(), file.string()});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(nlohmann::json::parse(plain.out)[0]["id"], "c1");
  // No value in kConn1 contains a space, so a space in the plaintext could only come from
  // formatting: the encrypted JSON must be compact even though the envelope around it is pretty.
  EXPECT_EQ(plain.out.find(' '), std::string::npos);
}

TEST(StorageCommands, ABadArgumentIsRejectedBeforeAnyFileIsTouched) {
  Installation inst("machine-two");
  ASSERT_EQ(inst.one(Installation::call("storage_save_connections", R"({"connections":[)" + kConn1 + "]}")),
            nlohmann::json::parse(R"({"ok":null})"));
  ASSERT_EQ(inst.one(Installation::call("storage_save_port_forwards", R"({"rules":[]})")),
            nlohmann::json::parse(R"({"ok":null})"));
  // Taken before the bad calls, so that a rewrite shows in the time as well as in the text.
  const auto conn_before = fs::last_write_time(inst.file("connections.enc"));
  const std::string conn_text = read_all(inst.file("connections.enc"));
  const std::string rules_text = read_all(inst.file("port-forwards.enc"));
  // Gives the file clock time to move on; a rewrite within the same tick would keep the old time
  // stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // Covers an entry with missing fields, an object or a string in place of a list, and arguments
  // left out altogether. They share one process, so a rejected call must not keep the later ones
  // from being answered.
  auto out = inst.run({
      Installation::call("storage_save_connections", R"({"connections":[{"id":"c1"}]})"),
      Installation::call("storage_save_connections", R"({"connections":{"id":"c1"}})"),
      Installation::call("storage_save_connections"),
      Installation::call("storage_save_keychain"),
      Installation::call("storage_save_port_forwards", R"({"rules":"all"})"),
      Installation::call("storage_save_tokens"),
  });
  for (const auto& answer : out) ASSERT_TRUE(answer.contains("err")) << answer;
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The parser's own detail after the colon is left open. The other tests use the same form.
  EXPECT_EQ(out[0]["err"].get<std::string>().rfind(
                "invalid args `connections` for command `storage_save_connections`: ", 0),
            0u)
      << out[0];
  EXPECT_EQ(out[3]["err"],
            "invalid args `keychain` for command `storage_save_keychain`: command "
            "storage_save_keychain missing required key keychain");
  EXPECT_EQ(out[4]["err"].get<std::string>().rfind(
                "invalid args `rules` for command `storage_save_port_forwards`: ", 0),
            0u);
  EXPECT_EQ(fs::last_write_time(inst.file("connections.enc")), conn_before);
  // Saving even an identical list would change this text, because each save draws a new salt and
  // nonce.
  EXPECT_EQ(read_all(inst.file("connections.enc")), conn_text);
  EXPECT_EQ(read_all(inst.file("port-forwards.enc")), rules_text);
  // keychain.enc and tokens.enc must not appear, although saves for both were tried.
  EXPECT_EQ(enc_files(inst.data_dir()), (std::vector<std::string>{"connections.enc", "port-forwards.enc"}));
}

TEST(StorageCommands, OracleFilesLoadAndLegacyFilesAreRewritten) {
  Installation inst("machine-three");
  // No process has run for this installation yet, so the folder has to be made here before files
  // are planted in it.
  fs::create_directories(inst.data_dir());
  write_all(inst.temp() / "pt", "[" + kConn1 + "," + kConn2 + "]");
  auto argon = run_oracle({"encrypt", inst.device_id(), "b1b2b3b4b5b6b7b8b9babbbcbdbebfc0",
                           "0102030405060708090a0b0c", (inst.temp() / "pt").string()});
  ASSERT_EQ(argon.exit_code, 0) << argon.err;
  write_all(inst.file("connections.enc"), argon.out);
  // The scratch file can be reused because the first oracle run has already ended.
  write_all(inst.temp() / "pt", "[" + kKey1 + "]");
  auto legacy = run_oracle(
      {"encrypt-legacy", inst.device_id(), "0102030405060708090a0b0c", (inst.temp() / "pt").string()});
  ASSERT_EQ(legacy.exit_code, 0) << legacy.err;
  write_all(inst.file("keychain.enc"), legacy.out);

  // The load of keychain.enc is also what rewrites it; the checks below look at the file after
  // this process has ended.
  auto out =
      inst.run({Installation::call("storage_load_connections"), Installation::call("storage_load_keychain")});
  ASSERT_TRUE(out[0].contains("ok")) << out[0];
  EXPECT_EQ(out[0]["ok"].size(), 2u);
  EXPECT_EQ(out[0]["ok"][1]["port"], 2222);
  ASSERT_TRUE(out[1].contains("ok")) << out[1];
  EXPECT_EQ(out[1]["ok"][0]["id"], "k1");
  // The legacy file is now an Argon2id record, pretty and without a newline.
  EXPECT_EQ(keys_in_order(inst.file("keychain.enc")), "data,nonce,salt,kdf");
  // Opening the rewritten file with the oracle's ordinary decrypt shows that the new record is
  // readable outside the program and still holds k1.
  auto again = run_oracle({"decrypt", inst.device_id(), inst.file("keychain.enc").string()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(nlohmann::json::parse(again.out)[0]["id"], "k1");
  // A file of another installation does not open here.
  Installation other("machine-other");
  fs::create_directories(other.data_dir());
  // The copy is byte for byte the file that loaded above, so the machine id is the only difference
  // and the failure must come from decryption, not from parsing.
  fs::copy_file(inst.file("connections.enc"), other.file("connections.enc"));
  auto foreign = other.one(Installation::call("storage_load_connections"));
  EXPECT_EQ(foreign["err"].get<std::string>().rfind("Decryption failed: ", 0), 0u) << foreign;
}

TEST(StorageCommands, BackupFromFolderARestoresIntoFolderB) {
  Installation a("machine-a");
  // The backup in the third call is taken after both saves in the same process, so it contains
  // their data. The fourth call sends a history entry with only an id and a command, which must be
  // refused under the argument's name.
  auto made = a.run({
      Installation::call("storage_save_connections", R"({"connections":[)" + kConn1 + "," + kConn2 + "]}"),
      Installation::call("storage_save_keychain", R"({"keychain":[)" + kKey1 + "]}"),
      Installation::call("storage_backup_data_with_frontend_data",
                         R"({"commandHistory":[],"notes":[],"snippets":[],"settings":{"themeName":"dark"}})"),
      Installation::call(
          "storage_backup_data_with_frontend_data",
          R"({"commandHistory":[{"connection_id":"c1","history":[{"id":"h","command":"ls"}]}],"notes":[],"snippets":[]})"),
  });
  ASSERT_TRUE(made[2].contains("ok")) << made[2];
  EXPECT_EQ(made[3]["err"].get<std::string>().rfind(
                "invalid args `commandHistory` for command `storage_backup_data_with_frontend_data`: ", 0),
            0u)
      << made[3];
  const std::string backup = made[2]["ok"];

  Installation b("machine-b");
  // Built as a JSON object and dumped, not pasted like the other arguments: the backup text is
  // itself JSON, and its quotes have to be escaped inside the string.
  const nlohmann::json args = {{"backupData", backup}};
  // B has another machine id, so this succeeds only if a backup's key does not depend on the
  // device that made it.
  auto out = b.run({Installation::call("storage_decrypt_backup", args.dump())});
  ASSERT_TRUE(out[0].contains("ok")) << out[0];
  EXPECT_EQ(out[0]["ok"]["version"], "1.4.0");
  EXPECT_EQ(out[0]["ok"]["settings"], nlohmann::json::parse(R"({"themeName":"dark"})"));
  EXPECT_TRUE(enc_files(b.data_dir()).empty());  // decrypting writes nothing

  out = b.run({Installation::call("storage_restore_data", args.dump()),
               Installation::call("storage_load_connections"), Installation::call("storage_load_keychain"),
               Installation::call("storage_load_port_forwards")});
  ASSERT_TRUE(out[0].contains("ok")) << out[0];
  EXPECT_EQ(out[1]["ok"].size(), 2u);
  EXPECT_EQ(out[2]["ok"][0]["id"], "k1");
  EXPECT_EQ(out[3]["ok"], nlohmann::json::array());
  // A restore writes ai-models.enc and port-forwards.enc as well, although A never saved either.
  // It writes no tokens.enc.
  EXPECT_EQ(enc_files(b.data_dir()), (std::vector<std::string>{"ai-models.enc", "connections.enc",
                                                               "keychain.enc", "port-forwards.enc"}));
}

TEST(StorageCommands, RestoreWithABadKeychainEntryFailsAfterWritingConnections) {
  Installation inst("machine-r");
  // The connection is valid and the keychain entry lacks its id, so the restore gets past the
  // first list and stops at the second.
  write_all(inst.temp() / "pt", R"({"connections":[)" + kConn1 + R"(],"keychain":[{"name":"no id"}]})");
  // Backups are encrypted under the build's backup password, where the data files use the device
  // id.
  auto text = run_oracle({"encrypt", build_settings::kBackupPassword, "c1233456cdf5ecbd6c886a8912d90fe0",
                          "0102030405060708090a0b0c", (inst.temp() / "pt").string(), "--compact"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  const nlohmann::json args = {{"backupData", text.out}};
  auto out = inst.run({Installation::call("storage_restore_data", args.dump()),
                       Installation::call("storage_load_connections")});
  EXPECT_EQ(out[0], nlohmann::json({{"err", "Failed to parse keychain from backup: missing field `id`"}}));
  EXPECT_EQ(out[1]["ok"][0]["id"], "c1");
  // Connections are written before the keychain is parsed, and the failure does not take them
  // back: connections.enc stays and no later file is created.
  EXPECT_EQ(enc_files(inst.data_dir()), std::vector<std::string>{"connections.enc"});

  // These fail at different stages. "not json" is a string, so it passes the argument check and
  // fails in the backup parser; 5 is not a string and is refused as an argument.
  out = inst.run({Installation::call("storage_decrypt_backup", R"({"backupData":"not json"})"),
                  Installation::call("storage_decrypt_backup", R"({"backupData":5})")});
  EXPECT_EQ(out[0]["err"].get<std::string>().rfind("Failed to parse backup data: ", 0), 0u);
  EXPECT_EQ(out[1]["err"].get<std::string>().rfind(
                "invalid args `backupData` for command `storage_decrypt_backup`: ", 0),
            0u);
}

// A save killed at any moment leaves the old list or the new one, never an
// error and never an empty list.
TEST(StorageCommands, KillNineDuringSaveNeverLosesTheList) {
  Installation inst("machine-kill");
  const std::string lists[2] = {"[" + kConn1 + "]", "[" + kConn1 + "," + kConn2 + "]"};
  const auto first_started = std::chrono::steady_clock::now();
  // This first save does two jobs: it is timed to set the kill window, and it puts a list on disk
  // so that every interrupted save has an old state to fall back on.
  ASSERT_EQ(inst.one(Installation::call("storage_save_connections", R"({"connections":)" + lists[0] + "}")),
            nlohmann::json::parse(R"({"ok":null})"));
  // Kills fall within twice the time a whole save took here (at most 400 ms):
  // on a fast machine as on a slow one, about half of them cut a save short.
  const auto save_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - first_started)
          .count();
  // A save of 60 ms gives 60,000 us and a window of 120,000 us; one of 500 ms would give 1,000,000
  // and is cut to 400,000. The lower bound also keeps the modulus below from being zero.
  const auto kill_window_us = static_cast<std::uint32_t>(std::clamp<long long>(2 * save_us, 1000, 400'000));
  std::size_t current = 1;  // ids in the file: 1 or 2 connections
  std::mt19937 rng(std::random_device{}());
  int interrupted = 0;

  for (int round = 0; round < 30; ++round) {
    // An index into lists, so the saved list has next + 1 entries: round 0 saves two connections,
    // round 1 saves one, and so on. The alternation makes old and new distinguishable by count
    // alone.
    const std::size_t next = round % 2 == 0 ? 1 : 0;
    const std::string line =
        Installation::call("storage_save_connections", R"({"connections":)" + lists[next] + "}") + "\n";
    // run() returns only after the process has ended, so a process that is to be killed midway is
    // started by hand.
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    std::vector<std::string> env;
    for (const auto& [k, v] : inst.options().env) env.push_back(k + "=" + v);
    // envp points into the strings of env, so env must be complete first: a later push_back could
    // move the strings and leave the pointers dangling. args and argv follow the same order. All
    // of it is built before the fork, so the child needs no allocation.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {TARNVIK_INVOKE_PATH};
    args.insert(args.end(), inst.options().args.begin(), inst.options().args.end());
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child makes only plain system calls until execve replaces it. It closes its copy of the
    // write end, since otherwise it would never see the end of its input. Exit code 127 is reached
    // only if execve fails.
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::execve(TARNVIK_INVOKE_PATH, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    // One short line fits in the pipe's buffer, so the write does not wait for the child to read.
    // The close after it marks the end of input.
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(in[1]);
    // Gives a delay from 0 to one microsecond less than the window, different in every run because
    // the generator is seeded from random_device.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % kill_window_us));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // True only if the signal ended the child. One that had already finished stays a zombie until
    // waitpid, so the kill does nothing to it and it counts as not interrupted.
    if (WIFSIGNALED(status)) ++interrupted;

    // A fresh process reads the file, so the answer reflects what the killed one left on disk.
    auto loaded = inst.one(Installation::call("storage_load_connections"));
    ASSERT_TRUE(loaded.contains("ok")) << "round " << round << ": " << loaded;
    const std::size_t n = loaded["ok"].size();
    // The kill may land before or after the new file takes its place, so both counts pass. In
    // round 0, current is 1 and next is 1: one connection (old) or two (new) are accepted, none is
    // not.
    ASSERT_TRUE(n == current || n == next + 1) << "round " << round << ": " << n << " connections";
    // The next round starts from what was really found, since this save may not have taken effect.
    current = n;
  }
  // The delays must really have cut some saves short.
  EXPECT_GT(interrupted, 0);
}

}  // namespace
}  // namespace tarnvik::storage
