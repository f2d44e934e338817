// Connection's JSON forms: from command arguments (values), from the file
// plaintext (text, with positions) and written back.
#include <gtest/gtest.h>

#include "json/value_parse.hpp"
#include "json/writer.hpp"
#include "model/connection_json.hpp"

namespace tarnvik::model {
namespace {

// Reads connection records along two paths and checks that they differ where they should. The
// value path parses the JSON first, so repeated keys are already merged, members come in sorted
// order and errors have no position; the text path reads members as written and reports line and
// column. The helpers build one-record inputs from this minimal record and reduce a result to "OK"
// or its error. Later tests cover the array form, round trips and the nesting limit.
const char* const kRequired =
    R"({"id":"c1","name":"web","host":"example.org","port":22,"username":"root","created_at":"t0","updated_at":"t1"})";

// A text that does not parse is recorded as a failure and replaced by null, so callers can use the
// result without a check of their own.
nlohmann::json value_of(std::string_view text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v.ok()) << v.error();
  return v ? *v : nlohmann::json();
}

std::string value_error(std::string_view element) {
  // The element is wrapped in brackets here, whereas text_error expects its caller to pass the
  // whole list.
  auto list = connection_list_from_json(value_of("[" + std::string(element) + "]"));
  return list ? "OK" : list.error();
}

std::string text_error(std::string_view text) {
  auto list = connection_list_from_text(text);
  return list ? "OK" : list.error();
}

// `{...required...}` with one member replaced or added.
std::string with(std::string_view key, std::string_view value) {
  auto v = value_of(kRequired);
  // The old member has to go first, or the result would hold the key twice and the text reader
  // would report a duplicate. Erasing an absent key such as `proxy_port` does nothing.
  v.erase(std::string(key));
  std::string text = json::json_to_text(v);
  // Removing the closing brace lets the new member go last, behind a comma. That needs at least
  // one other member to remain. `value` is raw JSON, so a string must bring its own quotes:
  // `"\"22\""`.
  text.pop_back();
  return text + ",\"" + std::string(key) + "\":" + std::string(value) + "}";
}

TEST(ConnectionJson, RequiredOnlyReadsAndWritesAllKeysInOrder) {
  auto list = connection_list_from_text(std::string("[") + kRequired + "]");
  ASSERT_TRUE(list.ok()) << list.error();
  // ASSERT stops the test here, since front() on an empty list is undefined.
  ASSERT_EQ(list->size(), 1u);
  const Connection& c = list->front();
  EXPECT_EQ(c.port, 22);
  EXPECT_FALSE(c.use_key.has_value());
  // Direct text output has a fixed key order and writes absent optional members as null instead of
  // leaving them out.
  EXPECT_EQ(connection_to_json(c),
            R"({"id":"c1","name":"web","host":"example.org","port":22,"username":"root","password":null,)"
            R"("private_key":null,"use_key":null,"key_id":null,"description":null,"proxy_type":null,)"
            R"("proxy_host":null,"proxy_port":null,"proxy_username":null,"proxy_password":null,)"
            R"("created_at":"t0","updated_at":"t1"})");
  // Through a value (backups) the keys come out sorted, use_key before username.
  EXPECT_EQ(json::json_to_text(connection_to_json_value(c)),
            R"({"created_at":"t0","description":null,"host":"example.org","id":"c1","key_id":null,)"
            R"("name":"web","password":null,"port":22,"private_key":null,"proxy_host":null,)"
            R"("proxy_password":null,"proxy_port":null,"proxy_type":null,"proxy_username":null,)"
            R"("updated_at":"t1","use_key":null,"username":"root"})");
}

TEST(ConnectionJson, FieldTypeErrors) {
  struct Case {
    // `element` is the JSON of one record without the list around it; `from_value` is what
    // value_error should return for it.
    std::string element, from_value;
  };
  // Null is refused for required members and accepted for optional ones. When several are missing,
  // the first in field order is named: without `host` and `username` the error says `host`. A
  // wrong type wins over a missing member, so `description` is reported even though `id` is
  // absent. `Id` counts as an unknown key.
  const Case cases[] = {
      {with("port", "65535"), "OK"},
      {with("port", "65536"), "invalid value: integer `65536`, expected u16"},
      {with("port", "-1"), "invalid value: integer `-1`, expected u16"},
      {with("port", "22.0"), "invalid type: floating point `22.0`, expected u16"},
      {with("port", "22.5"), "invalid type: floating point `22.5`, expected u16"},
      {with("port", "-0"), "invalid type: floating point `-0.0`, expected u16"},
      {with("port", "\"22\""), "invalid type: string \"22\", expected u16"},
      {with("port", "null"), "invalid type: null, expected u16"},
      {with("proxy_port", "null"), "OK"},
      {with("proxy_port", "70000"), "invalid value: integer `70000`, expected u16"},
      {with("use_key", "1"), "invalid type: integer `1`, expected a boolean"},
      {with("use_key", "null"), "OK"},
      {with("id", "null"), "invalid type: null, expected a string"},
      {with("description", "5"), "invalid type: integer `5`, expected a string"},
      {"\"c1\"", "invalid type: string \"c1\", expected struct Connection"},
      {"7", "invalid type: integer `7`, expected struct Connection"},
      {"{}", "missing field `id`"},
      {R"({"id":"a","name":"n","port":1,"created_at":"","updated_at":""})", "missing field `host`"},
      {R"({"name":"n","description":5})", "invalid type: integer `5`, expected a string"},
      {R"({"Id":"a","name":"n","host":"h","port":1,"username":"u","created_at":"","updated_at":""})",
       "missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.element), c.from_value) << c.element;
}

TEST(ConnectionJson, TextErrorsCarryPositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"[" + with("port", "65536") + "]",
       "invalid value: integer `65536`, expected u16 at line 1 column 112"},
      {R"([{"id":"a","id":"a"}])", "duplicate field `id` at line 1 column 15"},
      {"[{\"password\":null,\"password\" \n :\"x\"}]", "duplicate field `password` at line 2 column 1"},
      {R"([{"x":1,"x":2,"id":"a"}])", "missing field `name` at line 1 column 23"},
      {R"([{"id":"a"},"b"])", "missing field `name` at line 1 column 11"},
      {R"([{"id":5}])", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"([{"id":[1]}])", "invalid type: sequence, expected a string at line 1 column 7"},
      {R"(["c"])", "invalid type: string \"c\", expected struct Connection at line 1 column 4"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[,]", "expected value at line 1 column 2"},
      {"[" + std::string(kRequired) + ",]", "trailing comma at line 1 column 112"},
      {"[\n" + std::string(kRequired) + "\n,\n x]", "expected value at line 4 column 2"},
      {R"([{"id":"a","unknown":[1,{"deep":[}]}])", "expected value at line 1 column 34"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(text_error(text), error) << text;
}

TEST(ConnectionJson, RepeatedKeyInAValueKeepsTheLast) {
  // The command layer parses the call first, so the second `port` wins.
  auto c = connection_from_json(
      value_of(with("port", "1").substr(0, with("port", "1").size() - 1) + ",\"port\":2}"));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->port, 2);
  // A repeated id through a value: no duplicate error, the next absent field is named.
  EXPECT_EQ(value_error(R"({"id":"a","id":"b"})"), "missing field `name`");
}

TEST(ConnectionJson, FirstFaultyMemberByKeyOrderOrTextOrder) {
  // A value visits keys in ascending byte order; text in the order written.
  EXPECT_EQ(value_error(R"({"port":"x","host":5})"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(text_error(R"([{"port":"x","host":5}])"),
            "invalid type: string \"x\", expected u16 at line 1 column 12");
}

TEST(ConnectionJson, KeysMatchExactlyAfterEscapes) {
  auto reversed = value_of(
      R"({"updated_at":"t1","created_at":"t0","username":"root","port":22,"host":"h","name":"n","\u0069d":"x","hostName":"ignored"})");
  auto c = connection_from_json(reversed);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->id, "x");
  EXPECT_EQ(c->host, "h");
  // The index is the zero-based place in the written key order: `id` is 0, `password` is 5 and
  // `proxy_port` is 12.
  EXPECT_EQ(connection_key_index("proxy_port"), 12u);
  EXPECT_EQ(connection_key_index("id"), 0u);
  EXPECT_FALSE(connection_key_index("ID").has_value());
  EXPECT_FALSE(connection_key_index("useKey").has_value());
}

TEST(ConnectionJson, ArrayForm) {
  // Ten nulls fill the optional places from `password` to `proxy_password`. With five values
  // before them and two behind, the record has 17 elements.
  const std::string nulls10 = "null,null,null,null,null,null,null,null,null,null";
  const std::string full = R"(["a","n","h",22,"u",)" + nulls10 + R"(,"c","d"])";
  const std::string short16 = R"(["a","n","h",22,"u",)" + nulls10 + R"(,"c"])";
  const std::string long18 = R"(["a","n","h",22,"u",)" + nulls10 + R"(,"c","d",true])";
  auto c = connection_from_json(value_of(full));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->updated_at, "d");
  EXPECT_FALSE(c->proxy_port.has_value());
  EXPECT_EQ(value_error(short16), "invalid length 16, expected struct Connection with 17 elements");
  EXPECT_EQ(value_error(long18), "invalid length 18, expected fewer elements in array");
  EXPECT_EQ(text_error("[" + full + "]"), "OK");
  // The column is that of the record's closing bracket; the added 1 is the bracket of the outer
  // list.
  EXPECT_EQ(text_error("[" + short16 + "]"),
            "invalid length 16, expected struct Connection with 17 elements at line 1 column " +
                std::to_string(short16.size() + 1));
  // The text path stops at the first byte of the extra `true` and calls it trailing characters,
  // where the value path reports the length 18.
  EXPECT_EQ(text_error("[" + long18 + "]"),
            "trailing characters at line 1 column " + std::to_string(long18.size() - 3));
  EXPECT_EQ(text_error("[" + full.substr(0, full.size() - 1) + ",]]"),
            "trailing comma at line 1 column " + std::to_string(full.size() + 2));
  // A wrong type inside is reported before the missing tail.
  EXPECT_EQ(value_error(R"(["a","n","h","22"])"), "invalid type: string \"22\", expected u16");
  EXPECT_EQ(connection_from_json_array(value_of(full))->id, "a");
  // The array reader on its own names a value of another kind instead of indexing it.
  EXPECT_EQ(connection_from_json_array(value_of("{}")).error(),
            "invalid type: map, expected struct Connection");
  EXPECT_EQ(connection_from_json_array(value_of("\"x\"")).error(),
            "invalid type: string \"x\", expected struct Connection");
}

TEST(ConnectionJson, ListsAreAllOrNothing) {
  const std::string good = kRequired;
  // Two good records come first, yet the result is just the error: no partial list is returned.
  EXPECT_EQ(value_error(good + "," + good + ",{\"id\":1}"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(connection_list_from_json(value_of("{}")).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(connection_list_from_json(value_of("null")).error(), "invalid type: null, expected a sequence");
  auto empty = connection_list_from_text(" \n[ \r\n ]\t\n");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(connection_list_to_json({}), "[]");
}

TEST(ConnectionJson, RoundTripsThroughTextAndBackup) {
  // The values are chosen to be easily damaged: quotes, a backslash, a control character and outer
  // spaces must survive unchanged. An empty password must not turn into an absent one, and proxy
  // port 0 must still count as set.
  Connection c;
  c.id = "id";
  c.name = "n\"ame\\";
  c.host = " Host\t";
  c.port = 65535;
  c.username = "u\x1b";
  c.password = "";
  c.use_key = true;
  c.proxy_type = " SOCKS5 ";
  c.proxy_port = 0;
  c.created_at = "2024-01-01T00:00:00.000Z";
  c.updated_at = "2024-01-02T00:00:00.000Z";
  // The same record is written twice, so the list must keep repeated ids.
  std::string text = connection_list_to_json({c, c});
  auto back = connection_list_from_text(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, (std::vector<Connection>{c, c}));

  nlohmann::json backup = nlohmann::json::array({connection_to_json_value(c)});
  // The backup path goes through a JSON value with sorted keys, then text, then a reader of its
  // own, so equality shows that key order carries no meaning.
  auto restored = connection_list_from_backup(*json::parse_value(json::json_to_text(backup)));
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(restored->front(), c);
}

TEST(ConnectionJson, UnknownValuesCountAgainstTheNestingLimit) {
  // Every opening bracket counts, under a known member or not: the list and
  // the record take two levels, so the 126th skipped bracket is the 128th.
  const auto under_unknown = [](int levels) {
    return "[{\"x\":" + std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "}]";
  };
  // `[{"x":` takes 6 bytes. With 125 levels the brackets end at column 256, and the record's brace
  // at 257 reports the missing `id`, which proves that the skip succeeded.
  EXPECT_EQ(text_error(under_unknown(125)), "missing field `id` at line 1 column 257");
  // The refused bracket is the 126th after those 6 bytes, so the column is 132 however many
  // follow.
  EXPECT_EQ(text_error(under_unknown(126)), "recursion limit exceeded at line 1 column 132");
  EXPECT_EQ(text_error(under_unknown(200)), "recursion limit exceeded at line 1 column 132");
  // The skip stays iterative and stops at the limit: a million levels are
  // refused at once, without exhausting the stack.
  EXPECT_EQ(text_error(under_unknown(1'000'000)), "recursion limit exceeded at line 1 column 132");
}

}  // namespace
}  // namespace tarnvik::model
