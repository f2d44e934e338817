// Connecting to a list of resolved addresses under a deadline, against real
// loopback sockets: a silent address uses only its share of the time, so the
// ones after it are still reached.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/tcp.hpp"

namespace tarnvik::platform {
namespace {

using namespace std::chrono_literals;

UniqueFd loopback_socket() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

std::uint16_t local_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  return ntohs(a.sin_port);
}

enum class Peer { Live, Silent, Refusing };

// A loopback port that accepts, stays silent, or refuses. Silent: a listener
// with a backlog of 0 whose queue one unaccepted client already fills; Linux
// then drops further SYNs, cookies or not, as a black-holed address would.
struct LoopbackPeer {
  explicit LoopbackPeer(Peer kind) : fd(loopback_socket()) {
    if (kind == Peer::Refusing) return;  // bound, never listening: RST
    EXPECT_EQ(::listen(fd.get(), kind == Peer::Silent ? 0 : 8), 0);
    if (kind == Peer::Silent) {
      filler = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in a = address();
      EXPECT_EQ(::connect(filler.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
  }
  sockaddr_in address() const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(local_port(fd.get()));
    return a;
  }
  UniqueFd fd;
  UniqueFd filler;
};

// The peers' addresses linked as getaddrinfo would link them.
class AddressList {
 public:
  explicit AddressList(const std::deque<LoopbackPeer>& peers) {
    for (const auto& p : peers) addrs_.push_back(p.address());
    nodes_.resize(addrs_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      nodes_[i].ai_family = AF_INET;
      nodes_[i].ai_socktype = SOCK_STREAM;
      nodes_[i].ai_protocol = IPPROTO_TCP;
      nodes_[i].ai_addrlen = sizeof(sockaddr_in);
      nodes_[i].ai_addr = reinterpret_cast<sockaddr*>(&addrs_[i]);
      nodes_[i].ai_next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
    }
  }
  const addrinfo* get() const { return nodes_.empty() ? nullptr : nodes_.data(); }

 private:
  std::vector<sockaddr_in> addrs_;
  std::vector<addrinfo> nodes_;
};

// Which peer of the list the connected socket reached.
int reached(int fd, const std::deque<LoopbackPeer>& peers) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  EXPECT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  for (std::size_t i = 0; i < peers.size(); ++i) {
    if (peers[i].address().sin_port == a.sin_port) return static_cast<int>(i);
  }
  return -1;
}

TEST(ConnectAddresses, SilentAddressesUseOnlyTheirShareOfTheDeadline) {
  constexpr auto kDeadline = 3s;
  struct Case {
    std::vector<Peer> peers;
    std::string outcome;  // "reached N" or the error
    std::chrono::milliseconds at_least;  // elapsed, lower bound
  };
  const std::vector<Case> cases = {
      // Silent first: 1.5 s on it, then the live one.
      {{Peer::Silent, Peer::Live}, "reached 1", 1400ms},
      // Thirds of what remains: 1 s, 1 s, then the live one.
      {{Peer::Silent, Peer::Silent, Peer::Live}, "reached 2", 1900ms},
      // A refusal passes on at once and leaves the whole deadline.
      {{Peer::Refusing, Peer::Silent, Peer::Live}, "reached 2", 1400ms},
      // All silent: the timeout at the deadline, not after each address's.
      {{Peer::Silent, Peer::Silent}, "connection timed out", 2900ms},
      // Otherwise the last attempt's failure is the one reported.
      {{Peer::Silent, Peer::Refusing}, "Connection refused", 1400ms},
      {{Peer::Refusing, Peer::Silent}, "connection timed out", 2900ms},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::deque<LoopbackPeer> peers;
    for (Peer p : c.peers) peers.emplace_back(p);
    const AddressList list(peers);
    const auto start = Clock::now();
    auto fd = connect_addresses(list.get(), start + kDeadline);
    const auto elapsed = Clock::now() - start;
    const std::string outcome = fd ? "reached " + std::to_string(reached(fd->get(), peers)) : fd.error();
    EXPECT_EQ(outcome, c.outcome) << "case " << i;
    EXPECT_GE(elapsed, c.at_least) << "case " << i;
    EXPECT_LT(elapsed, fd ? kDeadline : kDeadline + 500ms) << "case " << i;
  }
}

}  // namespace
}  // namespace tarnvik::platform
