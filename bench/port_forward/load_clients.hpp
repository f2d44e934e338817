// Load generators for one forwarded endpoint: bulk streams, short
// request/response connections, and many tunnels held open at once. Every
// wait is bounded; results say how much worked rather than asserting.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.hpp"
#include "util/result.hpp"

namespace tarnvik::bench {

// Where a client connects: a plain forwarded port, or a SOCKS5 port plus
// the target it asks for (127.0.0.1:socks_target).
struct Endpoint {
  std::uint16_t port = 0;
  std::optional<std::uint16_t> socks_target;
};

enum class Direction { Upload, Download };

struct BulkResult {
  double seconds = 0;
  std::uint64_t bytes = 0;  // delivered and confirmed
  int failed_streams = 0;
  std::string first_error;
  double mb_per_s() const { return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0; }
};

// `streams` parallel connections, each moving `bytes_per_stream` through the
// load server in one direction; timed from the common start to the last
// confirmation.
BulkResult run_bulk(const Endpoint& ep, int streams, std::uint64_t bytes_per_stream, Direction direction,
                    std::chrono::seconds limit);

struct RateResult {
  double seconds = 0;
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  std::string first_error;
  // Connect to the whole echo back, over the completed connections.
  double median_ms = 0;
  double p99_ms = 0;
  double per_s() const { return seconds > 0 ? static_cast<double>(completed) / seconds : 0; }
};

// `clients` threads, each repeating connect / 64-byte echo / close until
// `duration` has passed or `max_per_client` connections were made.
RateResult run_rate(const Endpoint& ep, int clients, std::chrono::milliseconds duration, int max_per_client);

struct TunnelsResult {
  int wanted = 0;
  int connected = 0;
  int echoed = 0;  // got their own message back
  int still_open = 0;  // and were still open once every answer was in
  double seconds = 0;  // first connect to the last answer
};

// Opens `count` connections at once, sends each its own message and waits
// (up to `limit`) until every one has come back, holding all of them open.
TunnelsResult run_many_tunnels(const Endpoint& ep, int count, std::chrono::seconds limit);

// One tunnel that has carried a short echo and is left open, for idle checks.
Result<platform::UniqueFd> open_echoed_tunnel(const Endpoint& ep);

}  // namespace tarnvik::bench
