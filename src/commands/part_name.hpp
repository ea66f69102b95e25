// The name a download's file has beside its final name while the body
// arrives: "{final name}.part", then "{final name}.{n}.part". Names that no
// file manager or restore step takes for a backup, and that never make the
// final name look taken. When the whole would be longer than the folder's
// names may be, the final name is cut short in it to leave room, so a final
// name that fits never fails for its temporary one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvek {

// The n-th temporary name (0: "{final name}.part") of at most `longest`
// bytes: the final name, cut after its last whole UTF-8 character that
// leaves room for the suffix, and the suffix.
std::string part_file_name(std::string_view final_name, int n, std::size_t longest);

}  // namespace torvek
