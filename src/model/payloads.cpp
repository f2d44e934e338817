/*
 * Turns event payloads and session items into compact JSON text. Each public function hands its
 * record to one shared helper, which picks the Schema from the record's type; the session list
 * goes to the list writer instead. There are no readers, since these records only leave the
 * program.
 */
#include "model/payloads.hpp"

#include "json/record.hpp"

namespace tarnvik::json {

template <>
struct Schema<model::TerminalDataPayload> {
  using T = model::TerminalDataPayload;
  static constexpr std::string_view name = "TerminalDataPayload";
  static constexpr auto fields =
      std::make_tuple(field("session_id", &T::session_id), field("data", &T::data));
};

template <>
struct Schema<model::SessionErrorPayload> {
  using S = model::SessionErrorPayload;
  static constexpr std::string_view name = "SessionErrorPayload";
  static constexpr auto fields =
      std::make_tuple(field("session_id", &S::session_id), field("error", &S::error));
};

template <>
struct Schema<model::PortForwardStatusPayload> {
  using P = model::PortForwardStatusPayload;
  static constexpr std::string_view name = "PortForwardStatusPayload";
  // error has no WhenAbsent::LeaveOut, so the key stays when there is no error: rule "r1" running
  // gives {"rule_id":"r1","status":"running","error":null}.
  static constexpr auto fields =
      std::make_tuple(field("rule_id", &P::rule_id), field("status", &P::status), field("error", &P::error));
};

template <>
struct Schema<model::SessionInfo> {
  using S = model::SessionInfo;
  static constexpr std::string_view name = "SessionInfo";
  static constexpr auto fields =
      std::make_tuple(field("id", &S::id), field("connection_id", &S::connection_id),
                      field("status", &S::status), field("created_at", &S::created_at));
};

}  // namespace tarnvik::json

namespace tarnvik::model {

namespace {
// Works for any R that has a Schema specialisation; a new payload needs one above plus a one-line
// function below.
template <class R>
std::string compact(const R& record) {
  std::string out;
  json::write_record(out, record);
  return out;
}
}  // namespace

std::string terminal_data_payload_to_json(const TerminalDataPayload& p) { return compact(p); }
std::string session_error_payload_to_json(const SessionErrorPayload& p) { return compact(p); }
std::string port_forward_status_payload_to_json(const PortForwardStatusPayload& p) { return compact(p); }
std::string session_info_to_json(const SessionInfo& s) { return compact(s); }

// A vector has no Schema of its own, so this bypasses compact() and lets write_list handle the
// items through Schema<SessionInfo>.
std::string session_info_list_to_json(const std::vector<SessionInfo>& list) {
  std::string out;
  json::write_list(out, list);
  return out;
}

}  // namespace tarnvik::model
