/*
 * Serves the browser's redirect on a listening socket and hands the code and state it carries to
 * the shared OAuthRecords. CallbackServer accepts connections and gives each one to a
 * CallbackConnection, which reads once, answers through serve_callback_request and closes. A
 * complete callback stores the pair and raises the captured signal, which brings the server down;
 * otherwise its life deadline does. Both classes keep themselves alive through the shared pointers
 * in their pending handlers, so nobody else owns them, and connections still in progress finish
 * after the server has stopped.
 */
#include "account/callback_listener.hpp"

#include <array>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "account/callback_request.hpp"

namespace tarnvik::account {

namespace asio = boost::asio;
using asio::ip::tcp;

// Turns the received bytes into one of three answers. Only a request with both code and state
// touches the records: a code without a state gets Failure, raises nothing, and leaves the server
// listening for another try.
std::string serve_callback_request(std::string_view received, OAuthRecords& records) {
  auto query = parse_callback_request(received);
  if (!query) return callback_answer(CallbackAnswer::NotFound);
  if (!query->code || !query->state) return callback_answer(CallbackAnswer::Failure);
  // The pair must be in place before the signal is raised, or whoever the signal wakes could find
  // no callback there.
  records.callback.replace(CallbackPair{std::move(*query->code), std::move(*query->state)});
  records.captured.raise();
  return callback_answer(CallbackAnswer::Success);
}

namespace {

// One accepted connection: a read bounded by its own deadline, then at most
// one answer. Lives as long as an operation of its own is pending.
class CallbackConnection : public std::enable_shared_from_this<CallbackConnection> {
 public:
  // The timer takes its executor from socket_, not from the moved-from parameter; this relies on
  // socket_ being declared before timer_.
  CallbackConnection(tcp::socket socket, std::shared_ptr<OAuthRecords> records)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), records_(std::move(records)) {}

  // Starts the deadline and the read together on the socket's executor, a strand, so their
  // handlers never overlap and read_done_ needs no lock. If the deadline wins, closing the socket
  // makes the read finish with an error, and its handler ends the connection.
  void start(std::chrono::milliseconds read_limit) {
    auto self = shared_from_this();
    timer_.expires_after(read_limit);
    timer_.async_wait([self](const boost::system::error_code& ec) {
      // Cancelling cannot recall a timer handler that is already queued with success; read_done_
      // keeps such a late one from closing the socket while the answer is being written.
      if (ec || self->read_done_) return;
      // The peer sent nothing in time: close without an answer.
      boost::system::error_code ignored;
      self->socket_.close(ignored);
    });
    socket_.async_read_some(
        asio::buffer(buffer_), [self](const boost::system::error_code& ec, std::size_t n) {
          self->read_done_ = true;
          self->timer_.cancel();
          if (ec || n == 0) {
            boost::system::error_code ignored;
            self->socket_.close(ignored);
            return;
          }
          // The request is judged on this single read, at most kCallbackReadLimit bytes; nothing
          // that arrives later is added to it.
          self->answer_ = serve_callback_request(std::string_view(self->buffer_.data(), n), *self->records_);
          self->send();
        });
  }

 private:
  void send() {
    // async_write does not copy the text, so self must keep answer_ alive until the write
    // completes.
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(answer_), [self](const boost::system::error_code&, std::size_t) {
      // Write failures are of no consequence: the browser has gone.
      boost::system::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
      self->socket_.close(ignored);
    });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::shared_ptr<OAuthRecords> records_;
  std::array<char, kCallbackReadLimit> buffer_{};
  std::string answer_;
  bool read_done_ = false;
};

// The listening task. All of its handlers run on the acceptor's strand.
class CallbackServer : public std::enable_shared_from_this<CallbackServer> {
 public:
  CallbackServer(tcp::acceptor acceptor, asio::any_io_executor pool, std::shared_ptr<OAuthRecords> records,
                 ListenerTimes times, LogSink log)
      : acceptor_(std::move(acceptor)),
        pool_(std::move(pool)),
        deadline_(acceptor_.get_executor()),
        retry_(acceptor_.get_executor()),
        records_(std::move(records)),
        times_(times),
        log_(std::move(log)) {}

