// The record engine: one field table per record drives every JSON form.
//
// A record type R gets a `Schema<R>` specialisation naming it and listing its
// fields in declaration order:
//
//   template <> struct Schema<model::AiMessage> {
//     static constexpr std::string_view name = "AiMessage";
//     static constexpr auto fields = std::make_tuple(
//         field("role", &model::AiMessage::role),
//         field("content", &model::AiMessage::content));
//   };
//
// From the table come: the key index; compact and pretty writers in
// declaration order; the writer to a JSON value (whose objects sort keys);
// readers of the object and the array form from a value and from text; list
// readers; and the error texts with positions (text) or without (value).
//
// Field types: std::string, bool, std::uint16_t, std::uint32_t,
// std::vector<Record>, and std::optional of the scalars (absent = missing or
// null). A std::optional field is optional; every other field is required.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/text_reader.hpp"
#include "json/value_read.hpp"
#include "json/writer.hpp"
#include "util/result.hpp"

namespace tarnvik::json {

// How an absent optional field is written: as null (every record but one) or
// not at all (the encryption envelope).
enum class WhenAbsent { WriteNull, LeaveOut };

// One row of a record's table, tying a JSON key to a member. The key is a view, so its text must
// outlive the table, as a string literal does.
template <class R, class T>
struct Field {
  using value_type = T;
  std::string_view key;
  T R::*member;
  // Consulted for optional fields only; left_out ignores it for required ones, which are written
  // in every case.
  WhenAbsent absent;
};

// Deduces the record and member types from the member pointer, so a table row names neither.
template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, WhenAbsent absent = WhenAbsent::WriteNull) {
  return Field<R, T>{key, member, absent};
}

// Specialised once per record (see above). Optional member:
//   static constexpr std::size_t min_array_length;  // array form may stop early
template <class R>
struct Schema;

// Checks only that the two names exist in the Schema. The specialisation must be visible before
// the record's first use with the engine, or the constraint is judged without it.
template <class R>
concept Record = requires {
  Schema<R>::name;
  Schema<R>::fields;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <Record R>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Schema<R>::fields)>>;

// The fewest elements the array form accepts. Without a value in the Schema every field must be
// present, even optional ones; a lower value lets trailing fields keep their defaults.
template <Record R>
constexpr std::size_t min_array_length() {
  if constexpr (requires { Schema<R>::min_array_length; }) {
    return Schema<R>::min_array_length;
  } else {
    return field_count<R>;
  }
}

// ---- error texts ------------------------------------------------------------

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(std::size_t count, std::string_view expected);
// Takes the "expected" place in invalid_length when an array value is too long: three elements for
// two fields give "invalid length 3, expected fewer elements in array".
inline constexpr std::string_view kFewerElements = "fewer elements in array";
inline constexpr std::string_view kSequence = "a sequence";

template <Record R>
std::string struct_expected() {
  return "struct " + std::string(Schema<R>::name);
}
// Used when an array is too short. A record named AiMessage with two fields gives "struct
// AiMessage with 2 elements".
template <Record R>
std::string array_form_expected() {
  return "struct " + std::string(Schema<R>::name) + " with " + std::to_string(field_count<R>) + " elements";
}

// ---- engine declarations ----------------------------------------------------

template <Record R>
std::optional<std::size_t> key_index(std::string_view key);
template <Record R>
void write_record(std::string& out, const R& record);
template <Record R>
void write_record_pretty(std::string& out, const R& record, int indent);
template <Record R>
void write_list(std::string& out, const std::vector<R>& list);
template <Record R>
nlohmann::json record_to_value(const R& record);
template <Record R>
Result<R> record_from_value(const nlohmann::json& value);
template <Record R>
Result<R> record_from_value_object(const nlohmann::json& value);
template <Record R>
Result<R> record_from_value_array(const nlohmann::json& value);
template <Record R>
Result<std::vector<R>> list_from_value(const nlohmann::json& value);
// Reads one record from the reader's current position and leaves what follows it unread. On false
// the error is held by the reader. The overload that takes a string_view also requires the text to
// end after the record.
template <Record R>
bool record_from_text(TextReader& reader, R& out);
template <Record R>
bool list_from_text_at(TextReader& reader, std::vector<R>& out);
template <Record R>
Result<std::vector<R>> list_from_text(std::string_view text);
template <Record R>
Result<R> record_from_text(std::string_view text);

