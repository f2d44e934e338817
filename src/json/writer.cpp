/*
 * Appends JSON text for a value to a caller's string, either compact or indented. The two writers
 * recurse through arrays and objects themselves and hand everything else to write_scalar, so
 * numbers, strings and null look the same in both layouts. Object keys and string values both go
 * through write_string, which repairs bad UTF-8 before escaping. What is already in the output
 * string is left in place.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "json/value_read.hpp"
#include "util/utf8.hpp"

namespace tarnvik::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Copies unescaped stretches in one append; run marks where the pending stretch starts. For a"b,
// the quote at index 1 flushes "a", sets run to 2 and adds the escape, and the append after the
// loop writes "b". The text must already be valid UTF-8, since bytes from 0x80 up are copied
// unchecked.
void write_valid_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
        break;
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void write_scalar(std::string& out, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case T::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case T::number_unsigned:
      write_unsigned(out, value.get<std::uint64_t>());
      return;
    case T::number_float:
      write_float(out, value.get<double>());
      return;
    case T::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    default:
      out += "null";
      return;  // null; binary and discarded have no JSON form
  }
}

void indent_to(std::string& out, int level) {
  // A negative level counts as 0; cast to size_t as it is, it would ask for an enormous run of
  // blanks.
  out.append(static_cast<std::size_t>(level < 0 ? 0 : level) * 2, ' ');
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  // The repaired copy is built only when the text needs it; valid text is written straight from
  // the caller's bytes.
  if (util::is_valid_utf8(text)) {
    write_valid_string(out, text);
  } else {
    write_valid_string(out, util::utf8_lossy(text));
  }
}

void write_unsigned(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion always fits and its error code can
  // be ignored.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, end);
}

void write_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // float_text writes a whole double with ".0" or an exponent, so 22.0 reads back as a float and
  // not as the integer 22.
  out += float_text(value);
}

void write_compact(std::string& out, const nlohmann::json& value) {
  if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      write_compact(out, element);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    // An explicit iterator is used because a range-for over a json object yields the values
    // without their keys.
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ',';
      first = false;
      write_string(out, it.key());
      out += ':';
      write_compact(out, it.value());
    }
    out += '}';
  } else {
    write_scalar(out, value);
  }
}

// The caller has already placed the cursor where the value starts, so only inner lines and the
// closing bracket are indented here. An array holding 1 at level 0 comes out as "[", then "  1",
// then "]" on three lines.
void write_pretty(std::string& out, const nlohmann::json& value, int indent) {
  if (value.is_array()) {
    // Without this case an empty array would be spread over several lines with a blank one inside.
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ",\n";
      first = false;
      indent_to(out, indent + 1);
      write_pretty(out, element, indent + 1);
    }
    out += '\n';
    indent_to(out, indent);
    out += ']';
  } else if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      indent_to(out, indent + 1);
      write_string(out, it.key());
      out += ": ";
      write_pretty(out, it.value(), indent + 1);
    }
    out += '\n';
    indent_to(out, indent);
    out += '}';
  } else {
    write_scalar(out, value);
  }
}

std::string json_to_text(const nlohmann::json& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

std::string json_to_pretty_text(const nlohmann::json& value) {
  std::string out;
  write_pretty(out, value, 0);
  return out;
}

}  // namespace tarnvik::json
