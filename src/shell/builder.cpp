#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "shell/application.hpp"
#include "shell/shell.hpp"

namespace torvek::shell {

std::string RunError::debug() const {
  const char* name = kind == Kind::Init ? "Init" : kind == Kind::Window ? "Window" : "Setup";
  return std::string(name) + "(" + json_quoted(text) + ")";
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::present_requests(PresentRequests requests) {
  present_ = std::move(requests);
  return *this;
}

Result<int, RunError> Builder::run(Context context) && {
  if (context.windows.size() != 1) {
    return RunError{RunError::Kind::Init, "the context must declare exactly one window"};
  }
  // The program's name and window class are its identifier, so that the
  // windows' WM_CLASS (X11) and app id (Wayland) name the desktop entry, whose
  // name and icon the desktop shows for them. GTK's own set-up names the class
  // after the program with a capital letter; the class is set over it before
  // the display opens, so every window of the program carries it, the client
  // leader window included.
  g_set_prgname(context.identity.identifier.c_str());
  g_set_application_name(context.identity.product_name.c_str());
  const bool parsed = gtk_parse_args(nullptr, nullptr);
  gdk_set_program_class(context.identity.identifier.c_str());
  if (!parsed || !gtk_init_check(nullptr, nullptr)) {
    return RunError{RunError::Kind::Init, "cannot open the display (GTK could not start)"};
  }

  // Kept for the life of the process: the loop's end is the process's end,
  // and runtime tasks may still hold the application's handle then.
  auto* application = new Application(std::move(context), std::move(handler_));
  if (auto opened = application->open_window(); !opened) {
    return RunError{RunError::Kind::Window, std::move(opened).error()};
  }
  application->watch_present_requests(std::move(present_));
  if (setup_) {
    if (auto done = setup_(application->app()); !done) {
      return RunError{RunError::Kind::Setup,
                      "error encountered during setup hook: " + std::move(done).error()};
    }
  }
  gtk_main();
  return 0;
}

}  // namespace torvek::shell
