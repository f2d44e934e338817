// Writes what a rule's tunnels pass from the server to their local sockets,
// on a thread of its own. On loopback a send also runs the receiving side's
// network stack, and that work would otherwise come out of the engine
// thread's time for reading and decrypting the session.
//
// A tunnel hands over whole chunks and gets each back once it is written
// (or the socket failed), so it knows how much is on its way and stops
// taking the server's data beyond that: the SSH window then throttles the
// server as before. The writer shares each socket with its tunnel (no
// duplicate: a tunnel costs one descriptor per socket, so a rule near the
// descriptor limit stops accepting instead of dropping what it accepted), so
// the engine may release a tunnel at any time; what was queued for it is
// dropped, and the socket closes once both have let go.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/event_poller.hpp"
#include "platform/unique_fd.hpp"
#include "port_forward/waking_queue.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

// A tunnel's socket, shared by the tunnel and the writer.
using SharedFd = std::shared_ptr<const platform::UniqueFd>;

class SocketWriter {
 public:
  // A chunk given back: written whole, or the socket failed (then the
  // tunnel's later chunks come back failed too, unwritten).
  struct Written {
    std::uint64_t tunnel = 0;
    std::vector<char> chunk;
    bool failed = false;
  };

  static Result<std::unique_ptr<SocketWriter>> start();
  SocketWriter(const SocketWriter&) = delete;
  SocketWriter& operator=(const SocketWriter&) = delete;
  // Stops the thread and lets go of its sockets.
  ~SocketWriter();

  // The engine's side; all calls come from the engine's thread.
  void attach(std::uint64_t tunnel, SharedFd fd);
  void write(std::uint64_t tunnel, std::vector<char> chunk);
  void detach(std::uint64_t tunnel);
  // Readable while written chunks wait to be taken.
  int written_fd() const { return written_.fd(); }
  std::vector<Written> take_written() { return written_.take(); }

 private:
  struct Command {
    enum class Kind { Attach, Write, Detach, Stop } kind;
    std::uint64_t tunnel = 0;
    SharedFd fd;
    std::vector<char> chunk;
  };
  struct Target {
    SharedFd fd;
    std::deque<std::vector<char>> queue;
    std::size_t offset = 0;  // into queue.front()
    bool waiting = false;  // for room to write
    bool failed = false;
  };

  explicit SocketWriter(platform::EventPoller poller) : poller_(std::move(poller)) {}
  void push(Command c);
  void run();
  bool take_commands();  // false once told to stop
  void pump(std::uint64_t id, Target& t);
  void give_back(std::uint64_t id, std::vector<char> chunk, bool failed);

  WakingQueue<Command> commands_;  // engine to writer
  WakingQueue<Written> written_;  // writer to engine

  // The writer thread's own.
  platform::EventPoller poller_;
  std::unordered_map<std::uint64_t, Target> targets_;
  std::vector<Written> finished_;  // gathered during a turn, handed over at its end
  std::thread thread_;
};

}  // namespace tarnvik::port_forward
