// Runs a part of a test in a process of its own: the test program starts
// itself again with a role in the environment, and a static initialiser of
// the test file that owns the role runs it before main and ends the process.
// For work that must not share the test's process: under a file-size limit,
// as another user, or to be killed at any moment.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace torvek::test {

inline constexpr const char* kRoleVariable = "TORVEK_TEST_ROLE";
inline constexpr const char* kRoleArgument = "TORVEK_TEST_ROLE_ARG";
// The unprivileged user "nobody", whom a child becomes to run as another user.
inline constexpr uid_t kNobody = 65534;

// The argument of `role` when this process was started to play it.
inline std::optional<std::string> role_argument(std::string_view role) {
  const char* played = std::getenv(kRoleVariable);
  if (!played || role != played) return std::nullopt;
  const char* argument = std::getenv(kRoleArgument);
  return std::string(argument ? argument : "");
}

// Starts this program again to play `role` with `argument`; its standard
// output goes to `stdout_fd` when one is given. The child's process id, or
// -1.
inline pid_t spawn_role(std::string_view role, const std::string& argument, int stdout_fd = -1) {
  const std::string name(role);
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (stdout_fd >= 0) ::dup2(stdout_fd, STDOUT_FILENO);
  ::setenv(kRoleVariable, name.c_str(), 1);
  ::setenv(kRoleArgument, argument.c_str(), 1);
  ::execl("/proc/self/exe", name.c_str(), static_cast<char*>(nullptr));
  std::_Exit(127);
}

struct RoleResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;  // what it wrote to standard output
};

// Plays `role` to its end.
inline RoleResult run_role(std::string_view role, const std::string& argument) {
  RoleResult result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  const pid_t child = spawn_role(role, argument, pipe_fds[1]);
  ::close(pipe_fds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace torvek::test
