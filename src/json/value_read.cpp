/*
 * Reads typed values out of a JSON value and words the error when the type or range does not fit.
 * The readers check the stored type without converting: a wrong type gives an "invalid type" text,
 * an integer outside the target's range an "invalid value" text. Both texts get their middle part
 * from describe_found, which relies on escape_for_found for strings and float_text for doubles.
 * The functions share no state.
 */
#include "json/value_read.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <limits>

#include "util/utf8.hpp"

namespace tarnvik::json {

namespace {

// Characters the found-value text shows as \u{hex}: controls and the
// invisible format characters, which would otherwise hide in an error text.
bool shown_as_escape(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// Decode one UTF-8 sequence at text[i]; the bytes of an ill-formed one are
// taken one by one.
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t& len) {
  const util::Utf8Step step = util::decode_utf8(text.substr(i));
  if (!step.valid) {
    len = 1;
    return static_cast<unsigned char>(text[i]);
  }
  len = step.length;
  return step.code_point;
}

}  // namespace

std::string escape_for_found(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The loop header has no increment because each path advances i by what it consumed: one byte
  // for the short escapes, a whole sequence otherwise. The continue statements in the switch
  // belong to this loop and skip the decoding below.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      default:
        break;
    }
    std::size_t len = 1;
    const std::uint32_t cp = decode_at(text, i, len);
    if (shown_as_escape(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.data() + i, len);
    }
    i += len;
  }
  return out;
}

std::string float_text(double value) {
  // NaN and the infinities must leave before the split below, since their to_chars text has no 'e'
  // to find.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  bool negative = false;
  // Collects the bare digits and keeps the sign apart, so "-1.5e-07" gives negative and "15". The
  // decimal point is placed again from the exponent.
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] == '-')
      negative = true;
    else if (sci[i] != '.')
      digits += sci[i];
  }
  int exponent = 0;
  // from_chars takes a minus but no plus, so a plus is stepped over: "e+20" is read from "20",
  // "e-07" from "-07".
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  std::string out = negative ? "-" : "";
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      // No digits are left for the fraction, so zeros fill up to the point: 1500 has digits "15"
      // and exponent 3, giving int_len 4 and "1500.0". The ".0" keeps the text recognisable as a
      // float.
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        // The point falls inside the digits: 12.75 has digits "1275" and exponent 1, so two go
        // before it.
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    } else {
      out += "0.";
      // An exponent of -1 needs no zero after the point (0.5); -5 needs four, giving 0.00001.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "e-" : "e+";
  // to_string drops the zero padding that to_chars puts in short exponents, so "1.5e-07" ends up
  // as "1.5e-7".
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

std::string describe_found(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case T::string:
      return "string \"" + escape_for_found(value.get_ref<const std::string&>()) + "\"";
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
    case T::discarded:
      return "unit value";
  }
  return "unit value";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const nlohmann::json& value) {
  // Nothing is converted: the number 12 fails with "invalid type: integer `12`, expected a
  // string".
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

namespace {

// Range-checked read shared by the unsigned widths; expected is the type name put in the error
// text. Floats fall through to the invalid-type error, even a whole one such as 5.0.
template <class U>
Result<U> read_unsigned(const nlohmann::json& value, std::string_view expected) {
  // This test must come first because is_number_integer() is also true for unsigned values. Taken
  // as int64, anything from 2^63 up would turn negative and be refused.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<U>::max()) return fail(invalid_value(value, expected));
    return static_cast<U>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // The sign is tested before the cast. For a 64-bit U, -1 would cast to exactly the maximum and
    // pass the range test.
    if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<U>::max()) {
      return fail(invalid_value(value, expected));
    }
    return static_cast<U>(v);
  }
  return fail(invalid_type(value, expected));
}

}  // namespace

Result<std::uint16_t> read_u16(const nlohmann::json& value) {
  return read_unsigned<std::uint16_t>(value, "u16");
}
Result<std::uint32_t> read_u32(const nlohmann::json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}
Result<std::uint64_t> read_u64(const nlohmann::json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

}  // namespace tarnvik::json
