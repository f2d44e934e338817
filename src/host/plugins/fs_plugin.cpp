// Text-file access for the page, limited to what PathGuard allows.
#include <filesystem>

#include "host/plugins/plugins.hpp"
#include "platform/atomic_file.hpp"

namespace tarnvik::host {

namespace {

namespace fs = std::filesystem;

// 64 shifted left by 20 is 67,108,864 bytes. A file of exactly this size is still read, since the
// check refuses only larger ones.
constexpr std::uintmax_t kMaxRead = std::uintmax_t{64} << 20;

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "fs"; }

  bool handle(PluginCall& call) override {
    const std::string& op = call.operation;
    // Filtering the names first lets `run` treat whatever is left at its end as one of the two
    // reads.
    if (op != "exists" && op != "read_text_file" && op != "read_file" && op != "write_text_file" &&
        op != "read_dir") {
      return false;
    }
    answer(call.responder, run(op, call.args));
    return true;
  }

 private:
  // File access below goes through `real`, the path that the guard returned, while messages quote
  // the path as the page gave it.
  Result<nlohmann::json> run(const std::string& op, const PluginArgs& args) {
    auto path = args.text("path");
    if (!path) return path.failure();
    auto real = shell_.paths().check(*path);
    if (!real) return real.failure();
    std::error_code ec;
    // With the error code overload a failed lookup gives false instead of throwing.
    if (op == "exists") return nlohmann::json(fs::exists(*real, ec));
    if (op == "read_dir") {
      nlohmann::json out = nlohmann::json::array();
      // A failed step ends the loop with `ec` set, and the check after it then drops the partial
      // list. An empty folder gives an empty array.
      for (fs::directory_iterator it(*real, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so an entry whose type can't be read shows false flags without
        // ending the listing. The first two flags follow links: a link to a folder is both
        // "isDirectory" and "isSymlink".
        std::error_code e2;
        out.push_back({{"name", it->path().filename().string()},
                       {"isDirectory", it->is_directory(e2)},
                       {"isFile", it->is_regular_file(e2)},
                       {"isSymlink", it->is_symlink(e2)}});
      }
      if (ec) return fail("Failed to read folder " + *path + ": " + ec.message());
      return out;
    }
    if (op == "write_text_file") {
      auto contents = args.text("contents");
      if (!contents) return contents.failure();
      // The page saves exported private keys this way, so the result is
      // always private, also over an existing file with a wider mode. The
      // write is atomic: a failed one keeps the old file as it was.
      if (auto written = platform::write_file_atomic(*real, *contents, 0600); !written) {
        return fail("Failed to write " + *path + ": " + written.error());
      }
      return nlohmann::json(nullptr);
    }
    // If the size can't be had, as for a missing file, the limit is skipped and the read below
    // reports the reason.
    auto size = fs::file_size(*real, ec);
    if (!ec && size > kMaxRead) return fail("Failed to read " + *path + ": the file is too large");
    auto text = platform::read_file(*real);
    if (!text) return fail("Failed to read " + *path + ": " + text.error());
    if (op == "read_file") {
      nlohmann::json bytes = nlohmann::json::array();
      // Without the cast, byte 0xFF would become -1 instead of 255 where char is signed.
      for (char c : *text) bytes.push_back(static_cast<unsigned char>(c));
      return bytes;
    }
    return nlohmann::json(std::move(*text));
  }

  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin(Shell& shell) { return std::make_unique<FsPlugin>(shell); }

}  // namespace tarnvik::host