// ---- field codecs -----------------------------------------------------------

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static Result<std::string> from_value(const nlohmann::json& v) { return read_string(v); }
  static bool from_text(TextReader& r, std::string& out);
  static void write(std::string& out, const std::string& v) { write_string(out, v); }
  static nlohmann::json to_value(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static Result<bool> from_value(const nlohmann::json& v) { return read_bool(v); }
  static bool from_text(TextReader& r, bool& out);
  static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
  static nlohmann::json to_value(bool v) { return v; }
};

template <>
struct Codec<std::uint16_t> {
  static Result<std::uint16_t> from_value(const nlohmann::json& v) { return read_u16(v); }
  static bool from_text(TextReader& r, std::uint16_t& out);
  static void write(std::string& out, std::uint16_t v) { write_unsigned(out, v); }
  static nlohmann::json to_value(std::uint16_t v) { return static_cast<std::uint64_t>(v); }
};

template <>
struct Codec<std::uint32_t> {
  static Result<std::uint32_t> from_value(const nlohmann::json& v) { return read_u32(v); }
  static bool from_text(TextReader& r, std::uint32_t& out);
  static void write(std::string& out, std::uint32_t v) { write_unsigned(out, v); }
  static nlohmann::json to_value(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
};

// Maps null to an empty optional and hands any other value to the codec of T, so a wrong type is
// reported in T's words.
template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> from_value(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Codec<T>::from_value(v);
    if (!inner) return inner.failure();
    return std::optional<T>(std::move(*inner));
  }
  static bool from_text(TextReader& r, std::optional<T>& out) {
    // Among JSON values only null begins with "n", so one character decides; a misspelling such as
    // "nul1" fails as a bad word, not as a wrong type.
    if (r.peek_past_whitespace() == 'n') {
      if (!r.read_ident("null")) return false;
      out.reset();
      return true;
    }
    // Read into a local first, so that `out` keeps its earlier value if reading fails.
    T v{};
    if (!Codec<T>::from_text(r, v)) return false;
    out = std::move(v);
    return true;
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(out, *v);
    } else {
      out += "null";
    }
  }
  static nlohmann::json to_value(const std::optional<T>& v) {
    return v ? Codec<T>::to_value(*v) : nlohmann::json(nullptr);
  }
};

// Lets a record hold a list of other records by passing on to the list functions, which is why
// those are declared ahead of the codecs.
template <Record R>
struct Codec<std::vector<R>> {
  static Result<std::vector<R>> from_value(const nlohmann::json& v) { return list_from_value<R>(v); }
  static bool from_text(TextReader& r, std::vector<R>& out) { return list_from_text_at<R>(r, out); }
  static void write(std::string& out, const std::vector<R>& v) { write_list<R>(out, v); }
  static nlohmann::json to_value(const std::vector<R>& v) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& item : v) arr.push_back(record_to_value<R>(item));
    return arr;
  }
};

// ---- engine -------------------------------------------------------------------

