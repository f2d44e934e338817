#include "port_forward/tunnel.hpp"

#include <algorithm>

#include "platform/event_poller.hpp"
#include "platform/socket.hpp"
#include "port_forward/bridge_command.hpp"

namespace tarnvik::port_forward {

// ---- TurnQueue --------------------------------------------------------------

void TurnQueue::add(Tunnel& t) {
  if (t.queued_ || t.done()) return;
  t.queued_ = true;
  waiting_.push_back(&t);
}

const std::vector<Tunnel*>& TurnQueue::take() {
  serving_.clear();
  serving_.swap(waiting_);
  for (Tunnel* t : serving_) t->queued_ = false;
  return serving_;
}

void TurnQueue::forget_finished() {
  std::erase_if(waiting_, [](Tunnel* t) { return t->done(); });
  serving_.clear();
}

// ---- ChunkPool --------------------------------------------------------------

std::vector<char> ChunkPool::take() {
  if (spare_.empty()) {
    std::vector<char> chunk;
    chunk.reserve(kTunnelChunk);
    return chunk;
  }
  std::vector<char> chunk = std::move(spare_.back());
  spare_.pop_back();
  return chunk;
}

void ChunkPool::give(std::vector<char> chunk) {
  if (spare_.size() >= kSpare || chunk.capacity() < kTunnelChunk) return;
  chunk.clear();
  spare_.push_back(std::move(chunk));
}

// ---- Tunnel -----------------------------------------------------------------

Tunnel::Tunnel(TunnelSetup setup, TurnQueue& turns, ChunkPool& chunks, SocketWriter& writer)
    : id_(setup.id),
      fd_(setup.fd ? std::make_shared<const platform::UniqueFd>(std::move(setup.fd)) : nullptr),
      channel_(std::move(setup.channel)),
      turns_(turns),
      chunks_(chunks),
      writer_(writer),
      phase_(setup.phase),
      host_(std::move(setup.host)),
      port_(setup.port),
      command_(std::move(setup.command)),
      both_ways_(setup.both_ways),
      to_remote_(std::move(setup.payload)) {
  if (!command_.empty()) ready_.emplace(kBridgeReady);
  ssh_callbacks_init(&callbacks_);
  callbacks_.userdata = this;
  callbacks_.channel_data_function = &Tunnel::on_data;
  callbacks_.channel_eof_function = &Tunnel::on_eof;
  callbacks_.channel_close_function = &Tunnel::on_close;
  ssh_set_channel_callbacks(channel_.get(), &callbacks_);
  if (phase_ == TunnelPhase::Connecting) {
    // The server opened this channel, and libssh may have taken data for it
    // before the callbacks were in place: count what it holds.
    for (int stream = 0; stream < 2; ++stream) {
      const int n = ssh_channel_poll(channel_.get(), stream);
      if (n > 0) held_[stream] = static_cast<std::size_t>(n);
    }
  }
  if (fd_) attach_socket();
}

Tunnel::~Tunnel() {
  // Freeing may leave the channel with libssh until the server's close
  // arrives; it must not call back into a tunnel that is gone.
  if (channel_) ssh_remove_channel_callbacks(channel_.get(), &callbacks_);
  if (attached_) writer_.detach(id_);
}

void Tunnel::attach_socket() {
  writer_.attach(id_, fd_);
  attached_ = true;
}

void Tunnel::finish() {
  if (phase_ == TunnelPhase::Done) return;
  phase_ = TunnelPhase::Done;
  turns_.finished(*this);
}

// ---- opening ----------------------------------------------------------------

void Tunnel::advance_open() {
  ssh_channel ch = channel_.get();
  int rc = SSH_AGAIN;
  switch (phase_) {
    case TunnelPhase::OpenDirect:
      // Once the answer is in, asking again would only rebuild the request.
      rc = ssh_channel_is_open(ch) != 0 ? SSH_OK
                                        : ssh_channel_open_forward(ch, host_.c_str(), port_, "127.0.0.1", 0);
      break;
    case TunnelPhase::OpenSession:
      rc = ssh_channel_is_open(ch) != 0 ? SSH_OK : ssh_channel_open_session(ch);
      if (rc != SSH_OK) break;
      phase_ = TunnelPhase::Pty;
      [[fallthrough]];
    case TunnelPhase::Pty:
      // A refused terminal does not end the tunnel: the bridge then says
      // why it cannot run (its stty fails), and the client reads that.
      if (ssh_channel_request_pty_size(ch, "xterm-256color", 80, 24) == SSH_AGAIN) return;
      phase_ = TunnelPhase::Exec;
      rc = ssh_channel_request_exec(ch, command_.c_str());
      break;
    case TunnelPhase::Exec:
      rc = ssh_channel_request_exec(ch, command_.c_str());
      break;
    default:
      return;
  }
  if (rc == SSH_AGAIN) return;
  if (rc != SSH_OK) {
    platform::shut_down_sending(fd());  // the peer sees the end without a byte
    finish();
    return;
  }
  phase_ = TunnelPhase::Pumping;
  request_turn();
}

void Tunnel::connected(platform::UniqueFd fd) {
  if (phase_ != TunnelPhase::Connecting) return;
  fd_ = std::make_shared<const platform::UniqueFd>(std::move(fd));
  attach_socket();
  if (done()) return;
  phase_ = TunnelPhase::Pumping;
  request_turn();
}

void Tunnel::connect_failed() {
  if (phase_ != TunnelPhase::Connecting) return;
  ssh_channel_send_eof(channel_.get());
  finish();
}

// ---- readiness and callbacks ------------------------------------------------

void Tunnel::socket_ready(std::uint32_t events) {
  using namespace platform;
  if ((events & (kPollIn | kPollPeerClosed | kPollHangUp | kPollError)) != 0) readable_ = true;
  if ((events & (kPollPeerClosed | kPollHangUp | kPollError)) != 0) peer_ended_ = true;
  request_turn();
}

void Tunnel::hand_over() {
  writer_.write(id_, std::exchange(to_local_, {}));
  ++in_flight_;
}

void Tunnel::written(std::vector<char> chunk, bool failed) {
  --in_flight_;
  chunks_.give(std::move(chunk));
  if (failed) {
    finish();  // the client is gone
  } else {
    request_turn();
  }
}

int Tunnel::on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* self) {
  auto& t = *static_cast<Tunnel*>(self);
  const int stream = is_stderr != 0 ? 1 : 0;
  std::size_t taken = 0;
  if (t.done()) {
    taken = len;  // nobody to give it to
  } else if (t.phase_ == TunnelPhase::Pumping && t.drained_.empty()) {
    // Gather what arrives during a pass over the session's input and hand
    // it over at the tunnel's turn: fewer, larger writes wake the client
    // less. libssh offers the stream's oldest bytes first, so order holds. A
    // tunnel with its chunks at the writer gets its turn when one returns;
    // one with a drained buffer lets new bytes wait behind it, in libssh.
    const char* bytes = static_cast<const char*>(data);
    if (t.awaiting_ready()) taken = t.screen(bytes, len);
    if (!t.awaiting_ready()) taken += t.gather(bytes + taken, len - taken);
    // A full chunk goes to the writer at once (a pass over the session's
    // input can bring many), so the client is not kept waiting for the turn.
    while (t.to_local_.size() >= kTunnelChunk && t.may_hand_over()) {
      t.hand_over();
      taken += t.gather(bytes + taken, len - taken);
    }
    if (taken > 0 && t.may_hand_over()) t.request_turn();
  }
  // libssh offers everything it holds for the stream, so this is exact.
  t.held_[stream] = len - taken;
  return static_cast<int>(taken);
}

