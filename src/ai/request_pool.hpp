// RequestPool: a few threads of its own for blocking outgoing requests.
//
// The transfers (and their libcurl handles) live on these threads, never on
// the runtime's workers: a command hands its responder over with the job and
// the answer goes back from here, so a slow provider holds none of the
// runtime's threads.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "command/command.hpp"
#include "util/result.hpp"

namespace tarnvik::ai {

class RequestPool {
 public:
  explicit RequestPool(std::size_t threads) : pool_(threads) {}
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;
  // Waits for running requests; queued ones are dropped and their callers
  // answered with an error.
  ~RequestPool() {
    pool_.stop();
    pool_.join();
  }

  // Runs `job` (returning a CommandResult) on the pool and answers the
  // call with its result. A job dropped at shutdown rejects through the
  // responder's own destructor. A job may wait here for a free thread, so
  // its time limit must count from before the submit.
  template <class Job>
  void submit(Job job, command::Responder responder) {
    boost::asio::post(pool_, [job = std::move(job), responder = std::move(responder)]() mutable {
      command::CommandResult result = fail("");
      try {
        result = job();
      } catch (const std::exception& e) {
        result = fail(std::string("Request failed: ") + e.what());
      }
      command::answer(responder, std::move(result));
    });
  }

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace tarnvik::ai
