/*
 * Compiles window-label globs into token lists, matches labels against them, and decides from a
 * list of grants whether a window may use a command. Compiling parses the text once and reports
 * bad syntax there, so matching works on tokens alone and cannot fail. The permission check runs
 * the compiled pattern of one grant after another and stops at the first that fits both window and
 * command.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace torvek::shell {

bool is_builtin_command(std::string_view command) {
  return command.find('|') != std::string_view::npos;
}

Result<WindowPattern, std::string> WindowPattern::compile(std::string_view glob) {
  WindowPattern pattern;
  pattern.glob_ = std::string(glob);
  for (std::size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    if (c == '\\') {
      // The increment steps onto the escaped character, which becomes a literal even when it is
      // "*", "?" or "[".
      if (++i == glob.size()) return Failure{"pattern ends with a backslash: " + pattern.glob_};
      pattern.tokens_.push_back({Token::Kind::Literal, std::string(1, glob[i])});
    } else if (c == '*') {
      pattern.tokens_.push_back({Token::Kind::AnyRun, {}});
    } else if (c == '?') {
      pattern.tokens_.push_back({Token::Kind::AnyOne, {}});
    } else if (c == '[') {
      Token set{Token::Kind::Set, {}};
      std::size_t j = i + 1;
      if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) {
        set.negated = true;
        ++j;
      }
      const std::size_t first = j;
      // A "]" in first place is a member and not the end: "[]a]" holds "]" and "a".
      for (; j < glob.size() && (glob[j] != ']' || j == first); ++j) {
        // A "-" makes a range only between two members: "[a-c]" gives a, b and c, while "[a-]"
        // gives "a" and "-".
        if (j + 2 < glob.size() && glob[j + 1] == '-' && glob[j + 2] != ']') {
          // The counter is an int because an unsigned char could never pass an upper end of 255,
          // and the loop would not stop.
          for (int ch = static_cast<unsigned char>(glob[j]);
               ch <= static_cast<unsigned char>(glob[j + 2]); ++ch) {
            set.chars.push_back(static_cast<char>(ch));
          }
          j += 2;
        } else {
          set.chars.push_back(glob[j]);
        }
      }
      if (j == glob.size()) return Failure{"unclosed '[' in pattern: " + pattern.glob_};
      pattern.tokens_.push_back(std::move(set));
      i = j;
    } else {
      pattern.tokens_.push_back({Token::Kind::Literal, std::string(1, c)});
    }
  }
  return pattern;
}

bool WindowPattern::matches(std::string_view label) const {
  // Iterative glob matching with one backtrack point for the last "*".
  std::size_t t = 0, s = 0;
  // star is the token index of the last "*", star_s the label position where the text after its
  // run is tried.
  std::size_t star = std::string::npos, star_s = 0;
  auto one = [&](const Token& token, char c) {
    switch (token.kind) {
      case Token::Kind::Literal: return token.chars[0] == c;
      case Token::Kind::AnyOne: return true;
      case Token::Kind::Set: return (token.chars.find(c) != std::string::npos) != token.negated;
      case Token::Kind::AnyRun: return false;
    }
    return false;
  };
  while (s < label.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star = t++;
      star_s = s;
    } else if (t < tokens_.size() && one(tokens_[t], label[s])) {
      ++t;
      ++s;
    } else if (star != std::string::npos) {
      // The last "*" takes one more character and the rest is tried again: "*ab" on "aab" fails at
      // the second "a", then matches from position 1.
      t = star + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens_.size();
}

std::vector<std::string> default_permissions() {
  return {std::string(kEventListen), std::string(kEventUnlisten)};
}

bool PermissionAuthority::allows(std::string_view window_label, std::string_view command) const {
  return std::any_of(grants_.begin(), grants_.end(), [&](const PermissionGrant& grant) {
    // Window and command must fit within the same grant; two grants that each fit one half do not
    // add up.
    return grant.windows.matches(window_label) &&
           std::find(grant.commands.begin(), grant.commands.end(), command) != grant.commands.end();
  });
}

}  // namespace torvek::shell
