// What an HTTP header value may hold: the check shared by the WebSocket
// upgrade's token header and the download's.
#pragma once

#include <string_view>

namespace torvek {

namespace net_text {
// The text of a value that cannot be sent.
inline constexpr std::string_view kBadHeaderValue = "failed to parse header value";
}  // namespace net_text

// False when the text holds a byte below 0x20 other than tab, or 0x7F.
constexpr bool is_valid_header_value(std::string_view value) noexcept {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != 0x09) || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace torvek
