/*
 * Reduces platform::make_private_folder to success or an error text: a folder that had to be
 * tightened is still a success, and is merely reported on standard error.
 */
#include "lib/setup_folder.hpp"

#include <cstdio>

#include "platform/private_folder.hpp"

namespace torvek {

Result<void, std::string> prepare_data_folder(const std::filesystem::path& folder) {
  auto access = platform::make_private_folder(folder);
  if (!access) return Failure{std::move(access).error()};
  if (*access == platform::FolderAccess::Tightened) {
    const std::string line = "데이터 폴더 " + folder.string() +
                             "에 다른 사용자의 접근 권한이 있어 소유자 전용(0700)으로 바꿨습니다\n";
    (void)std::fputs(line.c_str(), stderr);  // nothing more to do if stderr fails
  }
  return {};
}

}  // namespace torvek
