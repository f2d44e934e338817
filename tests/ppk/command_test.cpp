// convert_private_key_to_ppk through the real command table (tarnvik-invoke).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ppk/key_tools.hpp"

namespace tarnvik::ppk {
namespace {

using testing::KeyTools;
using testing::read_file;

nlohmann::json invoke(KeyTools& tools, const nlohmann::json& args,
                      const std::string& command = "convert_private_key_to_ppk") {
  testing::ProcessOptions options;
  options.args = {command, args.dump()};
  options.env = testing::base_env(tools.dir());
  options.env["GOOGLE_CLIENT_ID_DESKTOP"] = "test-client";
  options.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = "test-secret";
  options.cwd = tools.dir();
  options.timeout_seconds = 30;  // a passphrase prompt would hang until killed
  auto r = testing::run_process(TARNVIK_INVOKE_PATH, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto lf = r.out.find('\n');
  return nlohmann::json::parse(r.out.substr(0, lf), nullptr, false);
}

TEST(ConvertCommand, AnswersThePpkTextOrTheErrorText) {
  KeyTools tools;
  auto key = tools.openssh_key("id", "ed25519", 0, "pw");
  auto ok =
      invoke(tools, {{"privateKey", read_file(key)}, {"passphrase", "pw"}, {"comment", " c "}, {"extra", 1}});
  ASSERT_TRUE(ok.contains("ok")) << ok.dump();
  const std::string ppk = ok["ok"].get<std::string>();
  EXPECT_NE(ppk.find("\nComment: c\n"), std::string::npos);
  EXPECT_EQ(tools.public_of_ppk(tools.write("out.ppk", ppk)), tools.public_of(key, "pw"));
  EXPECT_TRUE(tools.puttygen_accepts(tools.dir() / "out.ppk"));

  // Null optional arguments count as absent.
  auto enc = invoke(tools, {{"privateKey", read_file(key)}, {"passphrase", nullptr}, {"comment", nullptr}});
  EXPECT_EQ(
      enc,
      (nlohmann::json{{"err", "This private key is encrypted. Save its passphrase in Keychain first."}}));

  auto missing = invoke(tools, nlohmann::json::object());
  ASSERT_TRUE(missing.contains("err")) << missing.dump();
  EXPECT_NE(missing["err"].get<std::string>().find("privateKey"), std::string::npos);
}

TEST(ConvertCommand, EncryptedPkcs1FailsWithoutPrompting) {
  KeyTools tools;
  auto key = tools.openssh_key("rsa", "rsa", 2048, "secret", true);
  auto r = invoke(tools, {{"privateKey", read_file(key)}, {"passphrase", "secret"}});
  ASSERT_TRUE(r.contains("err")) << r.dump();
  EXPECT_TRUE(r["err"].get<std::string>().starts_with("Failed to parse RSA private key: ")) << r.dump();
}

// A generated pair is a real key: OpenSSH derives the same public key from
// the private text, and the PuTTY export takes it with its passphrase.
TEST(GenerateCommand, GivesAMatchingPairThatExportsToPutty) {
  KeyTools tools;
  for (const std::string algorithm : {"RSA", "ECDSA", "Ed25519"}) {
    for (const std::string pass : {"", "pw"}) {
      SCOPED_TRACE(algorithm + " passphrase '" + pass + "'");
      nlohmann::json args{{"algorithm", algorithm}, {"comment", "me@box"}};
      if (!pass.empty()) args["passphrase"] = pass;
      auto r = invoke(tools, args, "generate_ssh_key_pair");
      ASSERT_TRUE(r.contains("ok")) << r.dump();
      const std::string priv = r["ok"]["privateKey"].get<std::string>();
      const std::string pub = r["ok"]["publicKey"].get<std::string>();
      EXPECT_TRUE(pub.ends_with(" me@box")) << pub;
      const auto file = tools.write("gen_" + algorithm + pass, priv);
      EXPECT_EQ(testing::type_and_blob(tools.public_of(file, pass)), testing::type_and_blob(pub));

      nlohmann::json convert{{"privateKey", priv}, {"comment", "c"}};
      if (!pass.empty()) convert["passphrase"] = pass;
      auto ppk = invoke(tools, convert);
      ASSERT_TRUE(ppk.contains("ok")) << ppk.dump();
      const auto ppk_file = tools.write("gen.ppk", ppk["ok"].get<std::string>());
      EXPECT_EQ(testing::type_and_blob(tools.public_of_ppk(ppk_file)), testing::type_and_blob(pub));
      EXPECT_TRUE(tools.puttygen_accepts(ppk_file));
    }
  }
  EXPECT_EQ(invoke(tools, {{"algorithm", "DSA"}}, "generate_ssh_key_pair"),
            (nlohmann::json{{"err", "Unsupported key algorithm: DSA"}}));
  EXPECT_EQ(invoke(tools, {{"algorithm", "Ed25519"}, {"comment", "a\nb"}}, "generate_ssh_key_pair"),
            (nlohmann::json{{"err", "The key comment must be a single line"}}));
}

}  // namespace
}  // namespace tarnvik::ppk