namespace detail {

// Call f(field) for the field at a run-time index; returns f's result.
template <class Tuple, class F, std::size_t... I>
bool with_field_impl(std::size_t index, const Tuple& fields, F&& f, std::index_sequence<I...>) {
  // The fold calls f for the one position equal to `index` and stops there. With three fields and
  // index 1, it tests 0, then 1, and never reaches 2. An index past the table leaves the result
  // false without a call to f.
  bool result = false;
  (void)((index == I ? (result = f(std::get<I>(fields)), true) : false) || ...);
  return result;
}

// Turns a run-time index into a typed field. The callable is instantiated for every field of R, so
// its body must compile for each field type although only one call runs.
template <Record R, class F>
bool with_field(std::size_t index, F&& f) {
  return with_field_impl(index, Schema<R>::fields, std::forward<F>(f),
                         std::make_index_sequence<field_count<R>>{});
}

template <Record R, class F>
void for_each_field(F&& f) {
  // The comma fold runs strictly left to right. The writers take their output order from this, and
  // key_index and first_missing count positions along with it.
  std::apply([&](const auto&... fs) { (f(fs), ...); }, Schema<R>::fields);
}

// The reference and const are stripped first, because callers pass the decltype of a `const auto&`
// parameter.
template <class FieldT>
inline constexpr bool is_optional_field =
    is_optional<typename std::remove_cvref_t<FieldT>::value_type>::value;

// Whether a writer must drop the field altogether. The compile-time branch is needed because
// has_value would not compile for a member that is no optional.
template <class R, class FieldT>
bool left_out(const R& record, const FieldT& f) {
  if constexpr (is_optional_field<FieldT>) {
    return f.absent == WhenAbsent::LeaveOut && !(record.*(f.member)).has_value();
  } else {
    return false;
  }
}

// The first required field not seen, in declaration order.
template <Record R>
std::optional<std::string_view> first_missing(const std::array<bool, field_count<R>>& seen) {
  std::optional<std::string_view> missing;
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    // The callback cannot end the iteration early, so the test of `missing` keeps the first hit
    // while `i` goes on counting.
    if (!missing && !is_optional_field<decltype(f)> && !seen[i]) missing = f.key;
    ++i;
  });
  return missing;
}

// Reads a JSON value into the member at `index`. The member is assigned only after a successful
// read, and `error` is set only on failure.
template <Record R>
bool read_field_value(R& record, std::size_t index, const nlohmann::json& v, std::string& error) {
  return with_field<R>(index, [&](const auto& f) {
    using T = typename std::remove_cvref_t<decltype(f)>::value_type;
    auto got = Codec<T>::from_value(v);
    if (!got) {
      error = got.error();
      return false;
    }
    record.*(f.member) = std::move(*got);
    return true;
  });
}

// Decodes straight into the member, so a failure may leave it partly filled. record_from_text
// guards its caller against that by working on a local record.
template <Record R>
bool read_field_text(R& record, std::size_t index, TextReader& r) {
  return with_field<R>(index, [&](const auto& f) {
    using T = typename std::remove_cvref_t<decltype(f)>::value_type;
    return Codec<T>::from_text(r, record.*(f.member));
  });
}

inline void write_indent(std::string& out, int level) {
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

}  // namespace detail

template <Record R>
std::optional<std::size_t> key_index(std::string_view key) {
  std::optional<std::size_t> found;
  std::size_t i = 0;
  detail::for_each_field<R>([&](const auto& f) {
    // Keys must match exactly, including case. The first match wins, so a key listed twice in a
    // table would reach only its earlier field.
    if (!found && f.key == key) found = i;
    ++i;
  });
  return found;
}

template <Record R>
void write_record(std::string& out, const R& record) {
  out += '{';
  // Tracks whether a field has been written, not its position in the table: if the first field is
  // left out, the second must not start with a comma.
  bool first = true;
  detail::for_each_field<R>([&](const auto& f) {
    if (detail::left_out(record, f)) return;
    using T = typename std::remove_cvref_t<decltype(f)>::value_type;
    if (!first) out += ',';
    first = false;
    write_string(out, f.key);
    out += ':';
    Codec<T>::write(out, record.*(f.member));
  });
  out += '}';
}

// `indent` is the level of the line on which the record opens: fields go one level deeper, at two
// spaces a level, and the closing brace returns to it. The opening brace itself is not indented,
// since it may follow a key.
template <Record R>
void write_record_pretty(std::string& out, const R& record, int indent) {
  bool first = true;
  out += '{';
  detail::for_each_field<R>([&](const auto& f) {
    if (detail::left_out(record, f)) return;
    using T = typename std::remove_cvref_t<decltype(f)>::value_type;
    out += first ? "\n" : ",\n";
    first = false;
    detail::write_indent(out, indent + 1);
    write_string(out, f.key);
    out += ": ";
    // A codec that brings its own write_pretty takes precedence over the general layout below.
    if constexpr (requires { Codec<T>::write_pretty; }) {
      Codec<T>::write_pretty(out, record.*(f.member), indent + 1);
    } else {
      // Nested lists and records are laid out like any JSON value.
      std::string compact;
      // The compact text tells the cases apart: "[]" is only two characters and stays on the line,
      // and strings begin with a quote. A filled list is laid out from its JSON value instead, so
      // keys of nested records come out sorted, not in declaration order.
      Codec<T>::write(compact, record.*(f.member));
      if (compact.size() > 2 && (compact.front() == '[' || compact.front() == '{')) {
        write_pretty(out, Codec<T>::to_value(record.*(f.member)), indent + 1);
      } else {
        out += compact;
      }
    }
  });
  // When every field was left out, this is skipped and the result is "{}" on one line.
  if (!first) {
    out += '\n';
    detail::write_indent(out, indent);
  }
  out += '}';
}

