// Number texts must not follow the process locale (GTK sets it from the
// environment; German writes a decimal comma).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "json/value_parse.hpp"
#include "json/value_read.hpp"
#include "json/writer.hpp"

namespace tarnvik::json {
namespace {

namespace fs = std::filesystem;

// The locale sources that localedef compiles from (Debian's locales package).
const fs::path kGermanSource = "/usr/share/i18n/locales/de_DE";

// Compile de_DE.UTF-8 into a private folder (LOCPATH) so the test does not
// depend on which locales were generated on the machine.
bool use_german_locale(const fs::path& dir) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return true;
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 && !fs::exists(dir / "de_DE.UTF-8")) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(JsonLocale, GermanLocaleDoesNotChangeNumbers) {
  const fs::path dir = fs::temp_directory_path() / ("tarnvik-locale-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const bool german = use_german_locale(dir);
  if (!german) {
    fs::remove_all(dir);
    // With the sources installed a failure is a fault of the test set-up, not
    // a reason to skip.
    ASSERT_FALSE(fs::exists(kGermanSource)) << "localedef could not build de_DE.UTF-8 from " << kGermanSource;
    GTEST_SKIP() << "no de_DE.UTF-8 locale and no locale sources (Debian package locales)";
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");

  auto v = parse_value("[1.5]");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(json_to_text(*v), "[1.5]");
  EXPECT_EQ(describe_found(*parse_value("2.25")), "floating point `2.25`");
  EXPECT_EQ(json_to_text(*parse_value("[1e-7,1234.5,-0.25]")), "[1e-7,1234.5,-0.25]");

  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarnvik::json
