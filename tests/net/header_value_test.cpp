/*
 * Pins which bytes a header value may hold: tab passes, while CR, LF, NUL and DEL are refused.
 */
#include "net/header_value.hpp"

#include <gtest/gtest.h>

#include <string>

namespace torvek {
namespace {

TEST(TokenHeader, ControlBytesCannotBeAHeaderValue) {
  EXPECT_TRUE(is_valid_header_value(""));
  EXPECT_TRUE(is_valid_header_value("abc DEF\t-_.~!"));
  EXPECT_TRUE(is_valid_header_value("토큰"));  // bytes above 0x7F are allowed
  EXPECT_FALSE(is_valid_header_value("line\nbreak"));
  EXPECT_FALSE(is_valid_header_value("carriage\rreturn"));
  // The length 8 keeps the embedded NUL; converted as a C string, the literal would end at "nul".
  EXPECT_FALSE(is_valid_header_value(std::string("nul\0byte", 8)));
  EXPECT_FALSE(is_valid_header_value("delete\x7f"));
}

}  // namespace
}  // namespace torvek