template <Record R>
void write_list(std::string& out, const std::vector<R>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += ',';
    write_record<R>(out, list[i]);
  }
  out += ']';
}

template <Record R>
nlohmann::json record_to_value(const R& record) {
  nlohmann::json obj = nlohmann::json::object();
  detail::for_each_field<R>([&](const auto& f) {
    if (detail::left_out(record, f)) return;
    using T = typename std::remove_cvref_t<decltype(f)>::value_type;
    obj[std::string(f.key)] = Codec<T>::to_value(record.*(f.member));
  });
  return obj;
}

// Expects an object; record_from_value checks that before calling. Fields whose keys are absent
// keep the defaults of R.
template <Record R>
Result<R> record_from_value_object(const nlohmann::json& value) {
  R record{};
  std::array<bool, field_count<R>> seen{};
  std::string error;
  // A value's object holds each key once, in ascending byte order.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const auto index = key_index<R>(it.key());
    // Unknown keys are ignored and their values are not examined.
    if (!index) continue;
    // Marks the key as present whatever its value, so null for a required field is reported by the
    // codec as a wrong type, not as a missing field.
    seen[*index] = true;
    if (!detail::read_field_value(record, *index, it.value(), error)) return fail(std::move(error));
  }
  // Checked after the whole object, so a bad value under a known key is reported before a missing
  // field.
  if (auto missing = detail::first_missing<R>(seen)) return fail(missing_field(*missing));
  return record;
}

template <Record R>
Result<R> record_from_value_array(const nlohmann::json& value) {
  // Callable on its own: a value that is no array is named, not indexed.
  if (!value.is_array()) return fail(invalid_type(value, struct_expected<R>()));
  R record{};
  std::string error;
  const std::size_t size = value.size();
  for (std::size_t i = 0; i < field_count<R>; ++i) {
    if (i >= size) {
      // With three fields and a minimum of two, one element fails at index 1 with "invalid length
      // 1", while two elements leave the loop at index 2 and the third field keeps its default.
      if (i < min_array_length<R>()) return fail(invalid_length(size, array_form_expected<R>()));
      break;
    }
    if (!detail::read_field_value(record, i, value[i], error)) return fail(std::move(error));
  }
  // Checked last, so a bad element within the known fields is reported before the excess length.
  if (size > field_count<R>) return fail(invalid_length(size, kFewerElements));
  return record;
}

template <Record R>
Result<R> record_from_value(const nlohmann::json& value) {
  if (value.is_object()) return record_from_value_object<R>(value);
  if (value.is_array()) return record_from_value_array<R>(value);
  return fail(invalid_type(value, struct_expected<R>()));
}

// The first bad element ends the read with its own error; no partial list is returned and the
// message does not say which element failed.
template <Record R>
Result<std::vector<R>> list_from_value(const nlohmann::json& value) {
  if (!value.is_array()) return fail(invalid_type(value, kSequence));
  std::vector<R> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto record = record_from_value<R>(element);
    if (!record) return record.failure();
    out.push_back(std::move(*record));
  }
  return out;
}