  void start() {
    auto self = shared_from_this();
    deadline_.expires_after(times_.life);
    deadline_.async_wait([self](const boost::system::error_code& ec) {
      // The timer may have fired just before stop() cancelled it, so the error code alone is not
      // enough.
      if (ec || self->stopped_) return;
      // Connections already waiting are served before the port closes.
      self->take_waiting();
      write_log(self->log_, LogLevel::Warning, "[OAuth] callback server deadline elapsed; releasing port");
      self->stop();
    });
    // The signal may be raised from any thread: hop onto the strand. The
    // records outlive the listener, so they hold it only weakly.
    ticket_ = records_->captured.wait([weak = weak_from_this()] {
      auto server = weak.lock();
      if (!server) return;
      // Posting also means that stop() cannot run inside start(), even if the signal is raised at
      // once: ticket_ is set by the time stop() uses it.
      asio::post(server->acceptor_.get_executor(), [server] {
        if (server->stopped_) return;
        write_log(server->log_, LogLevel::Info, "[OAuth] callback captured; shutting down callback server");
        server->stop();
      });
    });
    accept_next();
  }

 private:
  void accept_next() {
    auto self = shared_from_this();
    // A fresh strand per connection lets connections run in parallel on the pool while each one's
    // own handlers stay in sequence.
    acceptor_.async_accept(asio::make_strand(pool_),
                           [self](const boost::system::error_code& ec, tcp::socket socket) {
                             // Closing the acceptor completes the pending accept with an error;
                             // returning here keeps that from arming retry_ and releases this
                             // handler's hold on the server.
                             if (self->stopped_) return;
                             if (!ec) {
                               self->serve(std::move(socket));
                               self->accept_next();
                               return;
                             }
                             // Dropped; a short pause keeps a lasting failure (no
                             // descriptors left) from spinning the thread.
                             self->retry_.expires_after(std::chrono::milliseconds(20));
                             self->retry_.async_wait([self](const boost::system::error_code& wait_ec) {
                               if (!wait_ec && !self->stopped_) self->accept_next();
                             });
                           });
  }

  void serve(tcp::socket socket) {
    std::make_shared<CallbackConnection>(std::move(socket), records_)->start(times_.read);
  }

  void take_waiting() {
    boost::system::error_code ec;
    // Without non-blocking mode the accept below would block the strand once the queue is empty;
    // with it, the accept reports an error and the loop ends.
    acceptor_.non_blocking(true, ec);
    while (!ec) {
      tcp::socket socket(asio::make_strand(pool_));
      acceptor_.accept(socket, ec);
      if (!ec) serve(std::move(socket));
    }
  }

  void stop() {
    // Set before anything is cancelled, so handlers already queued on the strand see it and do
    // nothing.
    stopped_ = true;
    records_->captured.cancel(ticket_);
    deadline_.cancel();
    retry_.cancel();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

  tcp::acceptor acceptor_;
  asio::any_io_executor pool_;  // each connection gets a strand of its own on it
  asio::steady_timer deadline_;
  asio::steady_timer retry_;
  std::shared_ptr<OAuthRecords> records_;
  ListenerTimes times_;
  LogSink log_;
  CallbackSignal::Ticket ticket_ = 0;
  bool stopped_ = false;
};

}  // namespace

void run_oauth_callback_server(tcp::acceptor acceptor, asio::any_io_executor pool,
                               std::shared_ptr<OAuthRecords> records, ListenerTimes times, LogSink log) {
  // Copied out first, since the acceptor is moved into the server on the next line.
  const auto strand = acceptor.get_executor();
  auto server = std::make_shared<CallbackServer>(std::move(acceptor), std::move(pool), std::move(records),
                                                 times, std::move(log));
  // start() touches state that the handlers use, so it too runs on the strand; the posted handler
  // holds the server until start() has pending operations to do so.
  asio::post(strand, [server] { server->start(); });
}

}  // namespace tarnvik::account
