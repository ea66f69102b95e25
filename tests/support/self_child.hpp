// Runs a part of a test in a process of its own: the test program starts
// itself again with a role in the environment, and a static initialiser of
// the test file that owns the role runs it before main and ends the process.
// For work that must not share the test's process: under a file-size limit,
// as another user, to be killed at any moment, or traced.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
  // run_role_under: the error number of a program that could not be started
  // (ENOENT: it is not installed).
  int start_error = 0;
};

// Everything `fd` gives until its end; then the exit code of `child` (-1
// when it did not exit normally).
inline void collect_role(pid_t child, int fd, RoleResult& result) {
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
  ::close(fd);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
}

// Plays `role` to its end.
inline RoleResult run_role(std::string_view role, const std::string& argument) {
  RoleResult result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  const pid_t child = spawn_role(role, argument, pipe_fds[1]);
  ::close(pipe_fds[1]);
  collect_role(child, pipe_fds[0], result);
  return result;
}

// Plays `role` to its end under another program: `command` (its first word
// looked up in PATH), followed by this program's path, runs it; a tracer
// such as strace, which ends with the code of the program it ran. Standard
// output and standard error both go to `output`.
inline RoleResult run_role_under(std::vector<std::string> command, std::string_view role,
                                 const std::string& argument) {
  RoleResult result;
  std::error_code error;
  command.push_back(std::filesystem::read_symlink("/proc/self/exe", error).string());
  std::vector<char*> words;
  for (auto& word : command) words.push_back(word.data());
  words.push_back(nullptr);
  // This process's environment, with the role's variables.
  const std::string role_entry = std::string(kRoleVariable) + "=";
  const std::string argument_entry = std::string(kRoleArgument) + "=";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with(role_entry) && !text.starts_with(argument_entry))
      entries.emplace_back(text);
  }
  entries.push_back(role_entry + std::string(role));
  entries.push_back(argument_entry + argument);
  std::vector<char*> environment;
  for (auto& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.start_error = errno;
    return result;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  pid_t child = -1;
  result.start_error =
      ::posix_spawnp(&child, words[0], &actions, nullptr, words.data(), environment.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (result.start_error != 0) {
    ::close(pipe_fds[0]);
    return result;
  }
  collect_role(child, pipe_fds[0], result);
  return result;
}

}  // namespace torvek::test
