#include "ppk/ppk_export.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <sodium.h>

#include "ppk/key_tools.hpp"
#include "ppk/openssh_key_parser.hpp"
#include "ppk/openssh_writer.hpp"
#include "ppk/prepare_key.hpp"
#include "ppk/text.hpp"
#include "ppk/wire.hpp"

namespace tarnvik::ppk {
namespace {

using testing::KeyTools;
using testing::read_file;

std::string str(const SecretText& t) { return std::string(t.data(), t.size()); }

std::string export_text(const std::string& key, std::optional<std::string_view> pass = std::nullopt,
                        std::optional<std::string_view> comment = std::nullopt) {
  auto r = private_key_to_ppk(key, pass, comment);
  return r ? str(*r) : "error: " + r.error();
}

// Base64 lines under a "-Lines" header of a PPK text.
std::vector<std::string> block(const std::string& ppk, const std::string& header) {
  std::smatch m;
  std::regex re(header + ": ([0-9]+)\n");
  if (!std::regex_search(ppk, m, re)) return {};
  std::vector<std::string> lines;
  std::string rest = m.suffix();
  for (int i = 0, n = std::stoi(m[1]); i < n; ++i) {
    auto lf = rest.find('\n');
    lines.push_back(rest.substr(0, lf));
    rest = rest.substr(lf + 1);
  }
  return lines;
}

struct Source {
  std::string name, type;
  int bits;
  bool pem;
  bool reencrypt;  // passphrase set afterwards with ssh-keygen -p
};

class Export : public ::testing::TestWithParam<Source> {};

TEST_P(Export, PuttygenReadsTheSamePublicKeyAndAcceptsTheMac) {
  const auto& s = GetParam();
  KeyTools tools;
  auto path = tools.openssh_key(s.name, s.type, s.bits, "", s.pem);
  const std::string expected = tools.public_of(path);
  ASSERT_FALSE(expected.empty());  // else two failed look-ups would compare equal
  std::optional<std::string_view> pass;
  if (s.reencrypt) {
    auto r = tools.run("/usr/bin/ssh-keygen", {"-p", "-q", "-f", path.string(), "-P", "", "-N", "new pass"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    pass = "  new pass ";  // used trimmed
  }
  const std::string text = read_file(path);
  const std::string ppk = export_text(text, pass, std::string_view("  web-private  "));
  ASSERT_TRUE(ppk.starts_with("PuTTY-User-Key-File-3: ")) << ppk;
  EXPECT_NE(ppk.find("\nEncryption: none\nComment: web-private\n"), std::string::npos) << ppk;
  EXPECT_EQ(ppk, export_text(text, pass, std::string_view("web-private")));  // deterministic

  auto file = tools.write("out.ppk", ppk);
  EXPECT_EQ(tools.public_of_ppk(file), expected);
  EXPECT_TRUE(tools.puttygen_accepts(file));  // loads the private part, so checks the MAC

  // Our own import reads it back to the same key.
  auto prepared = prepare_private_key(file.string());
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(tools.public_of(tools.write("back", *prepared)), expected);
  for (const auto& line : block(ppk, "Public-Lines")) EXPECT_LE(line.size(), 64u);
  for (const auto& line : block(ppk, "Private-Lines")) EXPECT_LE(line.size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Export,
    ::testing::Values(Source{"rsa", "rsa", 2048, false, false}, Source{"rsa_enc", "rsa", 3072, false, true},
                      Source{"pkcs1", "rsa", 2048, true, false}, Source{"ec256", "ecdsa", 256, false, false},
                      Source{"ec384_enc", "ecdsa", 384, false, true},
                      Source{"ec521", "ecdsa", 521, false, false}, Source{"ed", "ed25519", 0, false, false},
                      Source{"ed_enc", "ed25519", 0, false, true}),
    [](const auto& info) { return info.param.name; });

TEST(ExportShape, Rsa2048HasSixPublicLinesAndEd25519A36BytePrivateBlob) {
  KeyTools tools;
  std::string ppk = export_text(read_file(tools.openssh_key("rsa", "rsa", 2048)));
  auto pub = block(ppk, "Public-Lines");
  ASSERT_EQ(pub.size(), 6u) << ppk;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pub[i].size(), 64u);
  EXPECT_EQ(pub[5].size(), 52u);

  std::string ed = export_text(read_file(tools.openssh_key("ed", "ed25519", 0)));
  auto priv = block(ed, "Private-Lines");
  ASSERT_EQ(priv.size(), 1u) << ed;
  auto blob = base64_decode(priv[0]);
  ASSERT_TRUE(blob);
  ASSERT_EQ(blob->size(), 36u);
  EXPECT_EQ((*blob)[3], 32);
  EXPECT_TRUE(std::regex_search(ed, std::regex("\nComment: \nPublic-Lines: ")));
  EXPECT_TRUE(std::regex_search(ed, std::regex("\nPrivate-MAC: [0-9a-f]{64}\n$")));
  EXPECT_TRUE(tools.puttygen_accepts(tools.write("ed.ppk", ed)));  // MAC over the empty comment
}

// The MAC check above is only as good as the helper: a PPK whose MAC line was
// altered must be refused, whether puttygen or our export wrote it.
TEST(ExportShape, PuttygenRefusesAnAlteredMac) {
  KeyTools tools;
  const std::string puttys = read_file(tools.putty_key("theirs", "ed25519", 0, 3));
  const std::string ours =
      export_text(read_file(tools.openssh_key("ours", "ecdsa", 256)), std::nullopt, std::string_view("c"));
  for (const auto& [name, ppk] : {std::pair{"puttygen", puttys}, std::pair{"export", ours}}) {
    SCOPED_TRACE(name);
    const auto at = ppk.find("\nPrivate-MAC: ");
    ASSERT_NE(at, std::string::npos) << ppk;
    const auto digit = at + 14;  // first hex digit of the MAC
    std::string flipped = ppk;
    flipped[digit] = flipped[digit] == '0' ? '1' : '0';
    std::string zeroed = ppk.substr(0, digit) + std::string(64, '0') + "\n";
    ASSERT_EQ(zeroed.size(), ppk.size());
    EXPECT_TRUE(tools.puttygen_accepts(tools.write("good.ppk", ppk)));
    for (const auto& bad : {flipped, zeroed}) {
      auto file = tools.write("bad.ppk", bad);
      EXPECT_FALSE(tools.public_of_ppk(file).empty());  // the public lines still read
      EXPECT_FALSE(tools.puttygen_accepts(file)) << bad;
    }
  }
}

// A comment is one header line: its line breaks must not start lines of
// their own, on either road and under the MAC too.
TEST(ExportShape, LineBreaksAndNulsInTheCommentBecomeSpaces) {
  KeyTools tools;
  const std::string openssh = read_file(tools.openssh_key("ec", "ecdsa", 256));
  const std::string pkcs1 = read_file(tools.openssh_key("p1", "rsa", 2048, "", true));
  struct Case {
    std::string comment, written;
  };
  const std::vector<Case> cases{{"web\nprivate", "web private"},
                                {" a\r\nb\rc \n", "a  b c"},
                                {"\r\nPrivate-MAC: 00\n", "Private-MAC: 00"},
                                {std::string("a\0b", 3), "a b"}};
  int i = 0;
  for (const auto& [road, key] : {std::pair{"openssh", openssh}, std::pair{"pkcs1", pkcs1}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road) + " " + c.written);
      const std::string ppk = export_text(key, std::nullopt, c.comment);
      ASSERT_TRUE(ppk.starts_with("PuTTY-User-Key-File-3: ")) << ppk;
      EXPECT_NE(ppk.find("\nEncryption: none\nComment: " + c.written + "\nPublic-Lines: "), std::string::npos)
          << ppk;
      EXPECT_EQ(ppk.find('\r'), std::string::npos);
      auto file = tools.write("c" + std::to_string(i++) + ".ppk", ppk);
      EXPECT_TRUE(tools.puttygen_accepts(file)) << ppk;  // the MAC covers the comment as written
      auto shown =
          tools.run("/usr/bin/puttygen", {file.string(), "-O", "public-openssh"});  // ends in the comment
      EXPECT_EQ(shown.exit_code, 0) << shown.err;
      EXPECT_TRUE(shown.out.ends_with(" " + c.written + "\n")) << shown.out;
    }
  }
}

TEST(ExportShape, Ed25519SeedsWithLeadingZeroOrHighBitStayByteStrings) {
  // Seeds chosen so the first byte is 0x00 and 0xff: a number encoding
  // would drop or pad them.
  for (std::uint8_t first : {std::uint8_t{0x00}, std::uint8_t{0xff}}) {
    std::uint8_t seed[32];
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(first + i * 7);
    seed[0] = first;
    std::uint8_t pk[32], sk[64];
    ASSERT_EQ(crypto_sign_seed_keypair(pk, sk, seed), 0);
    Bytes pk_s = write_ssh_string(std::span<const std::uint8_t>(pk, 32));
    Bytes fields = pk_s;
    append(fields, write_ssh_string(std::span<const std::uint8_t>(sk, 64)));
    auto text = write_openssh_private_key("ssh-ed25519", build_key_blob("ssh-ed25519", {pk_s}), fields);
    ASSERT_TRUE(text);
    std::string ppk = export_text(str(*text));
    auto priv = base64_decode(block(ppk, "Private-Lines").at(0));
    ASSERT_TRUE(priv);
    ASSERT_EQ(priv->size(), 36u);
    EXPECT_TRUE(std::equal(seed, seed + 32, priv->begin() + 4));
    // And the import reads it back to the same key.
    auto prepared = prepare_private_key(ppk);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_TRUE(decode_private_key(*prepared, std::nullopt));
  }
}

TEST(ExportInputs, PuttyTextComesBackTrimmedWithOneLineFeed) {
  for (const std::string& body :
       {std::string("PuTTY-User-Key-File-3: ssh-ed25519\nbroken"), std::string("PuTTY-User-Key-File-2: x")}) {
    EXPECT_EQ(export_text("\n " + body + "\n\n\n", std::string_view("p"), std::string_view("c")),
              body + "\n");
  }
}

TEST(ExportInputs, PassphraseIsIgnoredForUnencryptedKeys) {
  KeyTools tools;
  std::string key = read_file(tools.openssh_key("ed", "ed25519", 0));
  EXPECT_EQ(export_text(key), export_text(key, std::string_view("anything")));
}

TEST(ExportErrors, TextsOfEachRoad) {
  KeyTools tools;
  std::string enc = read_file(tools.openssh_key("enc", "ed25519", 0, "right"));
  std::string pkcs8 = read_file([&] {
    auto p = tools.openssh_key("p8", "rsa", 2048);
    auto r =
        tools.run("/usr/bin/ssh-keygen", {"-p", "-q", "-f", p.string(), "-P", "", "-N", "", "-m", "PKCS8"});
    if (r.exit_code != 0) ADD_FAILURE() << r.err;
    return p;
  }());
  std::string sec1 = read_file(tools.openssh_key("sec1", "ecdsa", 256, "", true));
  std::string pkcs1_enc = read_file(tools.openssh_key("p1enc", "rsa", 2048, "secret", true));
  std::string pkcs1 = read_file(tools.openssh_key("p1", "rsa", 2048, "", true));
  ASSERT_NE(pkcs8.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  ASSERT_NE(sec1.find("-----BEGIN EC PRIVATE KEY-----"), std::string::npos);
  ASSERT_NE(pkcs1_enc.find("ENCRYPTED"), std::string::npos);

  struct Case {
    std::string key;
    std::optional<std::string> pass;
    std::string error;  // exact, or a prefix when it ends in ": "
  };
  std::vector<Case> cases{
      {" \n\t ", std::nullopt, "Private key content is empty"},
      {enc, std::nullopt, "This private key is encrypted. Save its passphrase in Keychain first."},
      {enc, "   ", "This private key is encrypted. Save its passphrase in Keychain first."},
      {enc, "wrong", "Failed to decrypt private key: cryptographic error"},
      {pkcs8, std::nullopt, "Failed to parse private key: "},
      {sec1, std::nullopt, "Failed to parse private key: "},
      {pkcs1_enc, "secret", "Failed to parse RSA private key: "},
      {"garbage -----BEGIN RSA PRIVATE KEY----- garbage", std::nullopt, "Failed to parse RSA private key: "},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----", std::nullopt,
       "Failed to parse private key: "},
      {"just text", std::nullopt, "Failed to parse private key: "},
  };
  for (const auto& c : cases) {
    auto r = private_key_to_ppk(c.key, c.pass ? std::optional<std::string_view>(*c.pass) : std::nullopt,
                                std::nullopt);
    ASSERT_FALSE(r) << c.key;
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.error) && r.error().size() > c.error.size()) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // The PKCS#1 boundary anywhere selects that road, and the PEM reader skips
  // the lines before it.
  auto framed = private_key_to_ppk("note\n" + pkcs1, std::nullopt, std::nullopt);
  ASSERT_TRUE(framed) << framed.error();
  EXPECT_TRUE(str(*framed).starts_with("PuTTY-User-Key-File-3: ssh-rsa\n"));
  EXPECT_EQ(str(*framed), export_text(pkcs1));
}

TEST(ExportErrors, DsaAndInvalidRsaNumbersAreRefused) {
  KeyTools tools;
  auto dsa =
      tools.run("/usr/bin/ssh-keygen", {"-q", "-t", "dsa", "-f", (tools.dir() / "dsa").string(), "-N", ""});
  if (dsa.exit_code == 0) {
    EXPECT_EQ(export_text(read_file(tools.dir() / "dsa")),
              "error: Only RSA, ECDSA, and Ed25519 private keys can be exported as PPK");
  }

  auto file = decode_openssh_key_file(read_file(tools.openssh_key("rsa", "rsa", 2048)));
  ASSERT_TRUE(file);
  auto key = read_openssh_private_key(*file);
  ASSERT_TRUE(key);
  const Bytes negative{0x80, 0x01}, empty{};
  auto with = [&](int which, const Bytes& value) {
    std::array<Bytes, 6> f{key->n, key->e, key->d, key->iqmp, key->p, key->q};
    f[static_cast<std::size_t>(which)] = value;
    Bytes fields;
    for (const auto& v : f) append(fields, write_ssh_string(v));
    auto text = write_openssh_private_key("ssh-rsa", key->public_blob, fields);
    return export_text(str(*text));
  };
  EXPECT_EQ(with(2, negative), "error: RSA private exponent is invalid");
  EXPECT_EQ(with(4, empty), "error: RSA prime p is invalid");
  EXPECT_EQ(with(5, negative), "error: RSA prime q is invalid");
  EXPECT_EQ(with(3, empty), "error: RSA iqmp is invalid");
}

}  // namespace
}  // namespace tarnvik::ppk
