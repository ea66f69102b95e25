// Permissions of the shell's built-in commands (named "{module}|{command}"):
// each grant binds a set of built-in commands to the windows whose label
// matches a glob pattern. The program's own commands need no permission.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace torvek::shell {

// The shell's built-in commands.
inline constexpr std::string_view kEventListen = "event|listen";
inline constexpr std::string_view kEventUnlisten = "event|unlisten";

// True for names of the built-in form "{module}|{command}".
bool is_builtin_command(std::string_view command);

// A window-label glob: "*" matches any run of characters, "?" one character,
// "[...]" one of a set; a backslash escapes the next character.
class WindowPattern {
 public:
  static Result<WindowPattern, std::string> compile(std::string_view glob);

  bool matches(std::string_view label) const;
  const std::string& glob() const noexcept { return glob_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
    std::string chars;  // the literal character, or the members of a set
    bool negated = false;
  };
  std::string glob_;
  std::vector<Token> tokens_;
};

struct PermissionGrant {
  WindowPattern windows;
  std::vector<std::string> commands;
};

// The default permission set of the shell's built-in modules: event
// subscribe and unsubscribe.
std::vector<std::string> default_permissions();

class PermissionAuthority {
 public:
  PermissionAuthority() = default;
  explicit PermissionAuthority(std::vector<PermissionGrant> grants) : grants_(std::move(grants)) {}

  // True when a grant whose pattern matches `window_label` lists `command`.
  bool allows(std::string_view window_label, std::string_view command) const;

 private:
  std::vector<PermissionGrant> grants_;
};

}  // namespace torvek::shell
