// json-probe: run stdin through one of the JSON readers and writers and print
// the result, or "ERR <text>" (exit status 1). For checking the forms by hand
// and from outside tools.
//
//   json-probe value            strict parse, compact write (keys sorted)
//   json-probe value-pretty     strict parse, two-space write
//   json-probe list-text KIND   KIND list from text, written back in declaration order
//   json-probe list-value KIND  parse, KIND list from the value, written back
//   json-probe backup KIND      parse, KIND list from the value, written through values (sorted)
//   json-probe envelope-pretty | envelope-compact
//   json-probe payload          stdin bytes as a "terminal-data" payload (lossy UTF-8)
//
// KIND: connection, ssh_key, port_forward_rule, ai_model, ai_message (list-value only)
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "json/value_parse.hpp"
#include "json/writer.hpp"
#include "model/ai_model.hpp"
#include "model/connection_json.hpp"
#include "model/encrypted_data.hpp"
#include "model/payloads.hpp"
#include "model/port_forward_rule.hpp"
#include "model/ssh_key_json.hpp"
#include "util/utf8.hpp"

using namespace tarnvik;

namespace {

int print(const Result<std::string>& out) {
  if (!out) {
    std::cout << "ERR " << out.error() << '\n';
    return 1;
  }
  std::cout << *out << '\n';
  return 0;
}

template <class List, class Write>
Result<std::string> written(const Result<List>& list, Write&& write) {
  if (!list) return list.failure();
  return write(*list);
}

template <class List, class ToValue>
Result<std::string> through_values(const Result<List>& list, ToValue&& to_value) {
  if (!list) return list.failure();
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& item : *list) arr.push_back(to_value(item));
  return json::json_to_text(arr);
}

Result<std::string> list_mode(std::string_view mode, std::string_view kind, const std::string& in) {
  const bool text = mode == "list-text";
  Result<nlohmann::json> value = nlohmann::json();
  if (!text) {
    value = json::parse_value(in);
    if (!value) return value.failure();
  }
  using namespace model;
  if (kind == "connection") {
    auto list = text ? connection_list_from_text(in) : connection_list_from_json(*value);
    return mode == "backup" ? through_values(list, connection_to_json_value)
                            : written(list, connection_list_to_json);
  }
  if (kind == "ssh_key") {
    auto list = text ? ssh_key_list_from_text(in) : ssh_key_list_from_json(*value);
    return mode == "backup" ? through_values(list, ssh_key_to_json_value)
                            : written(list, ssh_key_list_to_json);
  }
  if (kind == "port_forward_rule") {
    auto list = text ? port_forward_rule_list_from_text(in) : port_forward_rule_list_from_json(*value);
    return mode == "backup" ? through_values(list, port_forward_rule_to_json_value)
                            : written(list, port_forward_rule_list_to_json);
  }
  if (kind == "ai_model") {
    auto list = text ? ai_model_list_from_text(in) : ai_model_list_from_json(*value);
    return mode == "backup" ? through_values(list, ai_model_to_json_value)
                            : written(list, ai_model_list_to_json);
  }
  if (kind == "ai_message" && !text) {
    auto list = ai_message_list_from_json(*value);
    if (!list) return list.failure();
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& m : *list) arr.push_back({{"role", m.role}, {"content", m.content}});
    return json::json_to_text(arr);
  }
  return fail("unknown kind");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: json-probe MODE [KIND]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

  if (mode == "value" || mode == "value-pretty") {
    auto v = json::parse_value(in);
    if (!v) return print(v.failure());
    return print(mode == "value" ? json::json_to_text(*v) : json::json_to_pretty_text(*v));
  }
  if (mode == "envelope-pretty" || mode == "envelope-compact") {
    auto e = model::encrypted_data_from_json(in);
    if (!e) return print(e.failure());
    return print(mode == "envelope-pretty" ? model::encrypted_data_to_json_pretty(*e)
                                           : model::encrypted_data_to_json(*e));
  }
  if (mode == "payload") {
    return print(model::terminal_data_payload_to_json({"probe", util::utf8_lossy(in)}));
  }
  if ((mode == "list-text" || mode == "list-value" || mode == "backup") && argc >= 3) {
    return print(list_mode(mode, argv[2], in));
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
