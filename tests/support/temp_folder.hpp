// A fresh temporary folder of the test's own, removed with its contents at
// the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace torvek::test {

class TempFolder {
 public:
  // `what` names the folder's use in its name, for whoever finds one left.
  explicit TempFolder(const std::string& what = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("torvek-" + what + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace torvek::test
