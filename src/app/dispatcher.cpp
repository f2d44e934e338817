#include "app/dispatcher.hpp"

#include <cassert>
#include <cstdlib>
#include <exception>

#include <boost/asio/post.hpp>

namespace tarnvik::app {

void CommandTable::add(std::string_view name, Runs runs, CommandBody body) {
  assert(!name.empty() && name.size() <= kMaxName && find(name) == nullptr);
  by_length_[name.size()].push_back(Entry{std::string(name), runs, std::move(body), nullptr});
  ++count_;
}

namespace {

CommandResult run_body(const CommandBody& body, const CommandCall& call) {
  try {
    return body(call);
  } catch (const std::exception& e) {
    // Bodies report failures as values; an exception here is our bug, but the
    // page still gets its one answer.
    return fail(std::string("internal error: ") + e.what());
  }
}

}  // namespace

void CommandTable::add_deferred(std::string_view name, DeferredBody body) {
  assert(!name.empty() && name.size() <= kMaxName && find(name) == nullptr);
  by_length_[name.size()].push_back(Entry{std::string(name), Runs::Task, nullptr, std::move(body)});
  ++count_;
}

void CommandTable::add_waiting(std::string_view name, CommandBody body) {
  add_deferred(name, [body = std::move(body)](const CommandCall& call, Responder responder) {
    // The call is copied: the work outlives the task that received it. The
    // waiting pool is joined with the runtime, so teardown waits for it.
    boost::asio::post(call.app().waiting_executor(), [body, call, responder = std::move(responder)]() mutable {
      answer(responder, run_body(body, call));
    });
  });
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.size() > kMaxName) return nullptr;
  for (const auto& e : by_length_[name.size()]) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

namespace {

void run_and_answer(const CommandTable::Entry& entry, const CommandCall& call, Responder& responder) {
  if (entry.deferred) {
    try {
      entry.deferred(call, std::move(responder));
    } catch (const std::exception& e) {
      // Still unanswered if the body threw before handing the responder on.
      responder.reject(std::string("internal error: ") + e.what());
    }
    return;
  }
  answer(responder, run_body(entry.body, call));
}

}  // namespace

bool dispatch_invoke(const CommandTable& table, const AppHandle& app, InvokeRequest& request) {
  const CommandTable::Entry* entry = table.find(request.command);
  if (entry == nullptr) return false;

  if (entry->runs == Runs::Inline) {
    CommandCall call(std::move(request.command), std::move(request.body), app);
    run_and_answer(*entry, call, request.responder);
    return true;
  }

  // The entry lives in the table for the life of the process.
  boost::asio::post(app.executor(),
                    [entry, call = CommandCall(std::move(request.command), std::move(request.body), app),
                     responder = std::move(request.responder)]() mutable {
                      run_and_answer(*entry, call, responder);
                    });
  return true;
}

}  // namespace tarnvik::app
