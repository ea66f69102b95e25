#include "lib/app_main.hpp"

#include <optional>

#include "lib/context.hpp"
#include "lib/dispatcher.hpp"
#include "lib/logging.hpp"
#include "lib/setup.hpp"
#include "lib/single_copy.hpp"
#include "lib/startup.hpp"

namespace torvek {

namespace {

// The set-up hook as the shell sees it: a failure is the error's display text.
Result<void, std::string> run_setup(shell::AppHandle app) {
  auto done = setup_app(std::move(app));
  if (!done) return Failure{done.error().text()};
  return {};
}

}  // namespace

void app_main() {
  init_logging();
  // Held until the process ends; a later start on this data folder ends here.
  auto claim = claim_data_folder_or_exit();
  run_application(
      dispatch_command, run_setup,
      [] {
        std::optional<shell::Context> context;
        context_thread_entry(&context);
        return std::move(*context);
      },
      claim.present_requests());
}

}  // namespace torvek