std::size_t Tunnel::screen(const char* data, std::size_t len) {
  take_chunk();
  const std::size_t room = kTunnelChunk - std::min(kTunnelChunk, to_local_.size());
  const std::size_t used = ready_->feed({data, std::min(len, room)}, to_local_);
  if (ready_->found()) request_turn();  // the client's bytes may go now
  return used;
}

void Tunnel::take_chunk() {
  if (to_local_.capacity() >= kTunnelChunk) return;
  std::vector<char> chunk = chunks_.take();
  chunk.insert(chunk.end(), to_local_.begin(), to_local_.end());
  to_local_ = std::move(chunk);
}

// Appends to the bytes waiting for the socket, up to one chunk.
std::size_t Tunnel::gather(const char* data, std::size_t len) {
  take_chunk();
  const std::size_t n = std::min(len, kTunnelChunk - std::min(kTunnelChunk, to_local_.size()));
  to_local_.insert(to_local_.end(), data, data + n);
  return n;
}

void Tunnel::on_eof(ssh_session, ssh_channel, void* self) {
  auto& t = *static_cast<Tunnel*>(self);
  t.channel_eof_ = true;
  t.request_turn();
}

void Tunnel::on_close(ssh_session, ssh_channel, void* self) {
  auto& t = *static_cast<Tunnel*>(self);
  t.channel_eof_ = true;
  t.request_turn();
}

