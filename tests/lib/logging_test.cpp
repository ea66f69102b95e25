/*
 * Checks how a filter spec is parsed and applied to a record's level, target and message, and how
 * a record is then written, with and without colour.
 */
#include <gtest/gtest.h>

#include "lib/logging.hpp"

namespace torvek::logging {
namespace {

TEST(Logging, FilterDirectives) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    const char* message;
    bool shown;
  } cases[] = {
      {"", Level::Error, "Gtk", "x", true},
      {"", Level::Warn, "Gtk", "x", false},
      {"warn", Level::Warn, "WebKit", "x", true},
      {"warn", Level::Info, "WebKit", "x", false},
      {"Gtk=debug", Level::Debug, "Gtk", "x", true},
      {"Gtk=debug", Level::Error, "WebKit", "x", false},
      {"info,Gtk=off", Level::Error, "Gtk", "x", false},
      {"info,Gtk=off", Level::Info, "GLib", "x", true},
      {"GLib", Level::Trace, "GLib-GIO", "x", true},
      {"GLib=warn,GLib-GIO=error", Level::Warn, "GLib-GIO", "x", false},
      {"trace/needle", Level::Info, "a", "hay needle hay", true},
      {"trace/needle", Level::Info, "a", "hay", false},
  };
  // "Gtk=debug" hides even the errors of other targets, and a bare "GLib" shows Trace. Targets
  // match by prefix, yet for GLib-GIO its own error limit decides, so a Warn that GLib=warn would
  // pass is hidden. Text after a slash must also occur in the message.
  for (const auto& c : cases) {
    auto parsed = parse_filter(c.spec);
    EXPECT_TRUE(parsed.warnings.empty()) << c.spec;
    EXPECT_EQ(parsed.filter.matches(c.level, c.target, c.message), c.shown)
        << c.spec << " " << c.target;
  }
}

TEST(Logging, BadDirectivesAreReportedAndIgnored) {
  // Three of the four parts are bad: an unknown level, a second equals sign and an empty target.
  // The plain "info" among them still takes effect.
  auto parsed = parse_filter("a=loud,b=info=x,info,=warn");
  EXPECT_EQ(parsed.warnings.size(), 3u);
  EXPECT_EQ(parsed.warnings[0], "warning: invalid logging spec 'a=loud', ignoring it");
  ASSERT_EQ(parsed.filter.directives.size(), 1u);
  EXPECT_TRUE(parsed.filter.matches(Level::Info, "any", "m"));
  EXPECT_EQ(parse_filter("x/[").warnings.size(), 1u);
}

TEST(Logging, RecordFormatAndStyle) {
  EXPECT_EQ(format_record(Level::Warn, "Gtk", "m", false), "[WARN Gtk] m");
  // Only the level name is coloured; the reset comes before the target.
  EXPECT_EQ(format_record(Level::Error, "Gtk", "m", true), "[\x1b[31mERROR\x1b[0m Gtk] m");
  EXPECT_EQ(parse_style("never"), Style::Never);
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("whatever"), Style::Auto);
}

}  // namespace
}  // namespace torvek::logging