namespace detail {

// Starts after the opening brace, which record_from_text has eaten, and eats the closing one
// itself.
template <Record R>
bool record_object_from_text(TextReader& r, R& record) {
  std::array<bool, field_count<R>> seen{};
  bool first = true;
  std::string key;
  for (;;) {
    // A step of 1 means a key was read and its colon is next, 0 that the closing brace is next but
    // uneaten, and -1 that the reader holds an error.
    const int step = r.next_key(first, key);
    if (step < 0) return false;
    if (step == 0) break;
    const auto index = key_index<R>(key);
    if (!index) {
      // The value of an unknown key is still checked for syntax, so broken JSON fails even where
      // nothing is kept.
      if (!r.read_colon() || !r.skip_value()) return false;
      continue;
    }
    if (seen[*index]) {
      // Moves past whitespace after the key, so that the reported position lies just before the
      // colon. Only known keys are tested for repetition.
      r.peek_past_whitespace();
      return r.fail_here(duplicate_field(key));
    }
    seen[*index] = true;
    if (!r.read_colon() || !read_field_text(record, *index, r)) return false;
  }
  // Eaten before the missing-field check, so that the error's column includes the brace.
  r.eat();  // '}'
  if (auto missing = first_missing<R>(seen)) return r.fail_here(missing_field(*missing));
  return true;
}

// Fills fields by position, starting after the opening bracket. Optional fields hold their place:
// one in the middle is skipped by writing null.
template <Record R>
bool record_array_from_text(TextReader& r, R& record) {
  bool first = true;
  for (std::size_t i = 0; i < field_count<R>; ++i) {
    const int step = r.next_element(first);
    if (step < 0) return false;
    if (step == 0) {
      if (i < min_array_length<R>()) {
        // Eaten so that the position of the length error includes the bracket.
        r.eat();  // ']'
        return r.fail_here(invalid_length(i, array_form_expected<R>()));
      }
      break;
    }
    if (!read_field_text(record, i, r)) return false;
  }
  // Reached at the closing bracket or once the table is full. An element beyond the table
  // therefore fails as "trailing characters", unlike the value form, which reports a length.
  return r.close_array();
}

}  // namespace detail

template <Record R>
bool record_from_text(TextReader& r, R& out) {
  const int c = r.peek_past_whitespace();
  if (c == TextReader::kEnd) return r.fail_after_peek("EOF while parsing a value");
  if (c != '{' && c != '[') return r.fail_invalid_type(struct_expected<R>());
  // Must come before the bracket is eaten: the limit error is placed one byte past the current
  // position, which is meant to be the bracket's.
  if (!r.enter_nesting()) return false;
  r.eat();
  // A fresh record keeps `out` unchanged if anything below fails.
  R record{};
  const bool ok =
      c == '{' ? detail::record_object_from_text(r, record) : detail::record_array_from_text(r, record);
  r.leave_nesting();
  if (!ok) return false;
  out = std::move(record);
  return true;
}

// Like record_from_text, fills a local and moves it to `out` only on success. The list and each
// record in it take a nesting level of their own, so a list of flat records needs two.
template <Record R>
bool list_from_text_at(TextReader& r, std::vector<R>& out) {
  const int c = r.peek_past_whitespace();
  if (c == TextReader::kEnd) return r.fail_after_peek("EOF while parsing a value");
  if (c != '[') return r.fail_invalid_type(kSequence);
  if (!r.enter_nesting()) return false;
  r.eat();
  std::vector<R> list;
  bool first = true;
  for (;;) {
    const int step = r.next_element(first);
    if (step < 0) return false;
    if (step == 0) break;
    R record{};
    if (!record_from_text<R>(r, record)) return false;
    list.push_back(std::move(record));
  }
  r.eat();  // ']'
  r.leave_nesting();
  out = std::move(list);
  return true;
}

template <Record R>
Result<std::vector<R>> list_from_text(std::string_view text) {
  TextReader r(text);
  std::vector<R> out;
  // finish runs only after a successful read and refuses anything but whitespace behind the list.
  if (!list_from_text_at<R>(r, out) || !r.finish()) return fail(r.error());
  return out;
}

template <Record R>
Result<R> record_from_text(std::string_view text) {
  TextReader r(text);
  R out{};
  if (!record_from_text<R>(r, out) || !r.finish()) return fail(r.error());
  return out;
}

}  // namespace tarnvik::json
