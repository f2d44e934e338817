// Records that are only written: event payloads and the session-list item.
// Compact JSON text, keys in declaration order, absent optional as null.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnvik::model {

// "terminal-data". `data` must already be text: decode output bytes with
// util::utf8_lossy (or Utf8LossyDecoder) first.
struct TerminalDataPayload {
  std::string session_id;
  std::string data;
};

// "ssh-connection-error"
struct SessionErrorPayload {
  std::string session_id;
  std::string error;
};

// "port-forward-status"; `error` is always written, null when absent.
struct PortForwardStatusPayload {
  std::string rule_id;
  std::string status;  // "running" or "stopped"
  std::optional<std::string> error;
};

// One item of ssh_list_sessions.
struct SessionInfo {
  std::string id;
  std::string connection_id;
  std::string status;  // "connected"
  std::string created_at;
};

std::string terminal_data_payload_to_json(const TerminalDataPayload& p);
std::string session_error_payload_to_json(const SessionErrorPayload& p);
std::string port_forward_status_payload_to_json(const PortForwardStatusPayload& p);
std::string session_info_to_json(const SessionInfo& s);
std::string session_info_list_to_json(const std::vector<SessionInfo>& list);

}  // namespace tarnvik::model
