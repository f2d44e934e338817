/*
 * Serves loopback connections from a single thread with epoll: a connection's first byte decides
 * whether it counts an upload, sends a requested number of bytes or echoes. The constructor
 * prepares the descriptors and starts the thread last; the destructor wakes the thread through an
 * eventfd and joins it. The loop in run keeps one Conn per descriptor and passes each event to
 * Handler, whose false result means the connection is dropped. Connections and buffers belong to
 * that thread alone, so they need no lock.
 */
#include "load_server.hpp"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace tarnvik::bench {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// Unknown leads to Upload and then Reply, to DownloadHeader and then Download, or to Echo.
enum class Mode { Unknown, Upload, DownloadHeader, Download, Echo, Reply };

struct Conn {
  platform::UniqueFd fd;
  Mode mode = Mode::Unknown;
  std::uint64_t count = 0;  // upload: bytes seen; download: bytes still to send
  // The length may arrive split over several reads, so it is gathered here.
  std::array<unsigned char, 8> header{};
  std::size_t header_len = 0;
  std::vector<char> out;  // echo data or the upload reply, not yet written
  std::size_t out_off = 0;
  bool peer_eof = false;
  // Mirrors what epoll has registered. It must start as the mask used on accept, or
  // update_interest would skip a change that is needed.
  std::uint32_t interest = EPOLLIN;
};

std::uint64_t read_le64(const std::array<unsigned char, 8>& b) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

// One connection's protocol; every call leaves it either closed (false) or
// waiting on the right readiness.
class Handler {
 public:
  // One read buffer and one source serve all connections, which works because echo bytes are
  // copied to the connection before the next read.
  Handler(int epoll_fd, std::vector<char>& buf, const std::vector<char>& source)
      : epoll_(epoll_fd), buf_(buf), source_(source) {}

  bool on_ready(Conn& c) {
    // Pending output goes first: an echo read now would overwrite what is still unsent in out.
    if (!flush(c)) return !failed_;
    if (c.mode == Mode::Reply || (c.mode == Mode::Echo && c.peer_eof)) return false;
    if (c.mode == Mode::Download) return send_source(c) && update_interest(c);
    return read_some(c) && update_interest(c);
  }

 private:
  // False while bytes remain (or the connection broke: failed_).
  bool flush(Conn& c) {
    // Reset on each call, so failed_ describes only the latest flush.
    failed_ = false;
    while (c.out_off < c.out.size()) {
      const ssize_t n = ::send(c.fd.get(), c.out.data() + c.out_off, c.out.size() - c.out_off, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          // The socket is full, so the connection waits until it can be written again.
          failed_ = !update_interest(c);
          return false;
        }
        failed_ = true;
        return false;
      }
      c.out_off += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.out_off = 0;
    return true;
  }

  bool send_source(Conn& c) {
    while (c.count > 0) {
      // The source is sent repeatedly: 600 KiB goes out as 256, 256 and 88 KiB if each send takes
      // all it is given. A length of zero closes at once.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(c.count, source_.size()));
      const ssize_t n = ::send(c.fd.get(), source_.data(), want, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      c.count -= static_cast<std::uint64_t>(n);
    }
    return false;  // all sent: close
  }

  bool read_some(Conn& c) {
    // One read per event is enough: epoll is level-triggered here and reports again while data
    // remains.
    const ssize_t n = ::read(c.fd.get(), buf_.data(), buf_.size());
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return at_eof(c);
    std::size_t i = 0;
    const auto len = static_cast<std::size_t>(n);
    if (c.mode == Mode::Unknown) {
      switch (buf_[0]) {
        case kModeUpload:
          c.mode = Mode::Upload;
          break;
        case kModeDownload:
          c.mode = Mode::DownloadHeader;
          break;
        case kModeEcho:
          c.mode = Mode::Echo;
          break;
        default:
          return false;
      }
      // Skips the mode byte, which is neither counted nor echoed.
      i = 1;
    }
    switch (c.mode) {
      case Mode::Upload:
        c.count += len - i;
        return true;
      case Mode::DownloadHeader:
        while (i < len && c.header_len < c.header.size())
          c.header[c.header_len++] = static_cast<unsigned char>(buf_[i++]);
        if (c.header_len == c.header.size()) {
          c.count = read_le64(c.header);
          c.mode = Mode::Download;
          // Starts sending at once; if the socket fills up, on_ready then switches the interest to
          // writing.
          return send_source(c);
        }
        return true;
      case Mode::Echo:
        c.out.assign(buf_.data() + i, buf_.data() + len);
        // A partly written echo keeps the connection open; only a broken one closes it.
        return flush(c) || !failed_;
      default:
        return false;
    }
  }

  bool at_eof(Conn& c) {
    c.peer_eof = true;
    // For an upload the end of input is the signal to answer; in the other modes it ends the
    // connection.
    if (c.mode != Mode::Upload) return false;
    c.mode = Mode::Reply;
    c.out.resize(8);
    for (std::size_t b = 0; b < 8; ++b) c.out[b] = static_cast<char>((c.count >> (8 * b)) & 0xFF);
    // Closes once the count is fully sent or the send failed, and stays open only while bytes
    // remain.
    return !flush(c) && !failed_;
  }

  bool update_interest(Conn& c) {
    // A download watches only for writing, so the client's half-close after its request does not
    // end it.
    const bool writing = c.out_off < c.out.size() || c.mode == Mode::Download;
    const std::uint32_t want = writing ? EPOLLOUT : EPOLLIN;
    if (want == c.interest) return true;
    epoll_event ev{};
    ev.events = want;
    ev.data.fd = c.fd.get();
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd.get(), &ev) != 0) return false;
    c.interest = want;
    return true;
  }

  int epoll_;
  std::vector<char>& buf_;
  const std::vector<char>& source_;
  bool failed_ = false;
};

}  // namespace

LoadServer::LoadServer()
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!listener_ || !epoll_ || !wake_) throw std::runtime_error("load server: out of descriptors");
  // The port stays zero, so the kernel picks a free one, which getsockname reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_.get(), 4096) != 0) {
    throw std::runtime_error("load server: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof a;
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  for (int fd : {listener_.get(), wake_.get()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0)
      throw std::runtime_error("load server: epoll");
  }
  // Last step, because run uses the descriptors registered above.
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "load-server");
    run();
  });
}

LoadServer::~LoadServer() {
  // An eventfd takes writes of exactly eight bytes.
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

void LoadServer::run() {
  std::unordered_map<int, std::unique_ptr<Conn>> conns;
  std::vector<char> buf(kChunk);
  const std::vector<char> source(kChunk, 'x');
  Handler handler(epoll_.get(), buf, source);
  std::array<epoll_event, 256> events{};
  for (;;) {
    const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<std::size_t>(i)].data.fd;
      // Events left in this batch are dropped.
      if (fd == wake_.get()) return;  // connections close with the map
      if (fd == listener_.get()) {
        // Accepts until nothing is waiting, so a burst of connections takes one wake-up.
        for (;;) {
          platform::UniqueFd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
          if (!c) break;
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.fd = c.get();
          if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c.get(), &ev) != 0) continue;
          auto conn = std::make_unique<Conn>();
          // Read before the move, after which c no longer holds the descriptor.
          const int key = c.get();
          conn->fd = std::move(c);
          conns[key] = std::move(conn);
        }
        continue;
      }
      auto it = conns.find(fd);
      // Erasing the entry closes the socket, and the kernel then takes it out of the epoll set.
      if (it != conns.end() && !handler.on_ready(*it->second)) conns.erase(it);
    }
  }
}

}  // namespace tarnvik::bench
