#include "commands/part_name.hpp"

#include "core/text.hpp"

namespace torvek {

std::string part_file_name(std::string_view final_name, int n, std::size_t longest) {
  const std::string suffix = n == 0 ? ".part" : "." + std::to_string(n) + ".part";
  std::size_t kept = final_name.size();
  if (kept + suffix.size() > longest) {
    kept = longest > suffix.size() ? longest - suffix.size() : 0;
    // Never half a character: the cut moves back to the start of the one
    // it would split.
    while (kept > 0 && text::continues_a_character(final_name[kept])) --kept;
  }
  std::string name(final_name.substr(0, kept));
  name += suffix;
  return name;
}

}  // namespace torvek
