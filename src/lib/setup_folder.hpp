// The data folder, private to its user: created with mode 0700 (missing
// parents too), and tightened to it, with one line on standard error, when
// it is the user's own and open to the group or to others. The single-copy
// claim and set-up both make it so before they put anything in it.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace torvek {

// The system's error text when the folder cannot be made or tightened.
Result<void, std::string> prepare_data_folder(const std::filesystem::path& folder);

}  // namespace torvek