// ---- the turn ---------------------------------------------------------------

TunnelWait Tunnel::take_turn(std::span<char> scratch, bool output_open) {
  if (phase_ != TunnelPhase::Pumping) return TunnelWait::Nothing;
  if (!pass_to_socket() || pass_end()) return TunnelWait::Nothing;
  return pass_to_channel(scratch, output_open);
}

bool Tunnel::window_open() const { return ssh_channel_window_size(channel_.get()) > 0; }

bool Tunnel::pass_to_socket() {
  while (may_hand_over()) {
    if (!to_local_.empty()) {
      hand_over();
    } else if (!drained_.empty()) {
      to_local_ = std::move(drained_.front());
      drained_.pop_front();
    } else if (held_[0] == 0 && held_[1] == 0) {
      return true;
    } else if (!drain_held()) {
      return false;
    }
  }
  return true;
}

bool Tunnel::drain_held() {
  ssh_channel ch = channel_.get();
  for (int stream = 0; stream < 2; ++stream) {
    while (held_[stream] > 0) {
      // libssh has these bytes buffered: the read copies them out, a chunk
      // at a time, without touching the session's socket (and reopens the
      // window once).
      std::vector<char> chunk = chunks_.take();
      chunk.resize(std::min(held_[stream], kTunnelChunk));
      const int n =
          ssh_channel_read_nonblocking(ch, chunk.data(), static_cast<std::uint32_t>(chunk.size()), stream);
      if (n == SSH_ERROR) {
        finish();
        return false;
      }
      if (n <= 0) {
        held_[stream] = 0;
        chunks_.give(std::move(chunk));
        break;
      }
      held_[stream] -= std::min(held_[stream], static_cast<std::size_t>(n));
      chunk.resize(static_cast<std::size_t>(n));
      if (awaiting_ready()) {
        std::vector<char> passed = chunks_.take();
        const std::size_t used = ready_->feed(chunk, passed);
        if (ready_->found()) request_turn();
        passed.insert(passed.end(), chunk.begin() + static_cast<std::ptrdiff_t>(used), chunk.end());
        chunks_.give(std::exchange(chunk, std::move(passed)));
      }
      drained_.push_back(std::move(chunk));
    }
  }
  return true;
}

