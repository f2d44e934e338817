// Forwarding rules, AI models and messages, and the interface's backup data.
#include <gtest/gtest.h>

#include "json/value_parse.hpp"
#include "json/writer.hpp"
#include "model/ai_model.hpp"
#include "model/frontend_data.hpp"
#include "model/port_forward_rule.hpp"

namespace tarnvik::model {
namespace {

// Covers reading and writing of port forwarding rules, AI models, chat messages and per-connection
// frontend data. Most tests follow one path: JSON text goes through this helper into a from_json
// reader, and outcome() flattens the result into a string that a table of cases compares. The
// list_from_text readers are called directly where the line and column of an error matter. Writers
// are checked in two forms, declaration order for direct text and sorted keys for JSON values. A
// text that does not parse is recorded as a failure here and yields null, so the remaining cases
// still run.
nlohmann::json value_of(std::string_view text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v.ok()) << v.error() << ": " << text;
  return v ? *v : nlohmann::json();
}

// Reduces a result of whatever record type to "OK" or its error message, so one table can hold
// both accepted and rejected inputs.
template <class Result>
std::string outcome(const Result& r) {
  return r ? "OK" : r.error();
}

// Leaves out remote_host, shell_command and description, which must come back as null, and puts
// the two ports at the ends of the u16 range, 0 and 65535.
const char* const kRule =
    R"({"id":"r","name":"n","rule_type":"LOCAL","connection_id":"c","local_host":null,"local_port":0,)"
    R"("remote_port":65535,"created_at":"a","updated_at":"b"})";

TEST(PortForwardRuleJson, ReadsWritesAndRoundTrips) {
  auto rules = port_forward_rule_list_from_text(std::string("[") + kRule + "]");
  ASSERT_TRUE(rules.ok()) << rules.error();
  const PortForwardRule& r = rules->front();
  // The upper-case spelling is kept as given; reading does not normalize the rule type.
  EXPECT_EQ(r.rule_type, "LOCAL");
  EXPECT_EQ(r.local_port, 0);
  EXPECT_FALSE(r.local_host.has_value());
  EXPECT_EQ(
      port_forward_rule_to_json(r),
      R"({"id":"r","name":"n","rule_type":"LOCAL","connection_id":"c","local_host":null,"local_port":0,)"
      R"("remote_host":null,"remote_port":65535,"shell_command":null,"description":null,)"
      R"("created_at":"a","updated_at":"b"})");
  EXPECT_EQ(json::json_to_text(port_forward_rule_to_json_value(r)),
            R"({"connection_id":"c","created_at":"a","description":null,"id":"r","local_host":null,)"
            R"("local_port":0,"name":"n","remote_host":null,"remote_port":65535,"rule_type":"LOCAL",)"
            R"("shell_command":null,"updated_at":"b"})");
  // Goes through the declaration-order text, while the backup check further down goes through the
  // sorted value; both must give back an equal rule.
  auto again = port_forward_rule_list_from_text(port_forward_rule_list_to_json(*rules));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *rules);
  auto restored =
      port_forward_rule_list_from_backup(nlohmann::json::array({port_forward_rule_to_json_value(r)}));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored->front(), r);
}

TEST(PortForwardRuleJson, Errors) {
  // The local_port cases omit every other field, which shows that a bad value is reported before
  // missing fields. 8080.0 is refused although it is a whole number, since the type is checked and
  // not just the amount. Unknown keys such as ruleType and the nested x are skipped, so the
  // complaint is about the absent rule_type.
  const std::pair<std::string, std::string> value_cases[] = {
      {R"({"local_port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"local_port":8080.0})", "invalid type: floating point `8080.0`, expected u16"},
      {R"({"local_port":"8080"})", "invalid type: string \"8080\", expected u16"},
      {R"({"id":"r","name":null})", "invalid type: null, expected a string"},
      {R"({"id":"r","name":"n","ruleType":"local","connectionId":"c","x":{"y":[1]}})",
       "missing field `rule_type`"},
      {"{}", "missing field `id`"},
      {R"(["r","n","local","c",null,null,null,null,null,null,"a"])",
       "invalid length 11, expected struct PortForwardRule with 12 elements"},
      {R"(["r","n","local","c",null,null,null,null,null,null,"a","b",null])",
       "invalid length 13, expected fewer elements in array"},
      {R"(["r","n","local","c",null,null,null,null,null,null,"a","b"])", "OK"},
      {"true", "invalid type: boolean `true`, expected struct PortForwardRule"},
  };
  for (const auto& [text, error] : value_cases) {
    EXPECT_EQ(outcome(port_forward_rule_from_json(value_of(text))), error) << text;
  }
  // The second key ends at column 29: two brackets, 12 characters of key, colon, digit, comma,
  // then 12 more.
  EXPECT_EQ(outcome(port_forward_rule_list_from_text(R"([{"local_port":1,"local_port":2}])")),
            "duplicate field `local_port` at line 1 column 29");
  // The same surplus element gives "invalid length 13" when read from a value. The text reader
  // instead stops after the twelfth element and points at column 61, where the extra null begins.
  const std::string thirteen = R"([["r","n","local","c",null,null,null,null,null,null,"a","b",null]])";
  EXPECT_EQ(outcome(port_forward_rule_list_from_text(thirteen)), "trailing characters at line 1 column 61");
}

