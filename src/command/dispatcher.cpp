#include "command/dispatcher.hpp"

#include <cassert>
#include <cstdlib>
#include <exception>

#include <boost/asio/post.hpp>

#include "command/save_tracker.hpp"

namespace tarnvik::command {

void CommandTable::insert(Entry entry) {
  assert(!entry.name.empty() && entry.name.size() <= kMaxName && find(entry.name) == nullptr);
  by_length_[entry.name.size()].push_back(std::move(entry));
  ++count_;
}

void CommandTable::add_inline(std::string_view name, CommandBody body) {
  insert(Entry{std::string(name), Runs::Inline, std::move(body), nullptr});
}

void CommandTable::add_task(std::string_view name, CommandBody body) {
  insert(Entry{std::string(name), Runs::Task, std::move(body), nullptr});
}

void CommandTable::add_save(std::string_view name, CommandBody body) {
  insert(Entry{std::string(name), Runs::Task, std::move(body), nullptr, true});
}

void CommandTable::add_waiting(std::string_view name, CommandBody body) {
  insert(Entry{std::string(name), Runs::Waiting, std::move(body), nullptr});
}

void CommandTable::add_deferred(std::string_view name, DeferredBody body) {
  insert(Entry{std::string(name), Runs::Deferred, nullptr, std::move(body)});
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.size() > kMaxName) return nullptr;
  for (const auto& e : by_length_[name.size()]) {
    if (e.name == name) return &e;
  }
  return nullptr;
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

  // The entry lives in the table for the life of the process. The waiting
  // pool is joined with the runtime, so teardown waits for it too.
  auto executor = entry->runs == Runs::Waiting ? app.waiting_executor() : app.executor();
  // Held from here, not from when a worker starts it: a quit in between waits.
  auto under_way = entry->saves ? std::make_shared<SaveTracker::Held>(save_tracker(app)) : nullptr;
  boost::asio::post(executor,
                    [entry, call = CommandCall(std::move(request.command), std::move(request.body), app),
                     responder = std::move(request.responder),
                     under_way]() mutable { run_and_answer(*entry, call, responder); });
  return true;
}

}  // namespace tarnvik::command
