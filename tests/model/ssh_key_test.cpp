// SSHKey's JSON forms: the optional updated_at, the 16-place array form.
#include <gtest/gtest.h>

#include "json/value_parse.hpp"
#include "json/writer.hpp"
#include "model/ssh_key_json.hpp"

namespace tarnvik::model {
namespace {

// Checks how SSH key records are read from JSON text, from parsed values and from backup arrays,
// and how they are written back. Text and value readers are tested apart because only the text
// reader can report a line and column. Failures are compared by full message, so wording and the
// choice of which error wins are part of the contract. This helper dereferences the parse result
// directly and therefore needs well-formed input.
nlohmann::json value_of(std::string_view text) { return *json::parse_value(text); }

TEST(SshKeyJson, UpdatedAtIsOptionalAndWrittenAsNull) {
  for (const char* text :
       {R"([{"id":"k","name":"n","key_type":"weird","created_at":"c"}])",
        R"([{"id":"k","name":"n","key_type":"weird","created_at":"c","updated_at":null}])"}) {
    auto list = ssh_key_list_from_text(text);
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(
        ssh_key_to_json(list->front()),
        R"({"id":"k","name":"n","key_type":"weird","algorithm":null,"content":null,)"
        R"("private_content":null,"public_content":null,"certificate_content":null,)"
        R"("passphrase":null,"description":null,"fingerprint":null,"private_fingerprint":null,)"
        R"("public_fingerprint":null,"certificate_fingerprint":null,"created_at":"c","updated_at":null})");
  }
}

TEST(SshKeyJson, Errors) {
  // A wrong type is reported before absent fields: {"id":null} fails on the null, not on the
  // missing name. Among absent fields the first declared one is named, so id wins over key_type.
  // The array form needs all 16 places, even the trailing updated_at that an object may omit.
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"id":"k","name":"n","key_type":"private"}])", "missing field `created_at`"},
      {R"([{"name":"n","created_at":"c"}])", "missing field `id`"},
      {R"([{"id":null}])", "invalid type: null, expected a string"},
      {R"([{"id":"k","name":"n","key_type":"private","created_at":"c","passphrase":null,"privateContent":"x"}])",
       "OK"},
      {R"(["key"])", "invalid type: string \"key\", expected struct SSHKey"},
      {R"([["k","n","t",null,null,null,null,null,null,null,null,null,null,null,"c"]])",
       "invalid length 15, expected struct SSHKey with 16 elements"},
      {R"([["k","n","t",null,null,null,null,null,null,null,null,null,null,null,"c",null,1]])",
       "invalid length 17, expected fewer elements in array"},
      {R"([["k","n","t",null,null,null,null,null,null,null,null,null,null,null,"c",null]])", "OK"},
  };
  for (const auto& [text, error] : cases) {
    auto list = ssh_key_list_from_json(value_of(text));
    EXPECT_EQ(list ? "OK" : list.error(), error) << text;
  }
  // Column 28 is the closing quote of the second "name" key, so the repeat is caught before its
  // value is read.
  EXPECT_EQ(ssh_key_list_from_text(R"([{"id":"k","name":"n","name":"m"}])").error(),
            "duplicate field `name` at line 1 column 28");
}

TEST(SshKeyJson, UnknownKeysAreNotWrittenBackAndBackupSorts) {
  auto key = ssh_key_from_json(value_of(
      R"({"id":"k","name":"n","key_type":"bundle","created_at":"c","privateContent":"x","private_content":"p"})"));
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key->private_content, "p");
  const std::string text = ssh_key_to_json(*key);
  EXPECT_EQ(text.find("privateContent"), std::string::npos);
  // The value form sorts its keys, unlike the declaration order of ssh_key_to_json; 60 characters
  // reach into the third key.
  EXPECT_EQ(json::json_to_text(ssh_key_to_json_value(*key)).substr(0, 60),
            R"({"algorithm":null,"certificate_content":null,"certificate_fi)");
  auto back = ssh_key_list_from_backup(nlohmann::json::array({ssh_key_to_json_value(*key)}));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->front(), *key);
  // Zero-based, so 15 is the last of the 16 array places.
  EXPECT_EQ(ssh_key_key_index("updated_at"), 15u);
}

}  // namespace
}  // namespace tarnvik::model
