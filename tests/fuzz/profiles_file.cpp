// The profile file's reader and writer: a document that loads is written
// out as a text that loads to an equal document, and that text is written
// out unchanged again.
#include "core/app_error.hpp"
#include "fuzz_check.hpp"
#include "platform/text_encoding.hpp"
#include "profiles/profile_json.hpp"

using namespace torvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // Set-up refuses a file that is not UTF-8 before it is read.
  if (!platform::is_valid_utf8(text)) return 0;
  auto file = load_profiles_file(text);
  if (!file) {
    const std::string message = AppError::from_json_error(file.error()).text();
    fuzz::require(!message.empty(), "error without a text");
    return 0;
  }
  const std::string written = profiles_file_text(*file);
  auto again = load_profiles_file(written);
  fuzz::require(again.ok(), "the written file does not load");
  fuzz::require(*again == *file, "the written file loads differently");
  fuzz::require(profiles_file_text(*again) == written, "the file is written differently twice");
  return 0;
}
