// One forwarded connection: a socket on this machine, the SSH channel that
// carries it, and the flow control between the two.
//
// Server to socket: libssh hands every data packet that arrives for the
// channel to the tunnel's callback, which gathers up to a chunk; the tunnel's
// next turn hands it to the rule's socket writer (socket_writer.hpp), which
// gives it back once written. With kChunksInFlight at the writer the tunnel
// takes no more: the rest stays in libssh's channel buffer, and while it is
// there the channel's window is not reopened, so the SSH window throttles
// the server. Reading that buffer back does reopen the window, however much
// it still holds, so the tunnel then takes all of it in one go and reads no
// more until that has gone to the writer: the server gets one window more
// at most.
// Socket to server: a read takes no more than the channel's window allows,
// and none while the session's own output is backed up.
// A shell-command bridge runs on a terminal that is not raw until the
// bridge's marker comes (bridge_command.hpp): until then the tunnel reads
// nothing from its socket and passes on what the server sends before the
// marker, without the marker.
// Of its own a tunnel holds at most one chunk socket to server, and server
// to socket one chunk or, behind a slow client, one window's worth (and
// usually nothing), besides what is at the writer.
//
// Everything runs on the engine's thread. The callbacks run inside whatever
// libssh call happens to read the session's socket, so they only take bytes,
// take notes and ask for a turn; the turn does the rest.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "platform/unique_fd.hpp"
#include "port_forward/ready_marker.hpp"
#include "port_forward/socket_writer.hpp"
#include "ssh/client_handler.hpp"

namespace tarnvik::port_forward {

class Tunnel;

// The most a tunnel moves in one go in each direction, and the most it holds
// of its own each way.
inline constexpr std::size_t kTunnelChunk = 256 * 1024;
// Chunks a tunnel may have at the socket writer: one being written while the
// next waits, so the writer never idles for want of the engine's turn.
inline constexpr int kChunksInFlight = 2;

// The tunnels that asked for a turn, each listed once, and the ones that
// finished and wait to be released.
class TurnQueue {
 public:
  void add(Tunnel& t);
  void finished(Tunnel& t) { finished_.push_back(&t); }
  bool empty() const { return waiting_.empty(); }
  bool has_finished() const { return !finished_.empty(); }
  // The tunnels that asked since the last call, in order; valid until the
  // next call. Tunnels that ask again meanwhile go into the next batch.
  const std::vector<Tunnel*>& take();
  std::vector<Tunnel*> take_finished() { return std::exchange(finished_, {}); }
  // Drops finished tunnels from the waiting batch (before they are released).
  void forget_finished();

 private:
  std::vector<Tunnel*> waiting_;
  std::vector<Tunnel*> serving_;
  std::vector<Tunnel*> finished_;
};

// Chunks for the bytes tunnels hold on their way to a socket, reused so that
// a busy rule does not allocate (and fault in) fresh memory every turn. A
// quiet tunnel holds none; the pool keeps a few spare.
class ChunkPool {
 public:
  std::vector<char> take();  // empty, with room for a chunk
  void give(std::vector<char> chunk);

 private:
  static constexpr std::size_t kSpare = 16;
  std::vector<std::vector<char>> spare_;
};

enum class TunnelPhase {
  OpenDirect,  // direct-tcpip open sent, answer pending
  OpenSession,  // session channel for a shell-command bridge
  Pty,  // its terminal request
  Exec,  // its exec request
  Connecting,  // remote rule: the local target is being connected
  Pumping,
  Done,
};

struct TunnelSetup {
  std::uint64_t id = 0;
  platform::UniqueFd fd;  // none yet for a remote rule's tunnel
  ssh::ChannelPtr channel;
  TunnelPhase phase = TunnelPhase::OpenDirect;
  std::string host;  // direct-tcpip destination
  std::uint16_t port = 0;
  std::string command;  // shell-command bridge
  std::vector<char> payload;  // the client's first bytes, already read (SOCKS5)
  // Remote-listener tunnels copy both ways until both ends finished: the
  // channel's end only half-closes the socket.
  bool both_ways = false;
};

// What a turn left the tunnel waiting for, besides its socket.
enum class TunnelWait {
  Nothing,  // its socket (or nothing at all)
  Window,  // the channel's window to reopen
  Output,  // the session's output to drain
};

class Tunnel {
 public:
  Tunnel(TunnelSetup setup, TurnQueue& turns, ChunkPool& chunks, SocketWriter& writer);
  Tunnel(const Tunnel&) = delete;
  Tunnel& operator=(const Tunnel&) = delete;
  // Detaches the callbacks, frees the channel (which closes it), detaches
  // the socket from the writer and lets go of it (it closes once the writer
  // has let go too). The owner removes the socket from its poller first.
  ~Tunnel();

