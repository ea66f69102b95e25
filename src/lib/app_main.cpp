#include "lib/app_main.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "lib/context.hpp"
#include "lib/dispatcher.hpp"
#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "lib/setup.hpp"
#include "platform/folders.hpp"

namespace torvek {

namespace {

void* context_thread(void* slot) {
  context_thread_entry(static_cast<std::optional<shell::Context>*>(slot));
  return nullptr;
}

Result<void, std::string> run_setup(shell::AppHandle app) {
  auto done = setup_app(std::move(app));
  if (!done) return Failure{done.error().text()};
  return {};
}

}  // namespace

shell::Context build_context_on_thread() {
  std::optional<shell::Context> slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, context_thread, &slot);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    panic("unable to create thread with 8MiB stack: " + std::string(std::strerror(created)));
  }
  pthread_setname_np(thread, "context");
  pthread_join(thread, nullptr);
  if (!slot) panic("the start-up thread ended without a context");
  return std::move(*slot);
}

void app_main() {
  init_logging();
  auto local = platform::local_app_data_dir();
  install_panic_hook(local ? std::optional(*local / "Torvek Desktop") : std::nullopt);

  shell::Builder builder;
  builder.invoke_handler(dispatch_command).setup(run_setup);

  auto context = build_context_on_thread();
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
