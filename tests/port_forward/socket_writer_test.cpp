// The socket writer on its own, over socket pairs: chunks arrive whole and in
// order also when the reader starts late (the socket fills and drains), each
// chunk comes back once, a failed socket gives its chunks back failed, and a
// detached socket gets nothing more. The writer shares the tunnel's socket
// rather than duplicating it, so attaching needs no free descriptor.
#include "port_forward/socket_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <thread>

#include "support/no_free_descriptors.hpp"

namespace tarnvik::port_forward {
namespace {

using namespace std::chrono_literals;

struct Pair {
  platform::UniqueFd ours;  // handed to the writer (non-blocking, as tunnels' sockets are)
  platform::UniqueFd theirs;  // the "client"
};

Pair socket_pair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return {platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

SharedFd share(platform::UniqueFd& fd) { return std::make_shared<const platform::UniqueFd>(std::move(fd)); }

std::vector<char> chunk_of(std::size_t size, char seed) {
  std::vector<char> c(size);
  std::iota(c.begin(), c.end(), seed);
  return c;
}

// Waits until `count` chunks came back.
std::vector<SocketWriter::Written> collect(SocketWriter& w, std::size_t count) {
  std::vector<SocketWriter::Written> all;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{w.written_fd(), POLLIN, 0};
    (void)::poll(&p, 1, 100);
    for (auto& x : w.take_written()) all.push_back(std::move(x));
  }
  return all;
}

std::string read_all(int fd, std::size_t size) {
  std::string got;
  std::vector<char> buf(64 * 1024);
  while (got.size() < size) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    got.append(buf.data(), static_cast<std::size_t>(n));
  }
  return got;
}

TEST(SocketWriter, ChunksArriveInOrderThroughAFullSocketAndComeBackOnce) {
  auto writer = SocketWriter::start();
  ASSERT_TRUE(writer) << writer.error();
  SocketWriter& w = **writer;
  Pair p = socket_pair();
  // Far more than a socket pair buffers, so the writer has to wait for room.
  const std::vector<std::vector<char>> chunks = {chunk_of(700000, 1), chunk_of(300000, 7), chunk_of(5, 3)};
  std::string expected;
  for (const auto& c : chunks) expected.append(c.data(), c.size());

  w.attach(1, share(p.ours));  // the writer keeps the only share
  for (const auto& c : chunks) w.write(1, c);
  std::this_thread::sleep_for(200ms);  // the reader starts late
  std::string got;
  std::thread reader([&] { got = read_all(p.theirs.get(), expected.size()); });
  const auto back = collect(w, chunks.size());
  reader.join();

  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  ASSERT_EQ(back.size(), chunks.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].tunnel, 1u);
    EXPECT_FALSE(back[i].failed);
    EXPECT_EQ(back[i].chunk.size(), chunks[i].size());
  }
}

TEST(SocketWriter, AGoneClientFailsItsChunksAndADetachedSocketIsClosed) {
  auto writer = SocketWriter::start();
  ASSERT_TRUE(writer) << writer.error();
  SocketWriter& w = **writer;

  Pair gone = socket_pair();
  w.attach(1, share(gone.ours));
  gone.theirs.reset();
  w.write(1, chunk_of(1000, 1));
  w.write(1, chunk_of(1000, 2));
  const auto back = collect(w, 2);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].failed);
  EXPECT_TRUE(back[1].failed);

  // Detached: the writer lets go of its share, so with ours gone too the
  // socket closes and the client sees the end.
  Pair other = socket_pair();
  w.attach(2, share(other.ours));
  w.detach(2);
  pollfd pfd{other.theirs.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
  char byte = 0;
  EXPECT_EQ(::read(other.theirs.get(), &byte, 1), 0);
  // Writes for an unknown tunnel come back failed rather than vanish.
  w.write(2, chunk_of(10, 0));
  const auto late = collect(w, 1);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_TRUE(late[0].failed);
}

TEST(SocketWriter, AttachingNeedsNoFreeDescriptor) {
  if (!testing::NoFreeDescriptors::supported())
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  auto writer = SocketWriter::start();
  ASSERT_TRUE(writer) << writer.error();
  SocketWriter& w = **writer;
  Pair p = socket_pair();
  {
    testing::NoFreeDescriptors none;
    ASSERT_TRUE(none.active());
    w.attach(1, share(p.ours));
    w.write(1, chunk_of(1000, 5));
    const auto back = collect(w, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].failed);
  }
  EXPECT_EQ(read_all(p.theirs.get(), 1000).size(), 1000u);
}

}  // namespace
}  // namespace tarnvik::port_forward