  std::uint64_t id() const { return id_; }
  int fd() const { return fd_ ? fd_->get() : -1; }
  TunnelPhase phase() const { return phase_; }
  bool done() const { return phase_ == TunnelPhase::Done; }
  bool opening() const {
    return phase_ == TunnelPhase::OpenDirect || phase_ == TunnelPhase::OpenSession ||
           phase_ == TunnelPhase::Pty || phase_ == TunnelPhase::Exec;
  }

  // Sends the channel open (first call) or looks for its answer. A refused
  // open ends the connection without a byte.
  void advance_open();
  // A remote rule's connect finished.
  void connected(platform::UniqueFd fd);
  void connect_failed();

  // The poller's events for the socket (edge-triggered).
  void socket_ready(std::uint32_t events);
  // The writer gave a chunk back.
  void written(std::vector<char> chunk, bool failed);
  // Moves what can move without blocking. `output_open`: the session's
  // output is not backed up, so the channel may be fed.
  TunnelWait take_turn(std::span<char> scratch, bool output_open);
  bool window_open() const;
  void finish();

  // The engine's bookkeeping: which of its waiting lists hold the tunnel.
  bool waits_for_window = false;
  bool waits_for_output = false;

 private:
  friend class TurnQueue;

  static int on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* self);
  static void on_eof(ssh_session, ssh_channel, void* self);
  static void on_close(ssh_session, ssh_channel, void* self);

  void request_turn() { turns_.add(*this); }
  void attach_socket();
  bool may_hand_over() const { return attached_ && in_flight_ < kChunksInFlight; }
  void hand_over();
  // Server to socket; false once the tunnel finished.
  bool pass_to_socket();
  // Takes everything libssh holds for the channel; false once the tunnel
  // finished.
  bool drain_held();
  std::size_t gather(const char* data, std::size_t len);
  void take_chunk();  // gives to_local_ room for a chunk
  // A shell-command bridge whose marker has not come yet.
  bool awaiting_ready() const { return ready_ && !ready_->found(); }
  // Before the marker: passes on what precedes it, within a chunk; how much
  // of `data` that used.
  std::size_t screen(const char* data, std::size_t len);
  // The channel's end, once everything before it is written; true when
  // that finished the tunnel.
  bool pass_end();
  TunnelWait pass_to_channel(std::span<char> scratch, bool output_open);
  TunnelWait flush_to_channel();

  std::uint64_t id_;
  SharedFd fd_;  // none until a remote rule's target is connected
  ssh::ChannelPtr channel_;
  ssh_channel_callbacks_struct callbacks_{};
  TurnQueue& turns_;
  ChunkPool& chunks_;
  SocketWriter& writer_;
  TunnelPhase phase_;
  std::string host_;
  std::uint16_t port_;
  std::string command_;
  std::optional<ReadyMarker> ready_;  // shell-command bridges only
  bool both_ways_;
  bool queued_ = false;  // listed in turns_

  // Socket readiness: set by the poller, cleared when a read would block.
  bool readable_ = true;
  bool peer_ended_ = false;  // the poller saw the socket's end (or an error)
  bool attached_ = false;  // to the writer

  // Socket to server.
  bool local_eof_ = false;  // the socket ended; EOF sent on the channel
  // Read but not yet taken by the channel: beyond its window (at most one
  // chunk), or a SOCKS5 client's first bytes.
  std::vector<char> to_remote_;
  std::size_t to_remote_off_ = 0;

  // Server to socket.
  std::size_t held_[2] = {0, 0};  // bytes libssh holds for us: stdout, stderr
  std::vector<char> to_local_;  // taken from libssh, not yet handed over (at most a chunk)
  std::deque<std::vector<char>> drained_;  // libssh's buffer taken in one go, to follow to_local_
  int in_flight_ = 0;  // chunks at the writer
  bool channel_eof_ = false;  // the server sent EOF (or closed)
  bool eof_passed_ = false;  // and the socket was half-closed
};

}  // namespace tarnvik::port_forward
