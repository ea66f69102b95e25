// The run-time options of a sanitizer build, compiled into each of its
// programs. The real-window tests start the programs with an environment of
// their own, so the options cannot come from ASAN_OPTIONS and the like
// alone; a variable that is set still overrides what is here.
//
// AddressSanitizer's and LeakSanitizer's reports go to
// TORVEK_SANITIZER_LOG.<pid>, so that one from a program whose exit status no
// test reads still fails the run. g++'s UndefinedBehaviorSanitizer runtime
// takes no log_path beside AddressSanitizer: its reports go to standard
// error, and the program ends at the first one (-fno-sanitize-recover).
// TORVEK_SANITIZER_LEAKS is 0 in the programs that run GTK and WebKit: those
// libraries leave memory unreleased at exit by design, and nearly everything
// such a program allocates passes through them.

#define TORVEK_DEFAULTS extern "C" __attribute__((visibility("default"), used)) const char*

TORVEK_DEFAULTS __asan_default_options() {
  return "log_path=" TORVEK_SANITIZER_LOG
#if TORVEK_SANITIZER_LEAKS
         ":detect_leaks=1"
#else
         ":detect_leaks=0"
#endif
         ":check_initialization_order=1:strict_init_order=1";
}

TORVEK_DEFAULTS __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

TORVEK_DEFAULTS __lsan_default_suppressions() { return ""; }

TORVEK_DEFAULTS __tsan_default_options() {
  return "log_path=" TORVEK_SANITIZER_LOG ":second_deadlock_stack=1";
}

TORVEK_DEFAULTS __tsan_default_suppressions() { return ""; }
