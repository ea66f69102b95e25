#include "lib/app_main.hpp"

#include <filesystem>
#include <optional>

#include "lib/context.hpp"
#include "lib/dispatcher.hpp"
#include "lib/logging.hpp"
#include "lib/setup.hpp"
#include "lib/single_copy.hpp"
#include "lib/startup.hpp"

namespace torvek {

namespace {

// The dialog's lines above the fatal text: the file that could not be read,
// which is left exactly as it was.
std::string setup_failure_note(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  return "프로필 파일을 읽을 수 없습니다: " + file->string() +
         "\n이 파일은 고치거나 지우지 않고 그대로 두었습니다.";
}

}  // namespace

void app_main() {
  init_logging();
  // Held until the process ends; a later start on this data folder ends here.
  auto claim = claim_data_folder_or_exit();
  // The file a failed set-up names. Both live in this frame, which the
  // process never leaves.
  std::optional<std::filesystem::path> unreadable;
  run_application(
      dispatch_command,
      [&unreadable](const shell::AppHandle& app) -> Result<void, std::string> {
        // The set-up hook as the shell sees it: a failure is the error's display text.
        auto done = setup_app_with(app, program_setup_options());
        if (!done) {
          unreadable = done.error().file;
          return Failure{done.error().error.text()};
        }
        return {};
      },
      [] {
        std::optional<shell::Context> context;
        context_thread_entry(&context);
        return std::move(*context);
      },
      claim.present_requests(),
      [&claim, &unreadable] {
        claim.stop_presenting();
        return setup_failure_note(unreadable);
      });
}

}  // namespace torvek
