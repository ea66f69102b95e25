#include "lib/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "lib/panic.hpp"
#include "platform/folders.hpp"

namespace torvek {

namespace {

struct ContextJob {
  const std::function<shell::Context()>* build;
  std::optional<shell::Context> slot;
};

void* context_thread(void* job_ptr) {
  auto* job = static_cast<ContextJob*>(job_ptr);
  job->slot.emplace((*job->build)());
  return nullptr;
}

}  // namespace

shell::Context build_context_on_thread(const std::function<shell::Context()>& build) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    panic("unable to create thread with 8MiB stack: " + std::string(std::strerror(created)));
  }
  pthread_setname_np(thread, "context");
  pthread_join(thread, nullptr);
  if (!job.slot) panic("the start-up thread ended without a context");
  return std::move(*job.slot);
}

void run_application(shell::CommandHandler handler, shell::SetupHook setup,
                     const std::function<shell::Context()>& build, shell::PresentRequests present) {
  auto local = platform::local_app_data_dir();
  install_panic_hook(local ? std::optional(*local / "Torvek Desktop") : std::nullopt);

  shell::Builder builder;
  builder.invoke_handler(std::move(handler))
      .setup(std::move(setup))
      .present_requests(std::move(present));

  auto context = build_context_on_thread(build);
  auto ran = std::move(builder).run(std::move(context));
  if (!ran) {
    const auto& error = ran.error();
    if (error.kind == shell::RunError::Kind::Init) {
      panic("error while running the application: " + error.debug());
    }
    panic("Failed to setup app: " + error.text);
  }
  // The window has closed: end now, with tasks possibly still running.
  std::fflush(nullptr);
  _exit(ran.value());
}

}  // namespace torvek
