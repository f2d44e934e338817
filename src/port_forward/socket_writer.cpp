/*
 * Sends tunnel data to the local sockets on a thread of its own. The public calls only queue
 * commands; run() sleeps until a command arrives or a full socket drains, then sends what it can
 * and hands finished chunks back through written_, marked as sent or failed. A tunnel has to be
 * attached before its first write, or the chunk comes back as failed.
 */
#include "port_forward/socket_writer.hpp"

#include <pthread.h>

#include <system_error>

#include "platform/socket.hpp"

namespace tarnvik::port_forward {

namespace {

constexpr std::uint64_t kCommandsTag = 0;  // tunnel ids start at 1

}  // namespace

Result<std::unique_ptr<SocketWriter>> SocketWriter::start() {
  auto poller = platform::EventPoller::create();
  if (!poller) return fail(poller.error());
  std::unique_ptr<SocketWriter> writer(new SocketWriter(std::move(*poller)));
  if (auto added = writer->poller_.add(writer->commands_.fd(), platform::kPollIn, kCommandsTag); !added) {
    return fail(added.error());
  }
  try {
    // The thread borrows a raw pointer, which stays valid because the destructor joins the thread
    // before the members go.
    writer->thread_ = std::thread([w = writer.get()] {
      ::pthread_setname_np(::pthread_self(), "port-fwd-write");
      w->run();
    });
  } catch (const std::system_error& e) {
    return fail(e.what());  // the rule ends instead of the process
  }
  return writer;
}

SocketWriter::~SocketWriter() {
  // There is no thread to stop when start() failed before or while creating it.
  if (!thread_.joinable()) return;
  push(Command{Command::Kind::Stop, 0, {}, {}});
  thread_.join();
}

void SocketWriter::attach(std::uint64_t tunnel, SharedFd fd) {
  push(Command{Command::Kind::Attach, tunnel, std::move(fd), {}});
}

void SocketWriter::write(std::uint64_t tunnel, std::vector<char> chunk) {
  push(Command{Command::Kind::Write, tunnel, {}, std::move(chunk)});
}

void SocketWriter::detach(std::uint64_t tunnel) { push(Command{Command::Kind::Detach, tunnel, {}, {}}); }

void SocketWriter::push(Command c) { commands_.push(std::move(c)); }

void SocketWriter::run() {
  for (;;) {
    auto ready = poller_.wait(std::nullopt);
    if (!ready) return;  // a broken poller: the engine sees no more chunks come back
    for (const platform::PollEvent& ev : *ready) {
      // This event only ends the wait; the commands are taken below, after the sockets.
      if (ev.tag == kCommandsTag) continue;
      const auto it = targets_.find(ev.tag);
      if (it == targets_.end()) continue;
      it->second.waiting = false;
      pump(it->first, it->second);
    }
    const bool go_on = take_commands();
    // Runs on the stopping pass too, so chunks finished during it are still handed over.
    written_.push_all(finished_);
    if (!go_on) return;
  }
}

bool SocketWriter::take_commands() {
  for (Command& c : commands_.take()) {
    switch (c.kind) {
      case Command::Kind::Stop:
        // Later commands in this batch are dropped, and chunks still queued for a socket are not
        // handed back.
        return false;
      case Command::Kind::Attach: {
        Target& t = targets_[c.tunnel];
        t.fd = std::move(c.fd);
        // Edge-triggered: an event each time a full socket drains.
        if (!poller_.add(t.fd->get(), platform::kPollOut | platform::kPollEdgeTriggered, c.tunnel))
          t.failed = true;
        break;
      }
      case Command::Kind::Write: {
        const auto it = targets_.find(c.tunnel);
        if (it == targets_.end() || it->second.failed) {
          give_back(c.tunnel, std::move(c.chunk), true);
          break;
        }
        it->second.queue.push_back(std::move(c.chunk));
        // On a full socket the chunk just queues until the drain event. Otherwise no event is due,
        // so it has to be sent from here.
        if (!it->second.waiting) pump(c.tunnel, it->second);
        break;
      }
      case Command::Kind::Detach: {
        const auto it = targets_.find(c.tunnel);
        if (it == targets_.end()) break;
        // A failed target is no longer in the poller, or never got into it.
        if (!it->second.failed) poller_.remove(it->second.fd->get());
        targets_.erase(it);  // closes the socket if the tunnel let go already
        break;
      }
    }
  }
  return true;
}

// Sends until the queue is empty or the socket would block. Stopping earlier would stall the
// tunnel, as an edge-triggered poller reports nothing for a socket that stayed writable.
void SocketWriter::pump(std::uint64_t id, Target& t) {
  while (!t.queue.empty() && !t.failed) {
    std::vector<char>& front = t.queue.front();
    const auto sent = platform::socket_send(t.fd->get(), std::as_bytes(std::span(front).subspan(t.offset)));
    if (sent.ok() && sent.bytes > 0) {
      // A partial send keeps the chunk in front: with 10000 of 16384 bytes sent, the next send
      // offers the last 6384.
      t.offset += sent.bytes;
      if (t.offset < front.size()) continue;
      give_back(id, std::move(front), false);
      t.queue.pop_front();
      t.offset = 0;
    } else if (sent.would_block()) {
      t.waiting = true;
      return;
    } else {
      // The client is gone: nothing more reaches it.
      t.failed = true;
      poller_.remove(t.fd->get());
    }
  }
  // After a failure the whole queue goes back as failed, including a front chunk that was partly
  // sent.
  while (t.failed && !t.queue.empty()) {
    give_back(id, std::move(t.queue.front()), true);
    t.queue.pop_front();
  }
}

void SocketWriter::give_back(std::uint64_t id, std::vector<char> chunk, bool failed) {
  finished_.push_back(Written{id, std::move(chunk), failed});
}

}  // namespace tarnvik::port_forward
