/*
 * Checks how OAuth credentials are chosen from the environment or the values built in, and how a
 * .env file is found, read, parsed and applied. The credential and apply tests change the real
 * process environment, so each puts its names through an EnvGuard first, which undoes the changes
 * at scope end. The .env steps are tested separately: find_dotenv() gives a path, read_dotenv()
 * its text, parse_dotenv() the assignments, and apply_dotenv() writes them to the environment. The
 * file tests work in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "config/app_config.hpp"
#include "config/dotenv.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik::config {
namespace {
namespace fs = std::filesystem;

// Sets or unsets environment variables for one test and restores them.
class EnvGuard {
 public:
  // A name that had no value before is unset again rather than left empty, since the lookups
  // tested here treat an empty variable differently from an unset one.
  ~EnvGuard() {
    for (auto& [k, v] : saved_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }
  void set(const std::string& k, const char* v) {
    // Only the first set() of a name records its old value. A second one would otherwise save the
    // test's own value and restore that.
    if (!saved_.count(k)) {
      const char* old = std::getenv(k.c_str());
      // Copied into a string, because the pointer from getenv() may not outlive the next setenv().
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (v)
      ::setenv(k.c_str(), v, 1);
    else
      ::unsetenv(k.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

const BuiltinSettings kBuiltins{"built-id", "built-secret"};
const BuiltinSettings kNoBuiltins{"", ""};

struct CredCase {
  const char* id;  // nullptr: unset
  const char* secret;  // nullptr: unset
  BuiltinSettings builtins;
  const char* want_id;  // nullptr: expect an error
  const char* want_error;
};

TEST(AppConfig, CredentialsFromEnvOrBuild) {
  // The build value stands in only for an unset variable, or one that is not UTF-8. An empty one
  // is an error even with kBuiltins. The id is checked before the secret, so with both empty the
  // message names the id.
  const CredCase cases[] = {
      {"env-id", "env-secret", kBuiltins, "env-id", nullptr},
      {nullptr, nullptr, kBuiltins, "built-id", nullptr},
      {" ", nullptr, kBuiltins, " ", nullptr},  // a blank is a value, taken unchanged
      {"", nullptr, kBuiltins, nullptr, "GOOGLE_CLIENT_ID_DESKTOP is not set (env or build-time)"},
      {"", "", kBuiltins, nullptr, "GOOGLE_CLIENT_ID_DESKTOP is not set (env or build-time)"},
      {"id", "", kBuiltins, nullptr, "GOOGLE_CLIENT_SECRET_DESKTOP is not set (env or build-time)"},
      {nullptr, nullptr, kNoBuiltins, nullptr, "GOOGLE_CLIENT_ID_DESKTOP is not set (env or build-time)"},
      {"id", nullptr, kNoBuiltins, nullptr, "GOOGLE_CLIENT_SECRET_DESKTOP is not set (env or build-time)"},
      {"\xff", "s", kBuiltins, "built-id", nullptr},  // not UTF-8: as if unset
  };
  for (const auto& c : cases) {
    // Made inside the loop, so the environment is restored before the next case starts.
    EnvGuard env;
    env.set("GOOGLE_CLIENT_ID_DESKTOP", c.id);
    env.set("GOOGLE_CLIENT_SECRET_DESKTOP", c.secret);
    auto got = get_oauth_credentials(c.builtins);
    if (c.want_id) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->client_id, c.want_id);
      // Only the presence of the secret is checked, so a case that took the wrong secret would
      // still pass here.
      EXPECT_TRUE(got->client_secret.has_value());
    } else {
      ASSERT_FALSE(got) << (c.id ? c.id : "(unset)");
      EXPECT_EQ(got.error(), c.want_error);
    }
  }
}

TEST(AppConfig, OtherNamesHaveNoBuildValue) {
  EnvGuard env;
  // Cleared first, so a value inherited from the shell that runs the tests cannot satisfy the
  // lookup.
  env.set("TARNVIK_SOMETHING_ELSE", nullptr);
  EXPECT_FALSE(env_or_builtin("TARNVIK_SOMETHING_ELSE", kBuiltins));
  env.set("TARNVIK_SOMETHING_ELSE", "x");
  EXPECT_EQ(env_or_builtin("TARNVIK_SOMETHING_ELSE", kBuiltins), "x");
}

TEST(Dotenv, ParsesTheCommonForms) {
  // The byte order mark is skipped. A # starts a comment after a space, as in B, but belongs to
  // the value within quotes or directly after text, as in C and F. The \r before the newline of F
  // is dropped.
  auto p = parse_dotenv(
      "\xEF\xBB\xBF# comment\n"
      "\n"
      "A=plain\n"
      "export B = spaced value   # trailing comment\n"
      "C='single # not a comment'\n"
      "D=\"double \\\"q\\\" \\n end\"\n"
      "E=\n"
      "F=a#b\r\n");
  EXPECT_TRUE(p.complete);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"A", "plain"}, {"B", "spaced value"}, {"C", "single # not a comment"}, {"D", "double \"q\" \n end"},
      {"E", ""},      {"F", "a#b"}};
  EXPECT_EQ(p.assignments, want);
}

TEST(Dotenv, StopsAtTheFirstBadLine) {
  // Each bad line comes third, so ONE and TWO are kept and the valid FOUR after it is not: two
  // assignments, with complete false.
  for (const char* bad : {"not an assignment", "3X=1", "X=\"open", "X=1 2\"", "\xff=1"}) {
    auto p = parse_dotenv(std::string("ONE=1\nTWO=2\n") + bad + "\nFOUR=4\n");
    EXPECT_FALSE(p.complete) << bad;
    ASSERT_EQ(p.assignments.size(), 2u) << bad;
    EXPECT_EQ(p.assignments[1].first, "TWO");
  }
}

TEST(Dotenv, EnvironmentWinsOverTheFile) {
  EnvGuard env;
  env.set("TARNVIK_T_SET", "from-env");
  env.set("TARNVIK_T_UNSET", nullptr);
  // Set, but not UTF-8, so it counts as missing and the file's value replaces it.
  env.set("TARNVIK_T_BADUTF", "\xff");
  // apply_dotenv() writes to the process environment. All three names went through the guard
  // above, so these values are undone as well.
  apply_dotenv(parse_dotenv("TARNVIK_T_SET=file\nTARNVIK_T_UNSET=file\nTARNVIK_T_BADUTF=file\n"));
  EXPECT_STREQ(std::getenv("TARNVIK_T_SET"), "from-env");
  EXPECT_STREQ(std::getenv("TARNVIK_T_UNSET"), "file");
  EXPECT_STREQ(std::getenv("TARNVIK_T_BADUTF"), "file");
}

TEST(Dotenv, FoundInTheNearestFolderUpward) {
  testing::TempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "c";
  fs::create_directories(deep);
  std::ofstream(dir.path() / "a" / ".env") << "X=1\n";
  // The search starts in c, finds nothing there or in b, and stops at a.
  EXPECT_EQ(find_dotenv(deep), dir.path() / "a" / ".env");
  // A folder named ".env" nearer is passed over.
  fs::create_directories(deep / ".env");
  EXPECT_EQ(find_dotenv(deep), dir.path() / "a" / ".env");
  // The nearest file wins.
  std::ofstream(dir.path() / "a" / "b" / ".env") << "X=2\n";
  EXPECT_EQ(find_dotenv(deep), dir.path() / "a" / "b" / ".env");
}

TEST(Dotenv, ReadFromARegularFileAndAFifoTurnedAwayAtOnce) {
  testing::TempDir dir;
  const fs::path env = dir.path() / ".env";
  std::ofstream(env) << "X=1\n";
  fs::permissions(env, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_dotenv(env), "X=1\n");

  // Put in place after find_dotenv() looked: opening it must not wait for a
  // writer. On a thread, so that a wait fails the test instead of hanging it.
  fs::remove(env);
  ASSERT_EQ(::mkfifo(env.c_str(), 0600), 0);
  std::promise<std::optional<std::string>> done;
  auto result = done.get_future();
  std::thread reader([&] { done.set_value(read_dotenv(env)); });
  // Recorded before the loop below starts to help, so a reader freed by that loop still counts as
  // late.
  const bool prompt = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A stuck open() returns once a writer comes.
  while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once while no reader has it open, so
    // this thread cannot get stuck itself and simply tries again after the next 10 ms wait.
    const int writer = ::open(env.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  // The thread uses done and env by reference, so it must end before they go out of scope.
  reader.join();
  EXPECT_TRUE(prompt) << "read_dotenv waited on the FIFO";
  EXPECT_EQ(result.get(), std::nullopt);
}

}  // namespace
}  // namespace tarnvik::config
