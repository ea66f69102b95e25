// Runs a shell command and returns what it printed: how tests ask system
// tools (secret-tool) what the program left behind.
#pragma once

#include <cstdio>
#include <string>

namespace torvek::test {

inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace torvek::test
