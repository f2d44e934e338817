#include "ppk/prepare_key.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "ppk/key_tools.hpp"
#include "ppk/openssh_key_parser.hpp"
#include "util/base64.hpp"

namespace tarnvik::ppk {
namespace {

using testing::KeyTools;
using testing::read_file;

// "type base64" of a libssh key's public part.
std::string public_line(const PreparedKey& key) {
  char* b64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &b64) != SSH_OK) return {};
  std::string line = std::string(ssh_key_type_to_char(ssh_key_type(key.get()))) + " " + b64;
  ssh_string_free_char(b64);
  return line;
}

std::string replace_line(std::string text, const std::string& prefix, const std::string& with) {
  std::regex re("(^|\n)" + prefix + "[^\n]*");
  return std::regex_replace(text, re, "$1" + with, std::regex_constants::format_first_only);
}

struct PuttyCase {
  std::string type;
  int bits;
  std::string pem_label;
};

class PuttyImport : public ::testing::TestWithParam<PuttyCase> {};

TEST_P(PuttyImport, PreparedKeyHasTheOriginalPublicPartInBothVersions) {
  const auto& c = GetParam();
  KeyTools tools;
  for (int version : {2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    auto ppk = tools.putty_key("k" + std::to_string(version), c.type, c.bits, version);
    const std::string expected = tools.public_of_ppk(ppk);
    ASSERT_FALSE(expected.empty());

    // A path and the file's text give keys with the same public part.
    for (const std::string& input : {ppk.string(), read_file(ppk)}) {
      auto prepared = prepare_private_key(input);
      ASSERT_TRUE(prepared) << prepared.error();
      EXPECT_TRUE(prepared->starts_with("-----BEGIN " + c.pem_label + "-----\n")) << *prepared;
      EXPECT_EQ(tools.public_of(tools.write("prepared", *prepared)), expected);
      auto key = decode_private_key(*prepared, std::nullopt);
      ASSERT_TRUE(key) << key.error();
      EXPECT_EQ(public_line(*key), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, PuttyImport,
                         ::testing::Values(PuttyCase{"rsa", 2048, "RSA PRIVATE KEY"},
                                           PuttyCase{"ecdsa", 256, "OPENSSH PRIVATE KEY"},
                                           PuttyCase{"ecdsa", 384, "OPENSSH PRIVATE KEY"},
                                           PuttyCase{"ecdsa", 521, "OPENSSH PRIVATE KEY"},
                                           PuttyCase{"ed25519", 0, "OPENSSH PRIVATE KEY"}));

class PuttyText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools_ = new KeyTools;
    ed25519_ = new std::string(read_file(tools_->putty_key("ed", "ed25519", 0, 2)));
    ed25519_public_ = new std::string(tools_->public_of_ppk(tools_->dir() / "ed.ppk"));
  }
  static void TearDownTestSuite() {
    delete tools_;
    delete ed25519_;
    delete ed25519_public_;
  }
  static std::string public_after_prepare(const std::string& text) {
    auto prepared = prepare_private_key(text);
    if (!prepared) return "error: " + prepared.error();
    auto key = decode_private_key(*prepared, std::nullopt);
    if (!key) return "decode error: " + key.error();
    return public_line(*key);
  }
  static inline KeyTools* tools_ = nullptr;
  static inline std::string* ed25519_ = nullptr;
  static inline std::string* ed25519_public_ = nullptr;
};

TEST_F(PuttyText, LineEndsBlanksAndAWrongMacDoNotMatter) {
  std::string crlf = std::regex_replace(*ed25519_, std::regex("\n"), "\r\n");
  std::string padded = "\n  \n\t " + *ed25519_ + "\n\n   \n";
  std::string wrong_mac = replace_line(*ed25519_, "Private-MAC:", "Private-MAC: 00112233");
  std::string no_encryption_line = replace_line(*ed25519_, "Encryption:", "");
  for (const auto& text : {crlf, padded, wrong_mac, no_encryption_line})
    EXPECT_EQ(public_after_prepare(text), *ed25519_public_) << text;
}

TEST_F(PuttyText, ConversionsDifferInTheirCheckValueButGiveTheSameKey) {
  auto a = prepare_private_key(*ed25519_);
  auto b = prepare_private_key(*ed25519_);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(public_after_prepare(*a), public_after_prepare(*b));
}

TEST_F(PuttyText, VersionsHeadersAndBlobsFailWithTheirTexts) {
  const std::string& k = *ed25519_;
  struct Case {
    std::string text;
    std::string error;
  };
  std::vector<Case> cases{
      {replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-1: ssh-ed25519"),
       "Unsupported PPK version: 1"},
      {replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-x: ssh-ed25519"),
       "Invalid PPK version: 'x'"},
      {replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-300: ssh-ed25519"),
       "Invalid PPK version: '300'"},
      {replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-++3: ssh-ed25519"),
       "Invalid PPK version: '++3'"},
      {replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-0: ssh-ed25519"),
       "Unsupported PPK version: 0"},
      {replace_line(k, "Encryption:", "Encryption: aes256-cbc"),
       "Encrypted PPK keys are not supported. Please decrypt the key in PuTTYgen first."},
      {replace_line(k, "Public-Lines:", "Public-Lines: abc"), "Unexpected end of data reading mpint length"},
      {replace_line(k, "Public-Lines:", "Public-Count: 2"), "Missing Public-Lines in PPK"},
      {replace_line(k, "Private-Lines:", "Private-Count: 1"), "Missing Private-Lines in PPK"},
      {replace_line(replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-2: ssh-foo"),
                    "Public-Lines:", "Public-Count: 2"),
       "Missing Public-Lines in PPK"},
      {replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-2: ssh-foo"),
       "Unsupported key type: ssh-foo"},
      {replace_line(k, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-2: ssh-dss"),
       "DSA keys are not supported"},
      {"PuTTY-User-Key-File-2: ssh-ed25519\nPublic-Lines: 1\n!!!!\nPrivate-Lines: 1\nAAAA\n",
       "Failed to decode public blob: "},
      {"PuTTY-User-Key-File-2: ssh-ed25519\nPublic-Lines: 1\nAAAA\nPrivate-Lines: 1\nAAA\n",
       "Failed to decode private blob: "},
      {"PuTTY-User-Key-File-2: ssh-ed25519\nPublic-Lines: 1\nAAAAAQ==\nPrivate-Lines: 1\n\n",
       "Unexpected end of data reading mpint value"},
      {"PuTTY-User-Key-File-2: ssh-rsa\nPublic-Lines: 1\nAAAAB3NzaC1kc3M=\nPrivate-Lines: 0\n",
       "Public blob is not RSA"},
  };
  for (const auto& c : cases) {
    auto r = prepare_private_key(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error() << "\nexpected: " << c.error;
  }
}

TEST_F(PuttyText, PlusVersionAndLongLineCountsAreRead) {
  std::string plus = replace_line(*ed25519_, "PuTTY-User-Key-File-2:", "PuTTY-User-Key-File-+3: ssh-ed25519");
  // A count beyond the end takes the lines that are left.
  std::string long_count = replace_line(replace_line(*ed25519_, "Private-MAC:", ""),
                                        "Private-Lines:", "Private-Lines: 99999999999999999999");
  for (const auto& text : {plus, long_count}) EXPECT_EQ(public_after_prepare(text), *ed25519_public_) << text;
}

TEST_F(PuttyText, SizeLimitIsCountedAfterTrimming) {
  const std::string& k = *ed25519_;
  auto sized = [&](std::size_t total) {
    std::string head = "Comment: ";
    std::string pad(total - k.size() - head.size(), 'a');
    return k.substr(0, k.size() - 1) + "\n" + head + pad + "\n\n  ";
  };
  std::string at_limit = sized(262'144), over = sized(262'145);
  ASSERT_EQ(over.size() - 4, 262'145u);  // the trailing "\n\n  " is trimmed
  EXPECT_EQ(public_after_prepare(at_limit), *ed25519_public_);
  auto r = prepare_private_key(over);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "PPK file is too large");
}

TEST_F(PuttyText, Ed25519SeedOfAnotherLengthGivesAKeyTheDecoderRefuses) {
  // The real public lines with a private value of 31 bytes.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*ed25519_, m, std::regex("Public-Lines: 2\n([^\n]+)\n([^\n]+)\n")));
  std::string bad = "PuTTY-User-Key-File-3: ssh-ed25519\nPublic-Lines: 2\n" + m[1].str() + "\n" + m[2].str() +
                    "\nPrivate-Lines: 1\nAAAAHwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc=\n";
  auto prepared = prepare_private_key(bad);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_FALSE(decode_private_key(*prepared, std::nullopt));
}

TEST_F(PuttyText, Ed25519PublicKeyThatDoesNotBelongToTheSeedIsRefusedByTheDecoder) {
  std::string other = read_file(tools_->putty_key("other", "ed25519", 0, 2));
  std::smatch pub, priv;
  ASSERT_TRUE(std::regex_search(*ed25519_, pub, std::regex("Public-Lines: 2\n[^\n]+\n[^\n]+\n")));
  ASSERT_TRUE(std::regex_search(other, priv, std::regex("Private-Lines: 1\n[^\n]+\n")));
  std::string mixed = "PuTTY-User-Key-File-2: ssh-ed25519\n" + pub.str() + priv.str();
  auto prepared = prepare_private_key(mixed);
  ASSERT_TRUE(prepared) << prepared.error();
  auto key = decode_private_key(*prepared, std::nullopt);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "the Ed25519 private key does not match its public key");
}

TEST(PrepareKey, EncryptedAndDsaPuttyKeysAreRefused) {
  KeyTools tools;
  auto pass = tools.write("pass", "secret\n");
  auto path = tools.dir() / "enc.ppk";
  auto r = tools.run("/usr/bin/puttygen",
                     {"-t", "ed25519", "-o", path.string(), "--new-passphrase", pass.string(), "-q"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto enc = prepare_private_key(path.string());
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error(), "Encrypted PPK keys are not supported. Please decrypt the key in PuTTYgen first.");

  auto dsa = prepare_private_key(tools.putty_key("dsa", "dsa", 0, 3).string());
  ASSERT_FALSE(dsa);
  EXPECT_EQ(dsa.error(), "DSA keys are not supported");
}

TEST(PrepareKey, OtherTextsPassTrimmedAndUnchanged) {
  KeyTools tools;
  auto key = tools.openssh_key("id", "ed25519", 0);
  std::string text = read_file(key);
  auto from_text = prepare_private_key("  \n" + text + "\n\n");
  ASSERT_TRUE(from_text);
  EXPECT_EQ(*from_text, text.substr(0, text.size() - 1));
  auto from_path = prepare_private_key(key.string());
  ASSERT_TRUE(from_path);
  EXPECT_EQ(*from_path, *from_text);

  // A folder or a missing file is key text, refused later by the decoder.
  for (const std::string& not_a_file : {tools.dir().string(), (tools.dir() / "missing").string()}) {
    auto r = prepare_private_key(not_a_file);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, not_a_file);
    EXPECT_FALSE(decode_private_key(*r, std::nullopt));
  }
}

TEST(PrepareKey, KeyFileThatIsNotUtf8OrCannotBeReadFailsToRead) {
  KeyTools tools;
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  const std::vector<Case> cases{
      {tools.write("bad", std::string("PuTTY-User-Key-File-3: \xff\xfe\n")),
       "Failed to read private key file: stream did not contain valid UTF-8"},
      // A regular file that opens but whose read fails: offset 0 of our own
      // address space is not mapped.
      {"/proc/self/mem", "Failed to read private key file: " + std::string(std::strerror(EIO))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    ASSERT_TRUE(std::filesystem::is_regular_file(c.path));
    auto r = prepare_private_key(c.path.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace tarnvik::ppk

namespace tarnvik::ppk {
namespace {

TEST(DecodeKey, OpensshKeysPlainAndEncryptedWithEachCipher) {
  KeyTools tools;
  struct Case {
    std::string type;
    int bits;
    std::string cipher;
  };
  std::vector<Case> cases{{"ed25519", 0, ""},
                          {"rsa", 2048, ""},
                          {"ecdsa", 256, ""},
                          {"ecdsa", 521, ""},
                          {"ed25519", 0, "aes128-ctr"},
                          {"ed25519", 0, "aes256-cbc"},
                          {"ecdsa", 384, "aes256-gcm@openssh.com"},
                          {"ed25519", 0, "aes128-gcm@openssh.com"},
                          {"rsa", 2048, "chacha20-poly1305@openssh.com"},
                          {"ed25519", 0, "3des-cbc"},
                          {"dsa", 0, "aes256-ctr"}};  // a kind libssh reads itself
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.cipher);
    const std::string pass = c.cipher.empty() ? "" : "pass phrase " + std::to_string(i);
    auto path = tools.openssh_key("id" + std::to_string(i++), c.type, c.bits, c.cipher.empty() ? "" : pass,
                                  false, c.cipher);
    const std::string expected = tools.public_of(path, pass);
    auto prepared = prepare_private_key(path.string());
    ASSERT_TRUE(prepared);
    auto key =
        decode_private_key(*prepared, pass.empty() ? std::nullopt : std::optional<std::string_view>(pass));
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(public_line(*key), expected);
    if (!pass.empty()) {
      auto wrong = decode_private_key(*prepared, std::string_view("not it"));
      ASSERT_FALSE(wrong);
      EXPECT_EQ(wrong.error(), "cryptographic error");
      EXPECT_FALSE(decode_private_key(*prepared, std::nullopt));
    }
  }
}

TEST(DecodeKey, PemKeysAndEncryptedPemWithoutPassphraseDoNotPrompt) {
  KeyTools tools;
  auto rsa = tools.openssh_key("rsa", "rsa", 2048, "", true);
  auto rsa_enc = tools.openssh_key("rsa_enc", "rsa", 2048, "secret", true);
  auto ec = tools.openssh_key("ec", "ecdsa", 256, "", true);
  for (const auto& [path, pass] :
       std::vector<std::pair<std::filesystem::path, std::string>>{{rsa, ""}, {rsa_enc, "secret"}, {ec, ""}}) {
    auto key = decode_private_key(read_file(path),
                                  pass.empty() ? std::nullopt : std::optional<std::string_view>(pass));
    ASSERT_TRUE(key) << path << ": " << key.error();
    EXPECT_EQ(public_line(*key), tools.public_of(path, pass));
  }
  // Would block on the terminal if OpenSSL were left to ask.
  EXPECT_FALSE(decode_private_key(read_file(rsa_enc), std::nullopt));
  EXPECT_FALSE(decode_private_key(read_file(rsa_enc), std::string_view("wrong")));
}

// The key text with the bcrypt round count of its header set to `rounds`.
std::string with_rounds(const std::string& pem, std::uint32_t rounds) {
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  const std::string end = "-----END OPENSSH PRIVATE KEY-----";
  const auto body_at = pem.find(begin) + begin.size();
  std::string body = pem.substr(body_at, pem.find(end) - body_at);
  std::erase(body, '\n');
  auto blob = util::base64_decode(body).value();
  const auto u32_at = [&](std::size_t at) {
    return std::size_t{blob[at]} << 24 | std::size_t{blob[at + 1]} << 16 | std::size_t{blob[at + 2]} << 8 |
           std::size_t{blob[at + 3]};
  };
  std::size_t at = std::string_view("openssh-key-v1").size() + 1;
  at += 4 + u32_at(at);  // cipher
  at += 4 + u32_at(at);  // kdf
  at += 4;  // the options' length
  at += 4 + u32_at(at);  // salt
  for (int i = 0; i < 4; ++i)
    blob[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rounds >> (24 - 8 * i));
  const std::string encoded = util::base64_encode(blob);
  std::string out = begin;
  for (std::size_t i = 0; i < encoded.size(); i += 70) out += encoded.substr(i, 70) + "\n";
  return out + end + "\n";
}

TEST(DecodeKey, ARoundCountBeyondWhatGeneratorsUseIsRefusedAtOnce) {
  KeyTools tools;
  const std::string pem = read_file(tools.openssh_key("many", "ed25519", 0, "pass", false, "aes256-ctr"));
  for (const std::uint32_t rounds : {0xFFFFFFFFu, kMaxBcryptRounds + 1}) {
    SCOPED_TRACE(rounds);
    const auto start = std::chrono::steady_clock::now();
    auto key = decode_private_key(with_rounds(pem, rounds), std::string_view("pass"));
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "the key's bcrypt round count (" + std::to_string(rounds) +
                               ") is beyond the 1024 that key generators use");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // The rewriting itself keeps a key readable: a count within the bound decodes.
  auto key = decode_private_key(with_rounds(pem, 16), std::string_view("pass"));
  ASSERT_TRUE(key) << key.error();
}

}  // namespace
}  // namespace tarnvik::ppk
