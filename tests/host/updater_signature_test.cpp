// Package signatures against files that the real `minisign` tool writes.
#include <gtest/gtest.h>

#include "host_core/update/minisign.hpp"
#include "peers/minisign.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarnvik::host::update;
namespace peers = tarnvik::peers;

class MinisignFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in `SetUp` also keeps the test body from running, so no test sees the key pairs or
    // the package path unset.
    if (!peers::ensure_minisign()) GTEST_SKIP() << "minisign is not installed and cannot be installed here";
    key_ = peers::minisign_keygen(dir_.path(), "release");
    other_ = peers::minisign_keygen(dir_.path(), "other");
    package_ = dir_.path() / "package";
    peers::write_text(package_, content_);
  }

  // A helper that returns a value cannot use `ASSERT_*`, which returns nothing. A parse error is
  // therefore recorded with `EXPECT_TRUE`, and an empty key lets the caller carry on.
  MinisignPublicKey key(const peers::MinisignKeyPair& pair) {
    auto k = parse_public_key(peers::read_text(pair.public_key));
    EXPECT_TRUE(k) << (k ? "" : k.error());
    return k ? *k : MinisignPublicKey{};
  }
  MinisignSignature signature(const std::string& text) {
    auto s = parse_signature(text);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : MinisignSignature{};
  }

  tarnvik::testing::TempDir dir_;
  peers::MinisignKeyPair key_, other_;
  std::filesystem::path package_;
  // The first byte is a string of its own because a `\x` escape takes in every hex digit that
  // follows, and the `E` of `ELF` is one. The whole content is 1 + 14 + 70000 = 70015 bytes.
  std::string content_ = std::string("\x7f") + "ELF new build\n" + std::string(70000, 'x');
};

TEST_F(MinisignFiles, VerifiesBothFormatsWithTheSignersKey) {
  // The legacy format signs the file's bytes and the newer one a hash of them. `verify_signature`
  // gets the plain content both times and has to choose by `prehashed`.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const auto sig = signature(peers::minisign_sign(key_, package_, "release 0.2.0", legacy));
    EXPECT_EQ(sig.prehashed, !legacy);
    EXPECT_EQ(sig.trusted_comment, "release 0.2.0");
    const auto k = key(key_);
    EXPECT_EQ(sig.key_id, k.key_id);
    // The id as the key file's comment shows it (minisign drops leading zeros).
    std::string shown = key_id_text(k.key_id);
    // An id shown as `00A1...` becomes `A1...`; the newline in the search below makes the id match
    // up to its last digit.
    shown.erase(0, shown.find_first_not_of('0'));
    EXPECT_NE(peers::read_text(key_.public_key).find("minisign public key " + shown + "\n"),
              std::string::npos);
    EXPECT_TRUE(verify_signature(k, sig, content_));
  }
}

