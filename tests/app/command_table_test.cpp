/*
 * Checks that the built command table finds its shell and account commands by name and gives them
 * the expected way of running: inline for the shell ones, as a task or a waiting call for the
 * account ones.
 */
#include <gtest/gtest.h>

#include "app/command_table.hpp"

namespace tarnvik::app {
namespace {

using command::CommandTable;
using command::Runs;

TEST(CommandTable, TheShellCommandsAreRegistered) {
  const CommandTable table = build_command_table();
  for (const char* name : {"greet", "get_device_user_id", "get_oauth_client_config"}) {
    const auto* e = table.find(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->runs, Runs::Inline) << name;
  }
}

TEST(CommandTable, TheAccountCommandsRunOffTheEventLoop) {
  const CommandTable table = build_command_table();
  const std::pair<const char*, Runs> expected[] = {
      {"start_oauth_flow", Runs::Task},       {"wait_for_oauth_callback", Runs::Waiting},
      {"exchange_oauth_code", Runs::Waiting}, {"refresh_oauth_token", Runs::Waiting},
      {"tarnvik_api_request", Runs::Waiting}, {"fetch_about_page", Runs::Waiting},
  };
  for (const auto& [name, runs] : expected) {
    const auto* e = table.find(name);
    // A missing name must end the test here, because the next line dereferences the entry.
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->runs, runs) << name;
  }
}

}  // namespace
}  // namespace tarnvik::app
