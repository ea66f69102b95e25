/*
 * Converts between RFC 3339 text and UTC instants. Parsing moves one Scanner from left to right
 * through the fields, and the TORVEK_TRY macros return the first fault from whichever step meets
 * it. Only when the whole text has been read are the fields combined into a date, shifted by the
 * offset and checked against what UtcTime can hold. Formatting splits an instant back into day,
 * clock time and nanoseconds and always writes "Z".
 */
#include "profiles/utc_time.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace torvek {

namespace {

using namespace std::chrono;

// TooShort means the text ended where more was needed, Invalid a wrong character, TooLong leftover
// text, and OutOfRange a well-formed value that cannot be used.
enum class Fault { Invalid, TooShort, TooLong, OutOfRange };

std::string fault_text(Fault fault) {
  switch (fault) {
    case Fault::Invalid: return "input contains invalid characters";
    case Fault::TooShort: return "premature end of input";
    case Fault::TooLong: return "trailing input";
    case Fault::OutOfRange: return "input is out of range";
  }
  return "input contains invalid characters";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A cursor over the text; each step either advances or names the fault.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  // There is no bounds check here; callers test at_end first.
  char peek() const { return text_[pos_]; }
  std::string_view rest() const { return text_.substr(pos_); }
  void advance(std::size_t count = 1) { pos_ += count; }

  void skip_space() {
    while (!at_end() && is_space(peek())) advance();
  }

  // Between `min` and `max` decimal digits.
  Result<std::int64_t, Fault> number(std::size_t min, std::size_t max) {
    std::int64_t value = 0;
    std::size_t count = 0;
    // Reading stops at `max` and leaves further digits to the next step: in "20245-01" a
    // four-digit year takes 2024, and the expected '-' then meets the 5.
    while (count < max && !at_end() && is_digit(peek())) {
      // Tested before multiplying, so a long run of digits cannot overflow; the largest value that
      // can come out is 1,000,000,009.
      if (value > 100'000'000) return Fault::OutOfRange;
      value = value * 10 + (peek() - '0');
      advance();
      ++count;
    }
    if (count < min) return at_end() ? Fault::TooShort : Fault::Invalid;
    return value;
  }

  Result<void, Fault> literal(char c) {
    if (at_end()) return Fault::TooShort;
    if (peek() != c) return Fault::Invalid;
    advance();
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A number that must lie in [low, high].
Result<std::int64_t, Fault> ranged(Result<std::int64_t, Fault> number, std::int64_t low,
                                   std::int64_t high) {
  if (!number) return number;
  if (*number < low || *number > high) return Fault::OutOfRange;
  return number;
}

// `var` names the variable it declares, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TORVEK_TRY(var, expr)                     \
  auto var##_result = (expr);                     \
  if (!var##_result) return var##_result.error(); \
  auto var = *var##_result
// NOLINTEND(bugprone-macro-parentheses)

#define TORVEK_TRY_VOID(expr)                   \
  do {                                          \
    auto try_result = (expr);                   \
    if (!try_result) return try_result.error(); \
  } while (false)

// A sign allows up to twelve digits, no sign at most four. "+12024" is therefore read here as
// 12024 and refused later by the range of UtcTime.
Result<std::int64_t, Fault> scan_year(Scanner& in) {
  if (!in.at_end() && (in.peek() == '-' || in.peek() == '+')) {
    const bool negative = in.peek() == '-';
    in.advance();
    TORVEK_TRY(magnitude, in.number(1, 12));
    return negative ? -magnitude : magnitude;
  }
  return in.number(1, 4);
}

// Nanoseconds of a fraction after its dot: up to nine digits count, more are read over.
Result<std::int64_t, Fault> scan_fraction(Scanner& in) {
  std::int64_t nanos = 0;
  std::size_t count = 0;
  while (!in.at_end() && is_digit(in.peek())) {
    if (count < 9) nanos = nanos * 10 + (in.peek() - '0');
    ++count;
    in.advance();
  }
  if (count == 0) return in.at_end() ? Fault::TooShort : Fault::Invalid;
  // Short fractions are padded to nanoseconds: ".5" gives 5 and then eight zeros, 500,000,000.
  // With nine or more digits the loop does not run.
  for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  return nanos;
}

// "Z", "z", "UTC" in any case, or a sign, two digits of hours, an optional
// colon or spaces, and two digits of minutes. Returns the offset in seconds.
Result<std::int64_t, Fault> scan_offset(Scanner& in) {
  const std::string_view rest = in.rest();
  if (rest.size() >= 3) {
    bool utc = true;
    // Setting bit 0x20 turns an ASCII capital into its small letter. The size check above keeps
    // the three reads inside the text.
    for (std::size_t i = 0; i < 3; ++i) utc = utc && (rest[i] | 0x20) == "utc"[i];
    if (utc) {
      in.advance(3);
      return 0;
    }
  }
  if (in.at_end()) return Fault::TooShort;
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.advance();
    return 0;
  }
  int sign;
  if (in.peek() == '+') {
    sign = 1;
    in.advance();
  } else if (in.peek() == '-') {
    sign = -1;
    in.advance();
  } else if (rest.substr(0, 3) == "\xE2\x88\x92") {  // U+2212 MINUS SIGN
    sign = -1;
    in.advance(3);
  } else {
    return Fault::Invalid;
  }
  // Exactly two digits are required, so "+9:00" is Invalid because ':' stands where the second
  // digit should be.
  auto two_digits = [&]() -> Result<std::int64_t, Fault> {
    const std::string_view digits = in.rest();
    if (digits.size() < 2) return Fault::TooShort;
    if (!is_digit(digits[0]) || !is_digit(digits[1])) return Fault::Invalid;
    in.advance(2);
    return (digits[0] - '0') * 10 + (digits[1] - '0');
  };
  TORVEK_TRY(hours, two_digits());
  while (!in.at_end() && (in.peek() == ':' || is_space(in.peek()))) in.advance();
  TORVEK_TRY(minutes, two_digits());
  if (minutes >= 60) return Fault::OutOfRange;
  // "+09:30" gives 32400 + 1800 = 34200 seconds. Two digits can spell up to 99 hours, so the sum
  // must still be held below one day; "+24:00" is refused.
  const std::int64_t offset = hours * 3600 + minutes * 60;
  if (offset >= 86400) return Fault::OutOfRange;
  return sign * offset;
}

Result<UtcTime, Fault> scan(std::string_view text) {
  Scanner in(text);
  TORVEK_TRY(year, scan_year(in));
  in.skip_space();
  TORVEK_TRY_VOID(in.literal('-'));
  TORVEK_TRY(month, ranged(in.number(1, 2), 1, 12));
  in.skip_space();
  TORVEK_TRY_VOID(in.literal('-'));
  TORVEK_TRY(day, ranged(in.number(1, 2), 1, 31));
  if (in.at_end()) return Fault::TooShort;
  // Exactly one separator is taken, and the hour must follow it directly.
  if (in.peek() != 'T' && in.peek() != 't' && in.peek() != ' ') return Fault::Invalid;
  in.advance();
  TORVEK_TRY(hour, ranged(in.number(1, 2), 0, 23));
  in.skip_space();
  TORVEK_TRY_VOID(in.literal(':'));
  TORVEK_TRY(minute, ranged(in.number(1, 2), 0, 59));
  in.skip_space();
  TORVEK_TRY_VOID(in.literal(':'));
  TORVEK_TRY(second, ranged(in.number(1, 2), 0, 60));
  std::int64_t nanos = 0;
  if (!in.at_end() && in.peek() == '.') {
    in.advance();
    TORVEK_TRY(fraction, scan_fraction(in));
    nanos = fraction;
  }
  in.skip_space();
  TORVEK_TRY(offset, scan_offset(in));
  // Spaces are not skipped after the offset, so even a trailing blank counts as leftover text.
  if (!in.at_end()) return Fault::TooLong;

  // std::chrono::year can represent only this range, so the test has to come before the cast
  // narrows the value.
  if (year < -32767 || year > 32767) return Fault::OutOfRange;
  const year_month_day date{std::chrono::year(static_cast<int>(year)),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // The day was only held to 1 to 31 so far; this catches days the month lacks, such as
  // 2023-02-29.
  if (!date.ok()) return Fault::OutOfRange;
  // A leap second becomes the last nanosecond of second 59, dropping its own fraction: 23:59:60.5
  // turns into 23:59:59.999999999 and does not spill into the next minute.
  if (second == 60) {
    second = 59;
    nanos = 999'999'999;
  }
  // The offset is subtracted because local time is ahead of UTC by it: 09:00 at +09:00 is 00:00
  // UTC.
  const sys_seconds utc =
      sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - seconds(offset);
  // UtcTime counts nanoseconds in 64 bits: about the years 1677 to 2262.
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min() / 1'000'000'000 + 1;
  // The one-second margin leaves room for the nanoseconds added at the end. The comparison is made
  // in whole seconds because the conversion to UtcTime itself could overflow.
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  const std::int64_t count = utc.time_since_epoch().count();
  if (count < kLowest || count > kHighest) return Fault::OutOfRange;
  return UtcTime(utc) + nanoseconds(nanos);
}

}  // namespace

Result<UtcTime, std::string> parse_rfc3339(std::string_view text) {
  auto time = scan(text);
  if (!time) return Failure{fault_text(time.error())};
  return *time;
}

std::string format_rfc3339(UtcTime time) {
  // Whole seconds first: a day counted in nanoseconds overflows 64 bits near
  // the lower end of the range (1677-09-21).
  const auto whole = floor<seconds>(time);
  const auto day = floor<days>(whole);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(whole - day);
  const int year = static_cast<int>(date.year());
  // Rounding down rather than towards zero keeps this between 0 and 999,999,999 before 1970 too:
  // half a second before the epoch is second -1 plus 500,000,000.
  const auto nanos = static_cast<long long>((time - whole).count());

  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", year,
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                             static_cast<int>(clock.hours().count()),
                             static_cast<int>(clock.minutes().count()),
                             static_cast<int>(clock.seconds().count()));
  // The shortest of zero, three, six or nine digits that loses nothing is written: 500,000,000
  // gives ".500", 1,500,000 gives ".001500" and 1 gives ".000000001".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      length +=
          std::snprintf(buffer + length, sizeof buffer - length, ".%03lld", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      length += std::snprintf(buffer + length, sizeof buffer - length, ".%06lld", nanos / 1'000);
    } else {
      length += std::snprintf(buffer + length, sizeof buffer - length, ".%09lld", nanos);
    }
  }
  return std::string(buffer, static_cast<std::size_t>(length)) + "Z";
}

// The tick of system_clock depends on the platform, so it is converted to the fixed nanosecond
// unit of UtcTime.
UtcTime utc_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

}  // namespace torvek
