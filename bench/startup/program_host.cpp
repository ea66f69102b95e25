// The program exactly as it starts (logger, claim on the data folder, panic
// hook, context thread, dispatcher, set-up routine), reporting the page's
// first command.
#include "first_call.hpp"
#include "lib/context.hpp"
#include "lib/dispatcher.hpp"
#include "lib/logging.hpp"
#include "lib/setup.hpp"
#include "lib/single_copy.hpp"
#include "lib/startup.hpp"

int main() {
  using namespace torvek;
  init_logging();
  auto claim = claim_data_folder_or_exit();
  run_application(
      [](shell::Invoke& invoke) {
        report_first_call();
        return dispatch_command(invoke);
      },
      [](shell::AppHandle app) -> Result<void, std::string> {
        auto done = setup_app(std::move(app));
        if (!done) return Failure{done.error().text()};
        return {};
      },
      [] {
        std::optional<shell::Context> context;
        context_thread_entry(&context);
        return std::move(*context);
      },
      claim.present_requests());
}
