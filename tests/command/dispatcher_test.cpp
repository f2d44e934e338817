/*
 * Follows a command from request to reply: exact lookup by name, reading of arguments, running
 * inline or on the runtime, and an answer given exactly once. A small table of probe commands
 * supplies the bodies, and the fixture sends requests through the dispatcher and waits for the
 * reply. The duty to answer lies in the responder, which moves to the task when a request is
 * accepted and stays with the caller when the name is unknown. Replies carry JSON text, also for
 * errors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <future>
#include <thread>

#include "command/dispatcher.hpp"
#include "command/state_registry.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace tarnvik::command {
namespace {

// A table with commands that exercise every argument kind.
CommandTable probe_table() {
  CommandTable t;
  // Each argument is checked before the next one is read, so a call with several bad keys reports
  // the first in this order and not in the order of the JSON.
  t.add_inline("take_u32", [](const CommandCall& c) -> CommandResult {
    auto session = c.text("sessionId");
    if (!session) return session.failure();
    auto cols = c.u32("cols");
    if (!cols) return cols.failure();
    auto rows = c.u32("rows");
    if (!rows) return rows.failure();
    return json_of({*session, *cols, *rows});
  });
  t.add_inline("take_u16", [](const CommandCall& c) -> CommandResult {
    auto host = c.text("host");
    if (!host) return host.failure();
    auto port = c.u16("port");
    if (!port) return port.failure();
    return json_of(*port);
  });
  t.add_inline("take_optional", [](const CommandCall& c) -> CommandResult {
    auto cols = c.opt_u16("cols");
    if (!cols) return cols.failure();
    auto note = c.opt_text("note");
    if (!note) return note.failure();
    auto extra = c.opt_value("extra");
    if (!extra) return extra.failure();
    // The defaults make an absent value visible in the answer: 80 for the columns, the word none
    // for the note and false for the extra value.
    return json_of({cols->value_or(80), note->value_or("none"), extra->has_value()});
  });
  // Takes the key as raw JSON. The key must be present, but its value may be null.
  t.add_inline("take_value", [](const CommandCall& c) -> CommandResult {
    auto v = c.value("tokens");
    if (!v) return v.failure();
    return json_of(*v);
  });
  t.add_task("nothing", [](const CommandCall&) -> CommandResult { return json_null(); });
  // Answers with the id of the thread it runs on, for comparison with the caller's.
  t.add_task("where", [](const CommandCall&) -> CommandResult {
    std::ostringstream id;
    id << std::this_thread::get_id();
    return json_string(id.str());
  });
  t.add_task("fails", [](const CommandCall&) -> CommandResult { return fail("Session not found: x"); });
  t.add_task("throws", [](const CommandCall&) -> CommandResult { throw std::runtime_error("boom"); });
  t.add_task("needs_state", [](const CommandCall& c) -> CommandResult {
    // State is looked up by its type; the name given here only serves the error message when
    // nothing of that type is registered.
    auto m = c.managed<Guarded<int>>("state");
    if (!m) return m.failure();
    return json_of((*m)->copy());
  });
  t.add_deferred("later", [](const CommandCall& c, Responder r) {
    auto v = c.text("v");
    // The responder can be rejected right here or moved into the thread below, but one of the two
    // has to happen on each path.
    if (!v) return r.reject(v.error());
    // Answered from a thread of its own, after the runtime task has ended.
    std::thread([r = std::move(r), v = *v]() mutable { r.resolve(json_string(v).text); }).detach();
  });
  // Throws without touching its responder, so the rejection has to come from elsewhere.
  t.add_deferred("later_throws", [](const CommandCall&, Responder) { throw std::runtime_error("boom"); });
  return t;
}

// Holds a runtime of four threads, a host over a temporary folder and the probe table. The members
// are initialised in the order they are declared, and the handle needs the host and the runtime to
// exist before it.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : host_(std::make_shared<testing::TestHost>(dir_.path())),
        runtime_(std::make_shared<Runtime>(4)),
        app_(host_, runtime_),
        table_(probe_table()) {}

  // Calls and waits for the one answer.
  Reply call(const std::string& name, InvokeBody body, int* answers = nullptr) {
    std::promise<Reply> done;
    auto future = done.get_future();
    // Shared with the callback so that the counter lives as long as the responder does, even if
    // that outlasts this function.
    auto count = std::make_shared<std::atomic<int>>(0);
    InvokeRequest req{name, std::move(body), Responder([&done, count](Reply r) {
                        // Only the first answer sets the promise, since a second set_value would
                        // throw. Later ones just raise the count, so a test can detect them.
                        if (count->fetch_add(1) == 0) done.set_value(std::move(r));
                      })};
    // A false result means the request was not consumed, so the caller has to answer it; otherwise
    // the wait below would depend on the responder being dropped.
    if (!dispatch_invoke(table_, app_, req)) req.responder.reject(command_not_found(req.command));
    Reply r = future.get();
    runtime_->shutdown();  // all tasks finished: no second answer can come later
    if (answers != nullptr) *answers = count->load();
    return r;
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::TestHost> host_;
  std::shared_ptr<Runtime> runtime_;
  AppHandle app_;
  CommandTable table_;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Other letter case, a blank at either end, a shortened name and the empty name: none of them
  // may be folded, trimmed or completed into a match.
  for (const char* name : {"Take_u16", "take_u16 ", " take_u16", "take_u1", "TAKE_U16", ""}) {
    InvokeRequest req{name, nlohmann::json::object(), Responder([](Reply) {})};
    EXPECT_FALSE(dispatch_invoke(table_, app_, req)) << name;
    // Not handled means untouched: the caller still owns the responder.
    EXPECT_FALSE(req.responder.answered());
    // Settles the responder by hand, as a real caller must after a refused dispatch.
    req.responder.reject(command_not_found(name));
  }
  EXPECT_EQ(command_not_found("greeT"), "Command greeT not found");
}

// The answer is written as plain text, without the JSON quoting that the reply adds.
struct ArgCase {
  const char* command;
  const char* args;
  const char* answer;
};

class ArgumentErrors : public DispatcherTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentErrors, AnswerInTheFrameworkForm) {
  const auto& c = GetParam();
  Reply r = call(c.command, nlohmann::json::parse(c.args));
  EXPECT_FALSE(r.ok);
  // Decoding the reply first lets the table show messages as the page would read them, such as
  // \"80\" with its quotes unescaped.
  EXPECT_EQ(nlohmann::json::parse(r.json), c.answer);
}

// The wording depends on what is wrong. A whole number out of range is an invalid value:
// 4294967296 is one more than a u32 can hold, 70000 is above the u16 limit of 65535, and -1 is
// below zero. Anything that is not a whole number, such as 22.5 or a string of digits, is an
// invalid type and is never converted.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgCase{"take_u32", R"({"sessionId":"s","cols":"80","rows":24})",
                "invalid args `cols` for command `take_u32`: invalid type: string \"80\", expected u32"},
        ArgCase{"take_u32", R"({"sessionId":"s","cols":80})",
                "invalid args `rows` for command `take_u32`: command take_u32 missing required key rows"},
        // Keys are read in table order: the first bad key is the one reported.
        ArgCase{"take_u32", R"({"cols":-1})",
                "invalid args `sessionId` for command `take_u32`: command take_u32 missing required key "
                "sessionId"},
        ArgCase{"take_u32", R"({"sessionId":null,"cols":1,"rows":1})",
                "invalid args `sessionId` for command `take_u32`: invalid type: null, expected a string"},
        ArgCase{
            "take_u32", R"({"sessionId":"s","cols":4294967296,"rows":1})",
            "invalid args `cols` for command `take_u32`: invalid value: integer `4294967296`, expected u32"},
        ArgCase{"take_u16", R"({"host":"h","port":70000})",
                "invalid args `port` for command `take_u16`: invalid value: integer `70000`, expected u16"},
        ArgCase{"take_u16", R"({"host":"h","port":-1})",
                "invalid args `port` for command `take_u16`: invalid value: integer `-1`, expected u16"},
        ArgCase{
            "take_u16", R"({"host":"h","port":22.5})",
            "invalid args `port` for command `take_u16`: invalid type: floating point `22.5`, expected u16"},
        ArgCase{"take_u16", R"({"host":"h","port":[22]})",
                "invalid args `port` for command `take_u16`: invalid type: sequence, expected u16"},
        ArgCase{"take_u16", R"({"host":{},"port":22})",
                "invalid args `host` for command `take_u16`: invalid type: map, expected a string"},
        ArgCase{
            "take_optional", R"({"cols":true})",
            "invalid args `cols` for command `take_optional`: invalid type: boolean `true`, expected u16"},
        ArgCase{"take_value", R"({})",
                "invalid args `tokens` for command `take_value`: command take_value missing required key "
                "tokens"}));

// Raw bytes have no keys, so the first lookup fails. The message names host, the first key the
// command reads, and port is never reached.
TEST_F(DispatcherTest, BytesPayloadFailsOnTheFirstKey) {
  Reply r = call("take_u16", std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(nlohmann::json::parse(r.json),
            "invalid args `host` for command `take_u16`: command take_u16 expected a value for key "
            "host but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, OptionalKindsTakeAbsentAndNullAsNone) {
  Reply absent = call("take_optional", nlohmann::json::object());
  ASSERT_TRUE(absent.ok);
  EXPECT_EQ(absent.json, R"([80,"none",false])");
}

// Null means the same as absent for optional kinds, the raw JSON kind included. The unknown key x
// is ignored.
TEST_F(DispatcherTest, NullOptionalsAreNone) {
  Reply nulls =
      call("take_optional", nlohmann::json::parse(R"({"cols":null,"note":null,"extra":null,"x":1})"));
  ASSERT_TRUE(nulls.ok);
  EXPECT_EQ(nulls.json, R"([80,"none",false])");
}

// The opposite of the optional kind: a required JSON value passes null on as real data instead of
// treating it as missing.
TEST_F(DispatcherTest, JsonValueKindKeepsNull) {
  Reply r = call("take_value", nlohmann::json::parse(R"({"tokens":null})"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.json, "null");
}

TEST_F(DispatcherTest, ValuesAndNullResultsAreCompactJson) {
  Reply r =
      call("take_u32", nlohmann::json::parse(R"({"sessionId":"a\"b","cols":80,"rows":24,"unknown":1})"));
  ASSERT_TRUE(r.ok);
  // No blanks between the elements, the quote inside the string stays escaped, and the unknown key
  // causes no error.
  EXPECT_EQ(r.json, R"(["a\"b",80,24])");
}

TEST_F(DispatcherTest, CommandWithoutValueAnswersNull) {
  int answers = 0;
  Reply r = call("nothing", nlohmann::json::object(), &answers);
  EXPECT_TRUE(r.ok);
  // The reply is the four-letter JSON text and not an empty string, so a page can always parse it.
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(answers, 1);
}

TEST_F(DispatcherTest, FailuresAreJsonStrings) {
  Reply r = call("fails", nlohmann::json::object());
  EXPECT_FALSE(r.ok);
  // The quotes are part of the reply: an error message is encoded as a JSON string, just like a
  // successful text.
  EXPECT_EQ(r.json, R"("Session not found: x")");
}

// The exception must not escape from the runtime thread and must not leave the caller waiting. Its
// text is not checked, only that one rejection arrives.
TEST_F(DispatcherTest, ThrowingBodyStillAnswersOnce) {
  int answers = 0;
  Reply r = call("throws", nlohmann::json::object(), &answers);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(answers, 1);
}

// Each call ends the fixture's runtime, so one call per test.
TEST_F(DispatcherTest, DeferredCommandsAnswerOnceFromWhereverTheyFinish) {
  int answers = 0;
  // The runtime task ends without answering, and the reply comes later from a separate thread that
  // now holds the responder.
  Reply r = call("later", nlohmann::json::parse(R"({"v":"done"})"), &answers);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, R"("done")");
  EXPECT_EQ(answers, 1);
}

TEST_F(DispatcherTest, DeferredCommandsReportArgumentErrors) {
  Reply bad = call("later", nlohmann::json::object());
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("missing required key v"), std::string::npos);
}

TEST_F(DispatcherTest, ThrowingDeferredBodyStillAnswersOnce) {
  int answers = 0;
  Reply thrown = call("later_throws", nlohmann::json::object(), &answers);
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(answers, 1);
}

TEST_F(DispatcherTest, TaskCommandsRunOffTheCallingThread) {
  std::ostringstream me;
  me << std::this_thread::get_id();
  Reply r = call("where", nlohmann::json::object());
  ASSERT_TRUE(r.ok);
  // The calling thread is alive throughout, so its id cannot have been reused by a worker and the
  // comparison is sound.
  EXPECT_NE(nlohmann::json::parse(r.json).get<std::string>(), me.str());
}

TEST_F(DispatcherTest, ManagedStateMissingNamesKeyAndCommand) {
  Reply r = call("needs_state", nlohmann::json::object());
  EXPECT_FALSE(r.ok);
  const auto text = nlohmann::json::parse(r.json).get<std::string>();
  // Nothing was registered in this test. The message has to name both the key and the command, so
  // that a forgotten registration can be traced.
  EXPECT_NE(text.find("`state`"), std::string::npos);
  EXPECT_NE(text.find("`needs_state`"), std::string::npos);
}

TEST_F(DispatcherTest, ManagedStateIsTheFirstRegistered) {
  EXPECT_TRUE(app_.state().manage(std::make_shared<Guarded<int>>(7)));
  // A second object of the same type is refused and the first stays, so the command below answers
  // 7 and not 8.
  EXPECT_FALSE(app_.state().manage(std::make_shared<Guarded<int>>(8)));
  Reply r = call("needs_state", nlohmann::json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.json, "7");
}

// Puts far more calls in the queue than the four threads can run at once, so that tasks wait,
// overlap and finish in no fixed order.
TEST_F(DispatcherTest, ManyConcurrentTasksAreEachAnsweredOnce) {
  constexpr int kCalls = 500;
  std::atomic<int> answers{0};
  for (int i = 0; i < kCalls; ++i) {
    InvokeRequest req{"nothing", nlohmann::json::object(), Responder([&answers](Reply r) {
                        if (r.ok) answers.fetch_add(1);
                      })};
    ASSERT_TRUE(dispatch_invoke(table_, app_, req));
    EXPECT_TRUE(req.responder.answered());  // the task owns the duty now
  }
  // Waits for the queued tasks. Without it the count could be read too early, and the callbacks
  // hold a reference to a local variable.
  runtime_->shutdown();
  EXPECT_EQ(answers.load(), kCalls);
}

// The inner block ends without any answer, so the destructor has to give the rejection. The
// moved-from responder is destroyed there too and must stay silent, which is why the count is 1
// and not 2.
TEST(Responder, DroppedUnansweredRejects) {
  Reply got;
  int calls = 0;
  {
    Responder r([&](Reply reply) {
      got = std::move(reply);
      ++calls;
    });
    Responder moved = std::move(r);  // the duty moves; only one answer in all
  }
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(got.ok);
}

TEST(Responder, AnswersOnlyOnce) {
  int calls = 0;
  Responder r([&](Reply) { ++calls; });
  r.resolve("1");
  // An answer after the first is dropped quietly: it neither reaches the callback nor throws.
  r.reject("late");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tarnvik::command