// Omits the optional display_name and sets the context windows to both ends of the u32 range, 0
// and 4294967295.
const char* const kModel =
    R"({"id":"m","api_format":"anthropic","request_url":"u","use_full_url":false,"model_id":"x",)"
    R"("api_key":"k","context_window_input":0,"context_window_output":4294967295,"created_at":"a","updated_at":"b"})";

// Builds a variant of kModel with one field replaced. The value is raw JSON text, so a string
// needs its own quotes, and an empty view leaves the field out altogether. For example,
// use_full_url with 1 gives a text ending in ,"use_full_url":1}.
std::string model_with(std::string_view key, std::string_view value) {
  auto v = value_of(kModel);
  // Without this the appended field would be a duplicate key. Erasing a key that kModel lacks,
  // such as display_name, does nothing.
  v.erase(std::string(key));
  std::string text = json::json_to_text(v);
  if (value.empty()) return text;
  // Drops the closing brace so the field can be appended; the other fields still present make the
  // leading comma valid.
  text.pop_back();
  return text + ",\"" + std::string(key) + "\":" + std::string(value) + "}";
}

TEST(AiModelJson, ReadsWritesAndRejects) {
  auto models = ai_model_list_from_text(std::string("[") + kModel + "]");
  ASSERT_TRUE(models.ok()) << models.error();
  EXPECT_EQ(
      ai_model_to_json(models->front()),
      R"({"id":"m","api_format":"anthropic","request_url":"u","use_full_url":false,"model_id":"x",)"
      R"("api_key":"k","display_name":null,"context_window_input":0,"context_window_output":4294967295,)"
      R"("created_at":"a","updated_at":"b"})");
  EXPECT_EQ(json::json_to_text(ai_model_to_json_value(models->front())).substr(0, 48),
            R"({"api_format":"anthropic","api_key":"k","context)");

  // 4294967296 is one past the u32 maximum. Booleans get no coercion from 1, "true" or null. The
  // object with several fields absent names use_full_url because it is declared before api_key and
  // the context windows.
  const std::pair<std::string, std::string> cases[] = {
      {model_with("context_window_output", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {model_with("context_window_output", "-1"), "invalid value: integer `-1`, expected u32"},
      {model_with("context_window_output", "16000.0"),
       "invalid type: floating point `16000.0`, expected u32"},
      {model_with("context_window_output", "\"16000\""), "invalid type: string \"16000\", expected u32"},
      {model_with("use_full_url", "\"true\""), "invalid type: string \"true\", expected a boolean"},
      {model_with("use_full_url", "1"), "invalid type: integer `1`, expected a boolean"},
      {model_with("use_full_url", "null"), "invalid type: null, expected a boolean"},
      {model_with("use_full_url", ""), "missing field `use_full_url`"},
      {model_with("display_name", "\"\""), "OK"},
      {R"({"id":"m","api_format":"a","request_url":"u","model_id":"x"})", "missing field `use_full_url`"},
      {R"(["m","a","u",null,"x","k",null,1,2,"a","b"])", "invalid type: null, expected a boolean"},
      {R"(["m","a","u",true,"x","k",null,1,2,"a"])",
       "invalid length 10, expected struct AIModel with 11 elements"},
      {R"(["m","a","u",true,"x","k",null,1,2,"a","b",3])",
       "invalid length 12, expected fewer elements in array"},
  };
  for (const auto& [text, error] : cases)
    EXPECT_EQ(outcome(ai_model_from_json(value_of(text))), error) << text;
  // A first value of null still counts as the field having been seen, so the repeat is rejected.
  EXPECT_EQ(outcome(ai_model_list_from_text(R"([{"display_name":null,"display_name":"x"}])")),
            "duplicate field `display_name` at line 1 column 36");
}

TEST(AiMessageJson, Forms) {
  // One list mixes object and array forms, with an unknown key and with content ahead of role.
  // Empty strings are accepted, even as a role.
  auto messages = ai_message_list_from_json(
      value_of(R"([{"role":"system","content":"c","extra":[1]},["tool",""],{"content":"x","role":""}])"));
  ASSERT_TRUE(messages.ok()) << messages.error();
  EXPECT_EQ(*messages, (std::vector<AiMessage>{{"system", "c"}, {"tool", ""}, {"", "x"}}));
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing field `role`"},
      {R"({"role":"user"})", "missing field `content`"},
      {R"({"role":null,"content":"x"})", "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct AiMessage with 2 elements"},
      {R"(["user"])", "invalid length 1, expected struct AiMessage with 2 elements"},
      {R"(["user","a","b"])", "invalid length 3, expected fewer elements in array"},
      {"\"hi\"", "invalid type: string \"hi\", expected struct AiMessage"},
  };
  for (const auto& [text, error] : cases)
    EXPECT_EQ(outcome(ai_message_from_json(value_of(text))), error) << text;
  EXPECT_EQ(outcome(ai_message_list_from_json(value_of("{}"))), "invalid type: map, expected a sequence");
  EXPECT_TRUE(ai_message_list_from_json(value_of("[]"))->empty());
}

TEST(FrontendDataJson, ReadsArgumentsAndWritesSortedValues) {
  // Objects and arrays may be mixed at both levels, the outer records and the history entries
  // inside them.
  auto history = connection_command_history_list_from_json(value_of(
      R"([{"connection_id":"id:1","history":[{"id":"1","command":"ls","timestamp":"t"},["2","pwd","u"]]},["id:2",[]]])"));
  ASSERT_TRUE(history.ok()) << history.error();
  // Must stop the test on a mismatch, as the lines below index into the list.
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].history[1].command, "pwd");
  // The entry read from an array is written back as an object, with sorted keys.
  EXPECT_EQ(json::json_to_text(connection_command_history_to_json_value((*history)[0])),
            R"({"connection_id":"id:1","history":[{"command":"ls","id":"1","timestamp":"t"},)"
            R"({"command":"pwd","id":"2","timestamp":"u"}]})");

  // The snippet's updated_at is treated as an unknown key: it is accepted on input and absent from
  // the output.
  auto snippets = connection_snippets_list_from_json(value_of(
      R"([{"connection_id":"c","snippets":[{"id":"s","label":"l","script":"x","created_at":"t","updated_at":"z"}]}])"));
  ASSERT_TRUE(snippets.ok()) << snippets.error();
  EXPECT_EQ(json::json_to_text(connection_snippets_to_json_value(snippets->front())),
            R"({"connection_id":"c","snippets":[{"created_at":"t","id":"s","label":"l","script":"x"}]})");

  auto notes = connection_notes_list_from_json(value_of(R"([{"connection_id":"c","notes":""}])"));
  ASSERT_TRUE(notes.ok());
  EXPECT_EQ(json::json_to_text(connection_notes_to_json_value(notes->front())),
            R"({"connection_id":"c","notes":""})");

  // In the first case ts holds a number but raises no type error, because unknown keys are skipped
  // unchecked; command is then the first field found missing. Errors inside nested entries surface
  // unchanged, without a path to the entry.
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"connection_id":"c","history":[{"id":"1","cmd":"ls","ts":5}]}])", "missing field `command`"},
      {R"([{"connection_id":"c","history":[{"id":"1","command":"ls","timestamp":5}]}])",
       "invalid type: integer `5`, expected a string"},
      {R"([["c",[],1]])", "invalid length 3, expected fewer elements in array"},
      {R"([["c"]])", "invalid length 1, expected struct ConnectionCommandHistory with 2 elements"},
      {R"([{"connection_id":"c","history":{}}])", "invalid type: map, expected a sequence"},
      {R"([{"connection_id":"c","history":["x"]}])",
       "invalid type: string \"x\", expected struct CommandHistoryEntry"},
      {R"([{"connection_id":"c","history":[["1","ls"]]}])",
       "invalid length 2, expected struct CommandHistoryEntry with 3 elements"},
      {"5", "invalid type: integer `5`, expected a sequence"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(outcome(connection_command_history_list_from_json(value_of(text))), error) << text;
  }
  // created_at is required here, even though updated_at is ignored.
  EXPECT_EQ(outcome(connection_snippets_list_from_json(
                value_of(R"([{"connection_id":"c","snippets":[{"id":"s","label":"l","script":"x"}]}])"))),
            "missing field `created_at`");
  EXPECT_EQ(outcome(connection_notes_list_from_json(value_of(R"([1])"))),
            "invalid type: integer `1`, expected struct ConnectionNotes");
}

}  // namespace
}  // namespace tarnvik::model
