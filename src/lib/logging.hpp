// The diagnostic logger: records go to standard error, filtered by the
// environment variable TORVEK_LOG; TORVEK_LOG_STYLE chooses colours.
//
// TORVEK_LOG is a comma-separated list of directives, each a level, a
// target, or target=level (levels: off, error, warn, info, debug, trace; a
// target matches every target that starts with it), optionally followed by
// "/" and a regular expression that a record's message must contain. Without
// it only error records are written. A directive that cannot be parsed is
// reported on standard error and ignored. TORVEK_LOG_STYLE is never, always
// or auto (colours when standard error is a terminal).
//
// The program's own code writes no records; GLib's (GTK, WebKit) go through
// the same filter.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace torvek::logging {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

struct Directive {
  std::optional<std::string> target;  // none: every target
  Level level = Level::Error;
};

struct Filter {
  std::vector<Directive> directives;  // empty: error records of every target
  std::optional<std::regex> message_pattern;

  // The most specific (longest) matching target's level decides.
  bool enabled(Level level, std::string_view target) const;
  bool matches(Level level, std::string_view target, std::string_view message) const;
};

struct ParsedFilter {
  Filter filter;
  std::vector<std::string> warnings;  // one line per directive that was ignored
};

ParsedFilter parse_filter(std::string_view spec);

enum class Style { Never, Always, Auto };
Style parse_style(std::string_view spec);

// Formats one record as written to standard error (no trailing line break).
std::string format_record(Level level, std::string_view target, std::string_view message,
                          bool colour);

// Reads both variables, reports bad directives, and routes GLib's log records
// through the filter. Safe to call once, at start-up.
void init_logging();

// Writes one record when the installed filter lets it through.
void log(Level level, std::string_view target, std::string_view message);

}  // namespace torvek::logging

namespace torvek {
using logging::init_logging;
}
