// tarnvik-embed: writes a C++ source that carries a folder of interface files,
// each Brotli-compressed, as a table sorted by path.
//
//   tarnvik-embed --out FILE --function NAME [--site DIR]... [--mount PREFIX DIR]...
//
// --site: the folder served at "/"; the first given folder that holds an
//         "index.html" is used (the built interface, else a fallback page).
// --mount: an extra folder served below PREFIX (e.g. "/__e2e").
// The output is rewritten only when the inputs changed (a stamp of paths and
// contents is kept in its first line), so unchanged builds compile nothing.
#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "html_scripts.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFormat = "tarnvik-embed 2";

struct Input {
  std::string path;  // served path, starting with '/'
  fs::path file;
  std::string content;
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "tarnvik-embed: %s\n", message.c_str());
  std::exit(1);
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) die("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collect(const fs::path& root, const std::string& prefix, std::map<std::string, Input>& out) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) die("cannot list " + root.string() + ": " + ec.message());
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), root).generic_string();
    std::string served = prefix + "/" + rel;
    out[served] = Input{served, it->path(), read_all(it->path())};
  }
  if (ec) die("cannot list " + root.string() + ": " + ec.message());
}

std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
  for (char ch : bytes) {
    h ^= static_cast<unsigned char>(ch);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string compress(const std::string& data) {
  std::size_t cap = BrotliEncoderMaxCompressedSize(data.size());
  if (cap == 0) cap = data.size() + 1024;
  std::string out(cap, '\0');
  std::size_t size = cap;
  // The best ratio is affordable: this runs only when an input changed.
  const int quality = data.size() > (4u << 20) ? 9 : BROTLI_MAX_QUALITY;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    die("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Bytes as a string literal, octal escapes for everything unusual, in lines
// of bounded length.
void write_literal(std::ostream& os, std::string_view bytes) {
  os << "    \"";
  std::size_t col = 0;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (col >= 120) {
      os << "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      os << static_cast<char>(c);
      col += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      os << buf;
      col += 4;
    }
  }
  os << "\"";
}

std::string cxx_string(std::string_view text) {
  std::ostringstream os;
  os << '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      os << '\\' << static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      os << static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      os << buf;
    }
  }
  os << '"';
  return os.str();
}

bool is_html(const std::string& path) {
  auto dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "html" || ext == "htm";
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_file, function;
  std::vector<fs::path> sites;
  std::vector<std::pair<std::string, fs::path>> mounts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (++i >= argc) die("missing value after " + arg);
      return argv[i];
    };
    if (arg == "--out") {
      out_file = next();
    } else if (arg == "--function") {
      function = next();
    } else if (arg == "--site") {
      sites.emplace_back(next());
    } else if (arg == "--mount") {
      std::string prefix = next();
      fs::path dir = next();
      while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
      if (prefix.empty() || prefix.front() != '/') die("a mount prefix starts with '/': " + prefix);
      mounts.emplace_back(prefix, dir);
    } else {
      die("unknown argument " + arg);
    }
  }
  if (out_file.empty() || function.empty()) {
    die("usage: tarnvik-embed --out FILE --function NAME [--site DIR]... [--mount PREFIX DIR]...");
  }

  std::map<std::string, Input> inputs;
  fs::path chosen;
  for (const auto& site : sites) {
    if (fs::is_regular_file(site / "index.html")) {
      chosen = site;
      break;
    }
  }
  if (!sites.empty() && chosen.empty()) die("no site folder with an index.html");
  if (!chosen.empty()) collect(chosen, "", inputs);
  for (const auto& [prefix, dir] : mounts) collect(dir, prefix, inputs);

  std::uint64_t stamp = fnv1a(0xcbf29ce484222325ULL, kFormat);
  stamp = fnv1a(stamp, function);
  for (const auto& [path, in] : inputs) {
    stamp = fnv1a(stamp, path);
    stamp = fnv1a(stamp, std::to_string(in.content.size()));
    stamp = fnv1a(stamp, in.content);
  }
  char stamp_text[17];
  std::snprintf(stamp_text, sizeof stamp_text, "%016llx", static_cast<unsigned long long>(stamp));
  const std::string first_line = "// " + std::string(kFormat) + " " + stamp_text;

  {
    std::ifstream old(out_file);
    std::string line;
    if (old && std::getline(old, line) && line == first_line) return 0;
  }

  std::ostringstream os;
  os << first_line << "\n";
  os << "// Generated at build time from " << (chosen.empty() ? "(no site)" : chosen.string())
     << ". Do not edit.\n";
  os << "#include \"host_core/embedded_asset.hpp\"\n\nnamespace {\n\n";
  std::size_t index = 0;
  std::vector<std::string> rows;
  for (const auto& [path, in] : inputs) {
    std::string packed = compress(in.content);
    os << "// " << path << "\nconst unsigned char kData" << index << "[] =\n";
    write_literal(os, packed);
    os << ";\n\n";
    std::string hashes = is_html(path) ? tarnvik::embed::inline_script_sources(in.content) : "";
    rows.push_back("    {" + cxx_string(path) + ", kData" + std::to_string(index) + ", " +
                   std::to_string(packed.size()) + "u, " + std::to_string(in.content.size()) + "u, " +
                   cxx_string(hashes) + "},\n");
    ++index;
  }
  if (!rows.empty()) {
    os << "constexpr tarnvik::host::EmbeddedAsset kAssets[] = {\n";
    for (const auto& r : rows) os << r;
    os << "};\n\n";
  }
  os << "}  // namespace\n\nnamespace tarnvik::host {\n\n";
  os << "AssetSpan " << function << "() { return "
     << (rows.empty() ? "{}" : "AssetSpan(kAssets, std::size(kAssets))") << "; }\n\n";
  os << "}  // namespace tarnvik::host\n";

  fs::path tmp = out_file + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) die("cannot write " + tmp.string());
    out << os.str();
    if (!out.flush()) die("cannot write " + tmp.string());
  }
  std::error_code ec;
  fs::rename(tmp, out_file, ec);
  if (ec) die("cannot replace " + out_file + ": " + ec.message());
  return 0;
}
