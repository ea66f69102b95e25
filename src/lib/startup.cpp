/*
 * Carries the process from the panic hook to its end. run_application installs the hook before
 * other work, so that a panic in the later steps finds it in place, then has the context built on
 * a separate thread and gives it to the shell's builder. The shell's result decides the end: its
 * status on success, otherwise a panic or, for a failed set-up with a note, a dialog first.
 * Control does not go back to the caller, so its destructors do not run.
 */
#include "lib/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lib/panic.hpp"
#include "platform/folders.hpp"
#include "shell/error_dialog.hpp"

namespace torvek {

namespace {

constexpr std::string_view kCannotStart = "프로그램을 시작하지 못했습니다";

// Lives on the stack of build_context_on_thread, which joins the thread before it returns; that
// keeps both the job and the function it points to valid for the thread.
struct ContextJob {
  const std::function<shell::Context()>* build;
  std::optional<shell::Context> slot;
};

void* context_thread(void* job_ptr) {
  auto* job = static_cast<ContextJob*>(job_ptr);
  job->slot.emplace((*job->build)());
  return nullptr;
}

// The panic path with the dialog between the report and the end: standard
// error and panic.log exactly as for a panic, then the dialog, then the
// same fail-fast end.
[[noreturn]] void end_after_failed_setup(
    const std::string& message, const std::string& note,
    std::source_location where = std::source_location::current()) {
  // Written before the dialog, which may stay open for long, so the report exists even if the
  // process is killed meanwhile.
  write_panic_log({where.file_name(), static_cast<unsigned>(where.line()),
                   static_cast<unsigned>(where.column()), message});
  shell::show_error_dialog(std::string(kDialogTitle), std::string(kCannotStart),
                           note.empty() ? message : note + "\n\n" + message);
  (void)std::fflush(nullptr);
  (void)std::signal(SIGABRT, SIG_DFL);
  // With the default action restored, SIGABRT ends the process without entering a handler
  // installed earlier.
  std::abort();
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
    // pthread_create returns its error number and does not set errno, hence strerror(created).
    panic("unable to create thread with 8MiB stack: " + std::string(std::strerror(created)));
  }
  pthread_setname_np(thread, "context");
  // The join also orders memory: the slot written by the thread can be read afterwards without a
  // lock.
  pthread_join(thread, nullptr);
  if (!job.slot) panic("the start-up thread ended without a context");
  return std::move(*job.slot);
}

void run_application(shell::CommandHandler handler, shell::SetupHook setup,
                     const std::function<shell::Context()>& build, shell::PresentRequests present,
                     const SetupFailureNote& setup_note) {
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
    const std::string message = "Failed to setup app: " + error.text;
    // The note is asked for only after the failure, so it can depend on what the hook recorded.
    // Without a note, the same message goes to panic.
    if (error.kind == shell::RunError::Kind::Setup && setup_note) {
      end_after_failed_setup(message, setup_note());
    }
    panic(message);
  }
  // The window has closed: end now, with tasks possibly still running.
  (void)std::fflush(nullptr);
  // _exit skips static destructors and atexit handlers, which running tasks could otherwise
  // collide with; it does not flush stdio either, hence the flush before it.
  _exit(ran.value());
}

}  // namespace torvek
