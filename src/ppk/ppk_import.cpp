#include "ppk/ppk_import.hpp"

#include "ppk/openssh_writer.hpp"
#include "ppk/putty_reader.hpp"
#include "ppk/rsa_ops.hpp"
#include "ppk/wire.hpp"

namespace tarnvik::ppk {

namespace {

// Every blob field is read as a plain SSH string; the fault names the field
// kind as users of PuTTY files see it.
class BlobFields {
 public:
  explicit BlobFields(std::span<const std::uint8_t> blob) : reader_(blob) {}
  std::span<const std::uint8_t> read_mpint() { return reader_.string(); }
  Result<void> status() const {
    switch (reader_.fault()) {
      case WireReader::Fault::None:
        return {};
      case WireReader::Fault::ShortLength:
        return fail("Unexpected end of data reading mpint length");
      case WireReader::Fault::ShortValue:
        return fail("Unexpected end of data reading mpint value");
    }
    return {};
  }

 private:
  WireReader reader_;
};

Result<SecretText> convert_rsa(const PuttyKey& key) {
  BlobFields pub(key.public_blob);
  auto type = pub.read_mpint();
  if (auto st = pub.status(); !st) return st.failure();
  if (as_text(type) != "ssh-rsa") return fail("Public blob is not RSA");
  auto e = pub.read_mpint();
  auto n = pub.read_mpint();
  if (auto st = pub.status(); !st) return st.failure();
  BlobFields priv(key.private_blob);
  auto d = priv.read_mpint();
  auto p = priv.read_mpint();
  auto q = priv.read_mpint();
  priv.read_mpint();  // iqmp: recomputed from p and q
  if (auto st = priv.status(); !st) return st.failure();
  return rsa_pkcs1_pem(n, e, d, p, q);
}

Result<SecretText> convert_ecdsa(const PuttyKey& key) {
  BlobFields pub(key.public_blob);
  auto type = pub.read_mpint();
  auto curve = pub.read_mpint();
  auto point = pub.read_mpint();
  if (auto st = pub.status(); !st) return st.failure();
  BlobFields priv(key.private_blob);
  auto d = priv.read_mpint();
  if (auto st = priv.status(); !st) return st.failure();

  Bytes curve_s = write_ssh_string(curve), point_s = write_ssh_string(point);
  Bytes blob = build_key_blob(as_text(type), {curve_s, point_s});
  Bytes fields = curve_s;
  append(fields, point_s);
  append(fields, write_mpint(d));
  return write_openssh_private_key(as_text(type), blob, fields);
}

Result<SecretText> convert_ed25519(const PuttyKey& key) {
  BlobFields pub(key.public_blob);
  pub.read_mpint();  // key type name: line 1 already chose Ed25519
  auto a = pub.read_mpint();
  if (auto st = pub.status(); !st) return st.failure();
  BlobFields priv(key.private_blob);
  auto k = priv.read_mpint();
  if (auto st = priv.status(); !st) return st.failure();

  Bytes a_s = write_ssh_string(a);
  Bytes blob = build_key_blob("ssh-ed25519", {a_s});
  Bytes secret = to_bytes(k);
  append(secret, a);
  Bytes fields = a_s;
  append(fields, write_ssh_string(secret));
  return write_openssh_private_key("ssh-ed25519", blob, fields);
}

}  // namespace

Result<SecretText> ppk_to_openssh(std::string_view text) {
  auto key = read_putty_key(text);
  if (!key) return key.failure();
  const std::string& type = key->key_type;
  if (type == "ssh-ed25519") return convert_ed25519(*key);
  if (type == "ssh-rsa") return convert_rsa(*key);
  if (type == "ecdsa-sha2-nistp256" || type == "ecdsa-sha2-nistp384" || type == "ecdsa-sha2-nistp521")
    return convert_ecdsa(*key);
  if (type == "ssh-dss") return fail("DSA keys are not supported");
  return fail("Unsupported key type: " + type);
}

}  // namespace tarnvik::ppk