bool Tunnel::pass_end() {
  if (held_[0] > 0 || held_[1] > 0 || !to_local_.empty() || !drained_.empty() || in_flight_ > 0) return false;
  ssh_channel ch = channel_.get();
  // Pure look-ups (no socket reads): the end counts once both streams are empty.
  if (!channel_eof_ && ssh_channel_is_eof(ch) != 0) channel_eof_ = true;
  const bool closed = ssh_channel_is_closed(ch) != 0;
  if (closed) channel_eof_ = true;
  if (!channel_eof_) return false;
  if (awaiting_ready()) {
    // Ended before the marker: what looked like its start goes out too. The
    // client's bytes stay unsent: nothing would read them.
    ready_->flush(to_local_);
    if (!to_local_.empty()) {
      if (may_hand_over()) hand_over();
      return false;
    }
  }
  if (!eof_passed_) {
    platform::shut_down_sending(fd());
    eof_passed_ = true;
  }
  if (both_ways_ && !closed && !local_eof_) return false;  // the socket may still send
  finish();  // releasing sends the channel's close
  return true;
}

TunnelWait Tunnel::pass_to_channel(std::span<char> scratch, bool output_open) {
  if (awaiting_ready() || local_eof_ || (!readable_ && to_remote_.empty())) return TunnelWait::Nothing;
  if (!output_open) return TunnelWait::Output;
  if (const TunnelWait w = flush_to_channel(); w != TunnelWait::Nothing || done()) return w;
  if (!readable_) return TunnelWait::Nothing;

  ssh_channel ch = channel_.get();
  const std::uint32_t window = ssh_channel_window_size(ch);
  if (window == 0) return TunnelWait::Window;
  const std::size_t want = std::min<std::size_t>(scratch.size(), window);
  const auto got = platform::socket_recv(fd(), std::as_writable_bytes(scratch.first(want)));
  if (!got.ok()) {
    if (got.would_block()) {
      readable_ = false;
    } else {
      finish();
    }
    return TunnelWait::Nothing;
  }
  if (got.bytes == 0) {
    local_eof_ = true;
    // A bridge's terminal carries no end-of-file; its signal ends the copy
    // into the template (a server that does not take signals keeps the
    // command until the rule stops or the destination ends).
    if (ready_) ssh_channel_request_send_signal(ch, kBridgeEndSignal);
    if (ssh_channel_send_eof(ch) == SSH_ERROR || (both_ways_ && eof_passed_)) finish();
    return TunnelWait::Nothing;
  }
  const auto n = static_cast<ssize_t>(got.bytes);
  const int w = ssh_channel_write(ch, scratch.data(), static_cast<std::uint32_t>(n));
  if (w == SSH_ERROR) {
    finish();
    return TunnelWait::Nothing;
  }
  if (w < n) {
    to_remote_.assign(scratch.data() + w, scratch.data() + n);
    to_remote_off_ = 0;
    return TunnelWait::Window;
  }
  if (static_cast<std::size_t>(n) == want || peer_ended_) {
    // Probably more, or the end (which shows only to the next read): another
    // turn, after the others had theirs.
    request_turn();
  } else {
    // A short read emptied the socket; the next arrival raises a new edge.
    readable_ = false;
  }
  return TunnelWait::Nothing;
}

// Sends what an earlier read left beyond the window.
TunnelWait Tunnel::flush_to_channel() {
  if (to_remote_.empty()) return TunnelWait::Nothing;
  ssh_channel ch = channel_.get();
  const std::uint32_t window = ssh_channel_window_size(ch);
  if (window == 0) return TunnelWait::Window;
  const std::size_t left = to_remote_.size() - to_remote_off_;
  const int w = ssh_channel_write(ch, to_remote_.data() + to_remote_off_,
                                  static_cast<std::uint32_t>(std::min<std::size_t>(left, window)));
  if (w == SSH_ERROR) {
    finish();
    return TunnelWait::Nothing;
  }
  to_remote_off_ += static_cast<std::size_t>(w);
  if (to_remote_off_ < to_remote_.size()) return TunnelWait::Window;
  to_remote_.clear();
  to_remote_off_ = 0;
  return TunnelWait::Nothing;
}

}  // namespace tarnvik::port_forward
