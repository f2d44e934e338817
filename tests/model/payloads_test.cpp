// Event payloads and the session-list item: compact, declaration order.
#include <gtest/gtest.h>

#include "model/payloads.hpp"
#include "util/utf8.hpp"

namespace tarnvik::model {
namespace {

// Pins the exact JSON text of the event payloads and session lists, so a change in key order,
// spacing or escaping fails here; absent optionals must appear as null and an empty list as [].
TEST(Payloads, TerminalDataEscapesControlsAndKeepsUtf8) {
  const std::string chunk = util::utf8_lossy("\x1b[1mhi\r\n\x7f\xC3\xA9\xFF/");
  EXPECT_EQ(terminal_data_payload_to_json({"s1", chunk}),
            "{\"session_id\":\"s1\",\"data\":\"\\u001b[1mhi\\r\\n\x7f\xC3\xA9\xEF\xBF\xBD/\"}");
  EXPECT_EQ(terminal_data_payload_to_json({"s2", ""}), R"({"session_id":"s2","data":""})");
}

TEST(Payloads, OtherRecords) {
  EXPECT_EQ(session_error_payload_to_json({"s", "Failed to send data: channel closed"}),
            R"({"session_id":"s","error":"Failed to send data: channel closed"})");
  EXPECT_EQ(port_forward_status_payload_to_json({"r", "running", std::nullopt}),
            R"({"rule_id":"r","status":"running","error":null})");
  EXPECT_EQ(port_forward_status_payload_to_json({"r", "stopped", "x"}),
            R"({"rule_id":"r","status":"stopped","error":"x"})");
  EXPECT_EQ(session_info_list_to_json({}), "[]");
  EXPECT_EQ(session_info_list_to_json({{"a", "c", "connected", "t"}, {"b", "c", "connected", "u"}}),
            R"([{"id":"a","connection_id":"c","status":"connected","created_at":"t"},)"
            R"({"id":"b","connection_id":"c","status":"connected","created_at":"u"}])");
}

}  // namespace
}  // namespace tarnvik::model
