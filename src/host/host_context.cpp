/*
 * Builds the host's context on a separate thread with a large stack and turns a failure there into
 * an error result. The worker leaves either a context or an error text in a Job on the caller's
 * stack.
 */
#include "host/host_context.hpp"

#include <pthread.h>

#include <exception>

#include "platform/os_error.hpp"

namespace tarnvik::host {

namespace {

constexpr std::size_t kContextStack = std::size_t{8} << 20;

struct Job {
  std::unique_ptr<HostContext> context;
  std::string error;
};

void* build(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception leaving a thread's start function would end the process, so it becomes the job's
  // error text.
  try {
    auto ctx = std::make_unique<HostContext>();
    ctx->permissions = PermissionList::product();
    if (ctx->assets.find("/index.html") == nullptr) {
      job->error = "the interface files have no index.html";
      return nullptr;
    }
    job->context = std::move(ctx);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

Result<std::unique_ptr<HostContext>> build_context() {
  Job job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("unable to create thread with 8MiB stack: " + platform::os_error_text(rc));
  pthread_setname_np(thread, "context-build");
  // The join must come before job is read or goes out of scope, because the worker writes into it.
  pthread_join(thread, nullptr);
  if (!job.context) {
    return fail("the generated application context failed during creation: " + job.error);
  }
  return std::move(job.context);
}

}  // namespace tarnvik::host
