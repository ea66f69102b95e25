/*
 * Decides which log records reach standard error and writes them. parse_filter turns the
 * environment's text into directives, init_logging publishes them through g_installed, and log
 * tests each record against them before it formats and writes a line. GLib's records take the same
 * path, since glib_writer extracts their domain and message and hands them to log. Until
 * init_logging has run, log uses a fallback without directives or colour.
 */
#include "lib/logging.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace torvek::logging {

namespace {

// Case is ignored, so "WARN" and "warning" both give Warn. An unknown word gives nothing, which
// lets parse_filter try it as a target instead.
std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Refuses the characters that have a meaning in the spec, and the empty target, so "=debug" is not
// accepted.
bool valid_target(std::string_view target) {
  for (char c : target)
    if (c == ' ' || c == '=' || c == '/' || c == ',') return false;
  return !target.empty();
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "";
}

const char* level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    case Level::Off: break;
  }
  return "";
}

// Set once by init_logging before any other thread exists; read-only after.
struct Installed {
  Filter filter;
  bool colour = false;
};
Installed* g_installed = nullptr;

const Installed& installed() {
  static const Installed fallback{};
  return g_installed ? *g_installed : fallback;
}

// GLib's flags can carry other bits beside the level, so they are tested by mask, from the most
// severe down.
Level from_glib(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
  return Level::Debug;
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    // In GLib's fields a negative length marks a NUL-terminated string; otherwise the value is raw
    // bytes that need no terminator, so such a message is taken by its length. A domain given with
    // a length is skipped and "glib" stays.
    if (fields[i].length >= 0) {
      if (key == "MESSAGE")
        message = {static_cast<const char*>(fields[i].value),
                   static_cast<std::size_t>(fields[i].length)};
      continue;
    }
    const char* text = static_cast<const char*>(fields[i].value);
    if (key == "GLIB_DOMAIN" && text)
      domain = text;
    else if (key == "MESSAGE" && text)
      message = text;
  }
  log(from_glib(flags), domain, message);
  // The record counts as handled even when the filter dropped it.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

bool Filter::enabled(Level level, std::string_view target) const {
  // This also applies when the spec held only ignored directives or just a "/" pattern.
  if (directives.empty()) return level <= Level::Error;
  // The directive with the longest matching target decides (a later one wins a tie).
  const Directive* best = nullptr;
  // With "warn,net=off,network=debug" and the target "network.io", the bare level matches with
  // length 0, net with 3 and network with 7, so Debug decides. The target "netlink" gets no
  // further than net and is silenced.
  std::size_t best_length = 0;
  for (const auto& directive : directives) {
    std::size_t length = 0;
    if (directive.target) {
      if (!target.starts_with(*directive.target)) continue;
      length = directive.target->size();
    }
    if (!best || length >= best_length) {
      best = &directive;
      best_length = length;
    }
  }
  // Off is the lowest value, so a directive of Off lets no real level through. If no directive
  // matched, even errors are dropped: with "gtk=info" alone, the target "glib" writes nothing.
  return best && level != Level::Off && level <= best->level;
}

bool Filter::matches(Level level, std::string_view target, std::string_view message) const {
  // The level test comes first, so the costlier regex search runs only for records that pass it.
  if (!enabled(level, target)) return false;
  if (!message_pattern) return true;
  return std::regex_search(message.begin(), message.end(), *message_pattern);
}

ParsedFilter parse_filter(std::string_view spec) {
  ParsedFilter parsed;
  std::string_view directives = spec;
  // Only the first slash separates: "warn/a/b" gives the directive warn and the pattern a/b.
  if (auto slash = spec.find('/'); slash != std::string_view::npos) {
    directives = spec.substr(0, slash);
    const std::string pattern(spec.substr(slash + 1));
    try {
      parsed.filter.message_pattern.emplace(pattern);
    } catch (const std::regex_error& e) {
      // A bad pattern costs only the pattern; the directives before the slash still apply.
      parsed.warnings.push_back("warning: invalid regex filter - " + std::string(e.what()));
    }
  }
  while (!directives.empty()) {
    const auto comma = directives.find(',');
    // Without another comma the position is npos, so substr takes the whole rest, and the next
    // statement empties the view to end the loop.
    const std::string_view part = trim(directives.substr(0, comma));
    directives =
        comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (part.empty()) continue;
    const auto equals = part.find('=');
    if (equals == std::string_view::npos) {
      // A bare word is tried as a level before it is taken as a target. A target called "debug"
      // therefore has to be written with a level, as "debug=trace". A bare target lets everything
      // through up to Trace.
      if (auto level = parse_level(part)) {
        parsed.filter.directives.push_back({std::nullopt, *level});
      } else if (valid_target(part)) {
        parsed.filter.directives.push_back({std::string(part), Level::Trace});
      } else {
        parsed.warnings.push_back("warning: invalid logging spec '" + std::string(part) +
                                  "', ignoring it");
      }
      continue;
    }
    const std::string_view target = trim(part.substr(0, equals));
    const std::string_view level_text = trim(part.substr(equals + 1));
    // Both sides are needed: "gtk=" lacks a level and "=info" a target, so each is reported and
    // skipped while the remaining directives are still read.
    auto level = parse_level(level_text);
    if (!level || !valid_target(target) || part.find('=', equals + 1) != std::string_view::npos) {
      parsed.warnings.push_back("warning: invalid logging spec '" + std::string(part) +
                                "', ignoring it");
      continue;
    }
    parsed.filter.directives.push_back({std::string(target), *level});
  }
  return parsed;
}

// Unlike levels, styles must match exactly in lower case; anything else, "ALWAYS" included, counts
// as auto without a warning.
Style parse_style(std::string_view spec) {
  if (spec == "never") return Style::Never;
  if (spec == "always") return Style::Always;
  return Style::Auto;
}

// A warning from Gtk becomes "[WARN Gtk] text". Only the level name is coloured, and the reset
// code right after it keeps the colour from running on.
std::string format_record(Level level, std::string_view target, std::string_view message,
                          bool colour) {
  std::string line = "[";
  if (colour) line += level_colour(level);
  line += level_name(level);
  if (colour) line += "\x1b[0m";
  line += " ";
  line += target;
  line += "] ";
  line += message;
  return line;
}

void init_logging() {
  if (g_installed) return;
  auto* state = new Installed();  // lives for the whole process
  if (const char* spec = std::getenv("TORVEK_LOG")) {
    ParsedFilter parsed = parse_filter(spec);
    // Written directly instead of through log, whose filter could drop them.
    for (const auto& warning : parsed.warnings) (void)std::fprintf(stderr, "%s\n", warning.c_str());
    state->filter = std::move(parsed.filter);
  }
  const char* style_text = std::getenv("TORVEK_LOG_STYLE");
  const Style style = parse_style(style_text ? style_text : "auto");
  state->colour = style == Style::Always || (style == Style::Auto && isatty(STDERR_FILENO));
  // Published before GLib gets its writer, so the first record that arrives there already meets
  // the configured filter. GLib allows its writer to be set only once per process, which the early
  // return above respects.
  g_installed = state;
  g_log_set_writer_func(glib_writer, nullptr, nullptr);
}

void log(Level level, std::string_view target, std::string_view message) {
  const Installed& current = installed();
  if (!current.filter.matches(level, target, message)) return;
  // The line break is joined on first so that the record goes out in one write call, which helps
  // to keep lines from different threads apart.
  const std::string line = format_record(level, target, message, current.colour) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace torvek::logging
