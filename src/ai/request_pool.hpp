// RequestPool: a few threads of its own for blocking outgoing requests.
//
// The transfers (and their libcurl handles) live on these threads, never on
// the runtime's workers. A command body still answers synchronously, so the
// worker that runs it waits here for the result; with a dispatcher that
// accepts a late answer, that wait is the only part to change.
#pragma once

#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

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

  // Runs `job` (returning a Result) on the pool and waits for its result.
  template <class Job>
  auto run(Job job) -> std::invoke_result_t<Job&> {
    using R = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> done = promise->get_future();
    boost::asio::post(pool_, [promise, job = std::move(job)]() mutable {
      try {
        promise->set_value(job());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    try {
      return done.get();
    } catch (const std::exception& e) {
      return fail(std::string("Request failed: ") + e.what());
    }
  }

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace tarnvik::ai
