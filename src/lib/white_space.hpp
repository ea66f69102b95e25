// Trimming by the Unicode White_Space property (tab, line feed, carriage
// return, space, no-break space, the ideographic space, ...), as the server
// form's label, host and token are trimmed.
#pragma once

#include <string_view>

namespace torvek {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;

// `text` without white space at either end. Bytes that are not valid UTF-8
// count as non-space.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace torvek
