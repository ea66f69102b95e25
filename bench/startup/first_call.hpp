// Both hosts report the page's first bridge call on standard output as
// "first-call {CLOCK_MONOTONIC nanoseconds}", once.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

inline void report_first_call() {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string line =
      "first-call " +
      std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}
