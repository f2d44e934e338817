/*
 * Reads the scalar fields of records from text and builds error texts for the record engine. Each
 * reader looks at the first character past whitespace and then reads the value, reports the end of
 * the text, or names the value found as the wrong type.
 */
#include "json/record.hpp"

#include <limits>

namespace tarnvik::json {

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

namespace {

// A required value must begin here; at the end of the text none does.
bool at_value(TextReader& r, int& c) {
  c = r.peek_past_whitespace();
  if (c == TextReader::kEnd) return r.fail_after_peek("EOF while parsing a value");
  return true;
}

template <class U>
bool unsigned_from_text(TextReader& r, U& out, std::string_view expected) {
  int c = 0;
  if (!at_value(r, c)) return false;
  // Checked before anything is eaten, because fail_invalid_type reads the value from its start to
  // name it.
  if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type(expected);
  Number n;
  if (!r.read_number(n)) return false;
  switch (n.kind) {
    case Number::Kind::Unsigned:
      // For a 16-bit U, 65535 is stored, while 65536 leaves the switch and becomes "invalid value:
      // integer `65536`, expected u16".
      if (n.u <= std::numeric_limits<U>::max()) {
        out = static_cast<U>(n.u);
        return true;
      }
      break;
    // Signed numbers are below zero, so none can fit.
    case Number::Kind::Signed:
      break;
    case Number::Kind::Float:
      // "1.0", "-0" and integers beyond 64 bits arrive as floats, so they count as a wrong type,
      // not a wrong value.
      return r.fail_here("invalid type: " + describe_number(n) + ", expected " + std::string(expected));
  }
  return r.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(expected));
}

}  // namespace

bool Codec<std::string>::from_text(TextReader& r, std::string& out) {
  int c = 0;
  if (!at_value(r, c)) return false;
  if (c != '"') return r.fail_invalid_type("a string");
  return r.read_string(out);
}

bool Codec<bool>::from_text(TextReader& r, bool& out) {
  int c = 0;
  if (!at_value(r, c)) return false;
  if (c == 't') {
    // read_ident eats the first letter unchecked, so it may be called only after this test.
    if (!r.read_ident("true")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    if (!r.read_ident("false")) return false;
    out = false;
    return true;
  }
  return r.fail_invalid_type("a boolean");
}

bool Codec<std::uint16_t>::from_text(TextReader& r, std::uint16_t& out) {
  return unsigned_from_text(r, out, "u16");
}

bool Codec<std::uint32_t>::from_text(TextReader& r, std::uint32_t& out) {
  return unsigned_from_text(r, out, "u32");
}

}  // namespace tarnvik::json
