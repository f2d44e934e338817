/*
 * Binds the page's sign-in and web requests to command names in the table. A sign-in runs through
 * start_oauth_flow, wait_for_oauth_callback and exchange_oauth_code in that order, and these meet
 * in one shared OAuthRecords; cancel_oauth_flow acts on the same records from outside the wait.
 * Token refresh and the two web requests keep no state between calls. Handlers that take arguments
 * read them all, check them once, and only then do any work, passing a failure on as the command's
 * result.
 */
#include "account/account_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "account/oauth_flow.hpp"
#include "account/token_exchange.hpp"
#include "account/web_service.hpp"
#include "command/fatal.hpp"
#include "config/app_config.hpp"

namespace tarnvik::account {

namespace {

const config::AppConfig& app_config(const command::CommandCall& call) {
  auto config = call.app().try_state<config::AppConfig>();
  // Registered by setup before any command is delivered.
  if (!config) command::fatal_stop("AppConfig is not registered");
  return *config;
}

// Seconds as the page gives them (u64), bounded so the clock cannot overflow.
std::chrono::seconds wait_limit(std::uint64_t seconds) {
  // 100 * 366 * 86400 is 3,162,240,000 seconds, about 3.2e18 nanoseconds, which still fits a
  // signed 64-bit count (about 9.2e18). The minimum is taken before the cast, because a value such
  // as 2^64 - 1 would otherwise turn into -1 and make the wait negative.
  constexpr std::uint64_t kCentury = 100ull * 366 * 24 * 3600;
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kCentury)));
}

}  // namespace

void register_account_commands(command::CommandTable& table, const AccountOptions& options) {
  // The handlers that capture this pointer hold copies of it, so the records outlive this function
  // and stay the same object from one command call to the next.
  auto records = std::make_shared<OAuthRecords>();
  const LogSink log = options.log;

  table.add_task("start_oauth_flow",
                 [records, log](const command::CommandCall& call) -> command::CommandResult {
                   const auto& config = app_config(call);
                   // The context carries its own share of the records and the app's executor, so
                   // the started flow does not depend on this call's locals for them.
                   FlowContext context;
                   context.records = records;
                   context.pool = call.app().executor();
                   context.log = log;
                   auto started = start_oauth_flow(context, config);
                   if (!started) return started.failure();
                   // Written by hand: the url member comes first.
                   return command::JsonText{"{\"url\":" + command::json_string(started->url).text +
                                            ",\"state\":" + command::json_string(started->state).text + "}"};
                 });

  // Polls for up to the page's time-out: the waiting pool.
  table.add_waiting(
      "wait_for_oauth_callback", [records](const command::CommandCall& call) -> command::CommandResult {
        command::Args args(call);
        const auto timeout = args.u64("timeoutSeconds");
        const auto state = args.opt_text("state");
        // A bad argument does not stop the reads above; it shows up here, so no value may be used
        // before this check.
        if (!args) return args.failure();
        auto pair =
            wait_for_oauth_callback(*records, wait_limit(timeout), std::chrono::milliseconds(100), state);
        if (!pair) return pair.failure();
        // The page gets a two-element array, told apart by position alone: code first, then state.
        return command::json_of(nlohmann::json::array({pair->code, pair->state}));
      });

  // The user gave up in the browser: the page's wait for that sign-in ends.
  table.add_inline("cancel_oauth_flow", [records](const command::CommandCall&) -> command::CommandResult {
    // A wait already blocked in another command sees this because both use the same records; the
    // answer is null whether or not a sign-in was running.
    cancel_oauth_flow(*records);
    return command::json_of(nullptr);
  });

  table.add_waiting("exchange_oauth_code",
                    [records, log](const command::CommandCall& call) -> command::CommandResult {
                      command::Args args(call);
                      const auto code = args.text("code");
                      const auto state = args.text("state");
                      if (!args) return args.failure();
                      GoogleCalls calls;
                      calls.log = log;
                      // The state goes in beside the code and the records, so the exchange can be
                      // tied to the sign-in that was started.
                      auto signed_in = exchange_oauth_code(*records, app_config(call), code, state, calls);
                      if (!signed_in) return signed_in.failure();
                      return command::JsonText{"{\"tokens\":" + command::json_of(signed_in->tokens).text +
                                               ",\"user\":" + command::json_of(signed_in->user).text + "}"};
                    });

  table.add_waiting("refresh_oauth_token", [log](const command::CommandCall& call) -> command::CommandResult {
    command::Args args(call);
    const auto refresh_token = args.text("refreshToken");
    if (!args) return args.failure();
    GoogleCalls calls;
    calls.log = log;
    auto answer = refresh_oauth_token(app_config(call), refresh_token, calls);
    if (!answer) return answer.failure();
    return command::json_of(*answer);
  });

  table.add_waiting("tarnvik_api_request", [](const command::CommandCall& call) -> command::CommandResult {
    command::Args args(call);
    ApiRequest request;
    request.url = args.text("url");
    request.method = args.text("method");
    request.body = args.opt_text("body");
    request.api_key = args.opt_text("apiKey");
    request.auth_token = args.opt_text("authToken");
    if (!args) return args.failure();
    auto body = tarnvik_api_request(request);
    if (!body) return body.failure();
    // The body goes back as one JSON string, not as parsed JSON, so a reply that is itself JSON
    // has to be parsed again by the page.
    return command::json_string(*body);
  });

  table.add_waiting("fetch_about_page", [](const command::CommandCall& call) -> command::CommandResult {
    command::Args args(call);
    const auto url = args.text("url");
    if (!args) return args.failure();
    auto page = fetch_about_page(url);
    if (!page) return page.failure();
    return command::json_string(*page);
  });
}

}  // namespace tarnvik::account