TEST_F(MinisignFiles, RefusesEveryAlteration) {
  const std::string sig_text = peers::minisign_sign(key_, package_);
  const auto good = signature(sig_text);
  const auto k = key(key_);

  std::string flipped = content_;
  // Byte 35007 lies in the run of `x`, so one `x` becomes `y` and the length stays the same.
  flipped[flipped.size() / 2] ^= 0x01;
  // The other key's signature, relabelled with the release key's id: only
  // the signature check itself can catch it.
  auto forged = signature(peers::minisign_sign(other_, package_));
  forged.key_id = good.key_id;
  auto comment = good;
  // The signature over the package still holds here. Only the second signature, which covers the
  // trusted comment, can notice the edit, and so this case has its own message.
  comment.trusted_comment += " (edited)";
  auto sig_bit = good;
  // Changes one bit of the signature bytes and leaves the key id alone, so the id comparison
  // passes and the signature check has to fail.
  sig_bit.signature[0] ^= 0x80;

  struct Case {
    const char* name;
    MinisignSignature sig;
    std::string data;
    std::string error;
  } cases[] = {
      {"flipped byte in the package", good, flipped, "the signature does not match the package"},
      {"truncated package", good, content_.substr(0, content_.size() - 1),
       "the signature does not match the package"},
      {"another key", signature(peers::minisign_sign(other_, package_)), content_,
       "the signature was made with another key (key id " + key_id_text(key(other_).key_id) + ", expected " +
           key_id_text(k.key_id) + ")"},
      {"another key under this key's id", forged, content_, "the signature does not match the package"},
      {"flipped signature bit", sig_bit, content_, "the signature does not match the package"},
      {"edited trusted comment", comment, content_, "the signature's trusted comment has been altered"},
  };
  // The key id is compared before the signature: a foreign key is reported with both ids, while
  // the relabelled one gets as far as the signature check and fails there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = verify_signature(k, c.sig, c.data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(MinisignFiles, RefusesMalformedFiles) {
  const std::string sig = peers::minisign_sign(key_, package_);
  const std::string pub = peers::read_text(key_.public_key);
  // Returns line `n`, counted from 0, without its newline: for "a\nb\n" and 1, `start` becomes 2
  // and the result is "b". The line must exist, because a failed `find` plus one wraps to 0 and
  // the search begins again at the first line.
  auto line = [](const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  // The four-line signature file with line n replaced.
  auto with_line = [&](const std::string& text, int n, const std::string& replacement) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += (i == n ? replacement : line(text, i)) + "\n";
    return out;
  };
  const std::string key_line = line(pub, 1);
  const std::string sig_line = line(sig, 1);
  // Algorithm bytes of the key: "Ed" becomes "Ex" (the first base64 group).
  std::string bad_alg = key_line;
  // Four base64 characters stand for three bytes, so the byte after the algorithm changes too, but
  // the decoded length does not; the length check passes and the algorithm check is reached.
  bad_alg.replace(0, 4, "RXh/");
  ASSERT_NE(bad_alg, key_line);

  // The 42 key bytes take 56 characters. Dropping the first leaves 55, which is no multiple of
  // four and so not base64, while the eight characters of the short key decode cleanly to 6 bytes
  // and fail on length.
  struct KeyCase {
    const char* name;
    std::string text;
    const char* error;
  } key_cases[] = {
      {"no comment", key_line + "\n", "not a minisign public key"},
      {"not base64", line(pub, 0) + "\n" + key_line.substr(1) + "\n", "the key line is not base64"},
      {"short key", line(pub, 0) + "\nRWQAAAAA\n", "the key has 6 bytes, expected 42"},
      {"other algorithm", line(pub, 0) + "\n" + bad_alg + "\n", "the key is not an Ed25519 key"},
  };
  for (const auto& c : key_cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_public_key(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }

  std::string other_alg = sig_line;
  other_alg.replace(0, 4, "RXh/");
  // The lengths are cut at whole base64 groups so that decoding succeeds and the size check is
  // what fails. 74 bytes take 100 characters, and the first 96 give 72 bytes; 64 bytes take 88,
  // and the first 84 give 63. An extra `=` makes 101 characters, which cannot be decoded.
  struct SigCase {
    const char* name;
    std::string text;
    const char* error;
  } sig_cases[] = {
      {"only two lines", line(sig, 0) + "\n" + sig_line + "\n", "not a minisign signature"},
      {"no trusted comment", with_line(sig, 2, "comment: x"), "not a minisign signature"},
      {"signature not base64", with_line(sig, 1, sig_line + "="), "the signature line is not base64"},
      {"short signature", with_line(sig, 1, sig_line.substr(0, 96)),
       "the signature has 72 bytes, expected 74"},
      {"other algorithm", with_line(sig, 1, other_alg), "unsupported signature algorithm"},
      {"short global signature", with_line(sig, 3, line(sig, 3).substr(0, 84)),
       "the trusted comment's signature has 63 bytes, expected 64"},
  };
  for (const auto& c : sig_cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_signature(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  // Line ends written as CR LF read the same.
  std::string crlf;
  for (char ch : sig) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  auto r = parse_signature(crlf);
  ASSERT_TRUE(r) << r.error();
  // Parsing alone would not prove the point: the trusted comment is signed too, so a carriage
  // return left at its end would make this check fail.
  EXPECT_TRUE(verify_signature(key(key_), *r, content_));
}

}  // namespace
