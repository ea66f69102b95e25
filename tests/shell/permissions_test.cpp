/*
 * Checks how window labels match compiled globs, and that a grant allows a command only for a
 * window its pattern matches and only when its permission set includes that command.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace torvek::shell {
namespace {

TEST(WindowPattern, GlobMatching) {
  struct Case {
    std::string_view glob, label;
    bool matches;
  };
  // The whole label must match, case included: "*a*b" fits "xxaxxb" but not "xxaxxbx", whose last
  // x is left over. The glob written "\\*" is a backslash and a star, which matches a literal star
  // only.
  const Case cases[] = {
      {"main", "main", true},     {"main", "Main", false},    {"main", "main2", false},
      {"main", "mai", false},     {"main", "", false},        {"*", "", true},
      {"*", "anything", true},    {"main-*", "main-1", true}, {"main-*", "main", false},
      {"m?in", "main", true},     {"m?in", "min", false},     {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false}, {"[mn]ain", "nain", true},  {"[!m]ain", "main", false},
      {"[a-c]x", "bx", true},     {"\\*", "*", true},         {"\\*", "a", false},
  };
  for (const auto& c : cases) {
    auto pattern = WindowPattern::compile(c.glob);
    ASSERT_TRUE(pattern) << c.glob;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.glob << " vs " << c.label;
  }
  // An unclosed bracket or a lone backslash at the end makes compile give nothing, rather than a
  // pattern that matches literally.
  EXPECT_FALSE(WindowPattern::compile("[abc"));
  EXPECT_FALSE(WindowPattern::compile("x\\"));
}

TEST(PermissionAuthority, GrantsBindCommandsToWindows) {
  PermissionAuthority authority(
      {PermissionGrant{*WindowPattern::compile("main"), default_permissions()}});
  EXPECT_TRUE(authority.allows("main", "event|listen"));
  EXPECT_TRUE(authority.allows("main", "event|unlisten"));
  EXPECT_FALSE(authority.allows("main", "event|emit"));
  EXPECT_FALSE(authority.allows("other", "event|listen"));
  // Without grants even a default command is denied.
  EXPECT_FALSE(PermissionAuthority().allows("main", "event|listen"));
  EXPECT_TRUE(is_builtin_command("event|listen"));
  EXPECT_FALSE(is_builtin_command("list_profiles"));
}

}  // namespace
}  // namespace torvek::shell
