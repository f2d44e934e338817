// The encryption envelope: absent optional keys left out, byte-exact pretty
// and compact texts, the 2-to-4 array form, and the file-level text errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/encrypted_data.hpp"

namespace tarnvik::model {
namespace {

// Checks the envelope text in both directions: a full record is written in pretty and compact form
// and read back, and a table of inputs covers both the object and the array spelling. A record
// without `salt` and `kdf` is called legacy here and is valid. Reading always starts from text, so
// each expected error carries a position.
const EncryptedData kFull{"ZGF0YQ==", "bm9uY2Vub25jZQ==", "c2FsdHNhbHRzYWx0c2FsdA==", "argon2id"};

TEST(EncryptedDataJson, PrettyAndCompactTexts) {
  EXPECT_EQ(encrypted_data_to_json_pretty(kFull),
            "{\n"
            "  \"data\": \"ZGF0YQ==\",\n"
            "  \"nonce\": \"bm9uY2Vub25jZQ==\",\n"
            "  \"salt\": \"c2FsdHNhbHRzYWx0c2FsdA==\",\n"
            "  \"kdf\": \"argon2id\"\n"
            "}");
  const std::string compact = encrypted_data_to_json(kFull);
  EXPECT_EQ(
      compact,
      R"({"data":"ZGF0YQ==","nonce":"bm9uY2Vub25jZQ==","salt":"c2FsdHNhbHRzYWx0c2FsdA==","kdf":"argon2id"})");
  // Three commas separate four members, and none of the sample values contains a comma or a space
  // that would upset these two checks.
  EXPECT_EQ(std::count(compact.begin(), compact.end(), ','), 3);
  EXPECT_EQ(compact.find(' '), std::string::npos);

  // Unset optional members vanish from the output, unlike those of a connection, which are written
  // as null.
  const EncryptedData legacy{"d", "n", std::nullopt, std::nullopt};
  EXPECT_EQ(encrypted_data_to_json_pretty(legacy), "{\n  \"data\": \"d\",\n  \"nonce\": \"n\"\n}");
  EXPECT_EQ(encrypted_data_to_json(legacy), R"({"data":"d","nonce":"n"})");

  for (const auto& text : {encrypted_data_to_json_pretty(kFull), compact}) {
    auto back = encrypted_data_from_json(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, kFull);
  }
}

TEST(EncryptedDataJson, Reading) {
  struct Case {
    // `outcome` is "legacy", "full" or the complete error text.
    std::string text, outcome;
  };
  // Null and absence mean the same for `salt` and `kdf`, but a null still counts as seen, so a
  // second `salt` is a duplicate. In array form the last two elements may be left out, yet the
  // length error speaks of 4. A fifth element is refused at its first byte, column 18.
  const Case cases[] = {
      {R"({"nonce":"n","data":"d","version":3})", "legacy"},
      {R"({"data":"d","nonce":"n","salt":null,"kdf":null})", "legacy"},
      {R"(["d","n"])", "legacy"},
      {R"(["d","n",null])", "legacy"},
      {"{\"data\":\"d\",\"nonce\":\"n\"}\n", "legacy"},
      {R"(["d","n","s","k"])", "full"},
      {R"(["d"])", "invalid length 1, expected struct EncryptedData with 4 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct EncryptedData with 4 elements at line 1 column 2"},
      {R"(["d","n","s","k","x"])", "trailing characters at line 1 column 18"},
      {R"({"data":"d","nonce":"n","salt":null,"salt":"s"})", "duplicate field `salt` at line 1 column 42"},
      {R"({"nonce":"n"})", "missing field `data` at line 1 column 13"},
      {R"({"data":"d"})", "missing field `nonce` at line 1 column 12"},
      {R"({"data":1,"nonce":"n"})", "invalid type: integer `1`, expected a string at line 1 column 9"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\"x\"", "invalid type: string \"x\", expected struct EncryptedData at line 1 column 3"},
      {R"({"data":"d","nonce":"n"} {})", "trailing characters at line 1 column 26"},
  };
  for (const auto& c : cases) {
    auto e = encrypted_data_from_json(c.text);
    std::string got;
    if (!e) {
      got = e.error();
    } else if (e->salt || e->kdf) {
      // One optional member is enough to enter this branch, so a record with just `salt` compares
      // unequal and shows up as "other".
      got = *e == EncryptedData{"d", "n", "s", "k"} ? "full" : "other";
    } else {
      got = e->data == "d" && e->nonce == "n" ? "legacy" : "other";
    }
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

}  // namespace
}  // namespace tarnvik::model
