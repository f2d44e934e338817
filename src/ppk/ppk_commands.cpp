#include "ppk/ppk_commands.hpp"

#include "ppk/key_generation.hpp"
#include "ppk/ppk_export.hpp"
#include "ppk/prepare_key.hpp"

namespace tarnvik::ppk {

namespace {

command::CommandResult convert_private_key_to_ppk(const command::CommandCall& call) {
  command::Args args(call);
  auto key = args.text("privateKey");
  auto passphrase = args.opt_text("passphrase");
  auto comment = args.opt_text("comment");
  if (!args) return args.failure();

  auto ppk = private_key_to_ppk(key, passphrase ? std::optional<std::string_view>(*passphrase) : std::nullopt,
                                comment ? std::optional<std::string_view>(*comment) : std::nullopt);
  wipe_secret(key);
  if (passphrase) wipe_secret(*passphrase);
  if (!ppk) return ppk.failure();
  auto out = command::json_string(std::string_view(ppk->data(), ppk->size()));
  wipe_text(*ppk);
  return out;
}

command::CommandResult generate_ssh_key_pair(const command::CommandCall& call) {
  command::Args args(call);
  auto algorithm = args.text("algorithm");
  auto passphrase = args.opt_text("passphrase");
  auto comment = args.opt_text("comment");
  if (!args) return args.failure();

  auto pair =
      generate_key_pair(algorithm, passphrase ? std::optional<std::string_view>(*passphrase) : std::nullopt,
                        comment ? std::string_view(*comment) : std::string_view());
  if (passphrase) wipe_secret(*passphrase);
  if (!pair) return pair.failure();
  command::JsonText out{"{\"privateKey\":"};
  out.text += command::json_string(std::string_view(pair->private_key.data(), pair->private_key.size())).text;
  out.text += ",\"publicKey\":" + command::json_string(pair->public_key).text + "}";
  wipe_text(pair->private_key);
  return out;
}

}  // namespace

void register_ppk_commands(command::CommandTable& table) {
  // A task, not inline: the passphrase derivation of an encrypted key can
  // take seconds, which must not freeze the window.
  table.add_task("convert_private_key_to_ppk", convert_private_key_to_ppk);
  // RSA generation takes a noticeable moment; it runs off the main thread too.
  table.add_task("generate_ssh_key_pair", generate_ssh_key_pair);
}

}  // namespace tarnvik::ppk
