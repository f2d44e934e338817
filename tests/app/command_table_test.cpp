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

}  // namespace
}  // namespace tarnvik::app
