/*
 * Turns JSON text into an nlohmann value by recursive descent over one TextReader. Each call picks
 * the kind of value from the first byte past the whitespace and, on success, leaves the cursor
 * just after that value. The reader records what went wrong, so a plain false passes up through
 * the recursion and the outermost caller takes the text from the reader.
 */
#include "json/value_parse.hpp"

namespace tarnvik::json {

bool read_value(TextReader& r, nlohmann::json& out) {
  const int c = r.peek_past_whitespace();
  switch (c) {
    case TextReader::kEnd:
      return r.fail_after_peek("EOF while parsing a value");
    case 'n':
      if (!r.read_ident("null")) return false;
      out = nullptr;
      return true;
    case 't':
      if (!r.read_ident("true")) return false;
      out = true;
      return true;
    case 'f':
      if (!r.read_ident("false")) return false;
      out = false;
      return true;
    case '"': {
      std::string text;
      if (!r.read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case '[': {
      // The budget also bounds the recursion of this function. The error returns below do not give
      // the level back, so a reader that has failed is not fit for another value.
      if (!r.enter_nesting()) return false;
      r.eat();
      out = nlohmann::json::array();
      bool first = true;
      for (;;) {
        const int step = r.next_element(first);
        if (step < 0) return false;
        if (step == 0) break;
        nlohmann::json element;
        if (!read_value(r, element)) return false;
        out.push_back(std::move(element));
      }
      r.eat();
      r.leave_nesting();
      return true;
    }
    case '{': {
      if (!r.enter_nesting()) return false;
      r.eat();
      out = nlohmann::json::object();
      bool first = true;
      std::string key;
      for (;;) {
        const int step = r.next_key(first, key);
        if (step < 0) return false;
        if (step == 0) break;
        if (!r.read_colon()) return false;
        nlohmann::json member;
        if (!read_value(r, member)) return false;
        out[key] = std::move(member);  // a repeated key keeps the last value
      }
      r.eat();
      r.leave_nesting();
      return true;
    }
    default:
      break;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    if (!r.read_number(n)) return false;
    switch (n.kind) {
      case Number::Kind::Unsigned:
        // The C++ type assigned here picks the stored number type: 5 becomes number_unsigned, -5
        // number_integer and 5.0 number_float, which the integer readers refuse even when it is
        // whole.
        out = n.u;
        break;
      case Number::Kind::Signed:
        out = n.i;
        break;
      case Number::Kind::Float:
        out = n.f;
        break;
    }
    return true;
  }
  return r.fail_after_peek("expected value");
}

Result<nlohmann::json> parse_value(std::string_view text) {
  TextReader r(text);
  nlohmann::json out;
  // finish() runs only after a complete value, so "1 2" reads the 1 and then fails on the 2.
  if (!read_value(r, out) || !r.finish()) return fail(r.error());
  return out;
}

}  // namespace tarnvik::json
