// A file name made to fit the file system's limit on a name's length: the
// stem cut short after a whole character, what follows it kept, so that a
// name from a server never fails only for being long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvek {

// "{stem}{suffix}{extension}" in at most `longest` bytes. When the whole is
// longer, the stem is cut after its last whole UTF-8 character that leaves
// room for the rest, and white space and dots left at the cut are dropped.
// When not one character of the stem fits beside the suffix and the
// extension, the extension counts as part of the stem: "{stem}{extension}"
// is cut that way and the suffix follows it. When not even that leaves a
// character (a limit shorter than the suffix), the name's first character
// stays and the name is longer than the limit, for the file system to refuse.
std::string fitted_name(std::string_view stem, std::string_view suffix, std::string_view extension,
                        std::size_t longest);

}  // namespace torvek
