/*
 * Checks how a downloaded backup gets its file name, from the response header through cleaning to
 * a free path in the folder, together with the temporary name and the text helpers used on the
 * way. Most tests are tables of input and exact output. The path tests create real files, because
 * a name counts as taken once a file of that name exists. Length limits are in bytes, which is why
 * the long names mix characters of one to four bytes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/backup_naming.hpp"
#include "commands/part_name.hpp"
#include "core/text.hpp"
#include "platform/name_limit.hpp"
#include "support/repeated.hpp"
#include "support/temp_folder.hpp"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using test::repeated;

// The extended parameter wins over the plain one unless it is empty. Escapes are decoded before
// the name is cleaned, so "a%2Fb.txt" becomes "a_b.txt"; a malformed escape such as "%zz" stays as
// written. In "../../etc/passwd" the slashes turn into "_" and the leading dots then go, which
// leaves "_.._etc_passwd".
TEST(BackupNaming, ContentDisposition) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::string> name;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"attachment; filename*=UTF-8''%ED%95%9C%EA%B8%80.tar.gz", "한글.tar.gz"},
      {"attachment; filename=\"report.zip\"", "report.zip"},
      {"attachment; filename=\"plain.zip\"; filename*=utf-8''ext.zip", "ext.zip"},
      {"attachment; filename*=UTF-8''a%2Fb.txt", "a_b.txt"},
      {"attachment; filename*=UTF-8''100%.txt", "100%.txt"},
      {"attachment; filename*=UTF-8''x%zz.txt", "x%zz.txt"},
      {"attachment; filename*=UTF-8''%FF.bin", "\xEF\xBF\xBD.bin"},
      {"attachment; filename*=iso-8859-1''a.txt", "iso-8859-1''a.txt"},
      {"attachment; filename=\"a;b.txt\"", "a"},
      {"attachment; filename=\"caf\xC3\xA9.txt\"", std::nullopt},  // raw bytes >= 0x80
      {"attachment; filename*=UTF-8''; filename=\"fallback.txt\"", "fallback.txt"},
      {"attachment; filename=\"../../etc/passwd\"", "_.._etc_passwd"},
      {"attachment; filename=\"..\\x\"", "_x"},
      {"attachment", std::nullopt},
      {"attachment; filename=\"\"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_disposition_filename(c.header), c.name) << c.header.value_or("<none>");
}

// Blanks at the ends go first, then dots, and blanks that this uncovers stay: " .. x .. " becomes
// " x ". Only a whole lower-case device name gets a "_" here, with numbers 1 to 9, so "lpt9"
// changes but "LPT10" and "CON.txt" do not. A name with nothing left becomes "backup.bin".
TEST(BackupNaming, Sanitize) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {" .. x .. ", " x "},
      {"...", "backup.bin"},
      {"con", "con_"},
      {"CON.txt", "CON.txt"},
      {"COM0", "COM0"},
      {"LPT10", "LPT10"},
      {"lpt9", "lpt9_"},
      {"a<b>c", "a_b_c"},
      {"   ", "backup.bin"},
      {"a\x01"
       "b\xC2\x85"
       "c",
       "a_b_c"},
      {"/etc/passwd", "_etc_passwd"},
      {"\xE3\x80\x80name\xE3\x80\x80", "name"},
      {"", "backup.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
  // Without a name from the header the backup id serves as one and is cleaned the same way, so its
  // colons become "_".
  EXPECT_EQ(default_file_name(std::nullopt, "2024-01-01T00:00:00"), "2024-01-01T00_00_00");
  EXPECT_EQ(default_file_name(std::string("given.gz"), "id"), "given.gz");
  EXPECT_EQ(default_file_name(std::nullopt, "..."), "backup.bin");
}

TEST(BackupNaming, UniquePathInsideTheFolder) {
  // The process id keeps runs at the same time apart; a leftover folder of an earlier process with
  // the same id is cleared first.
  const fs::path folder = fs::temp_directory_path() / ("torvek-naming-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::size_t longest = platform::longest_file_name(folder);
  auto touch = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
  // The call only picks a path and creates nothing, so the test has to make each file itself
  // before the next call sees the name as taken.
  EXPECT_EQ(unique_download_path(folder, "db.sql.gz", longest), folder / "db.sql.gz");
  touch("db.sql.gz");
  EXPECT_EQ(unique_download_path(folder, "db.sql.gz", longest), folder / "db.sql (1).gz");
  touch("db.sql (1).gz");
  EXPECT_EQ(unique_download_path(folder, "db.sql.gz", longest), folder / "db.sql (2).gz");
  touch("backup");
  EXPECT_EQ(unique_download_path(folder, "backup", longest), folder / "backup (1)");
  touch("a.b.c");
  // The number goes before the last extension only.
  EXPECT_EQ(unique_download_path(folder, "a.b.c", longest), folder / "a.b (1).c");
  // With the plain name and number 1 made above, this takes every number up to 999, which forces
  // the fallback name built from the stem and the time.
  for (int n = 2; n <= 999; ++n) touch("db.sql (" + std::to_string(n) + ").gz");
  const auto fallback = unique_download_path(folder, "db.sql.gz", longest).filename().string();
  EXPECT_TRUE(fallback.starts_with("db.sql-") && fallback.ends_with(".bin")) << fallback;
  // A taken fallback name is not the answer either: a number follows the time.
  const auto seconds = std::stoll(fallback.substr(7));
  // The clock may tick between the two calls, so the names of this second and of the next are both
  // taken.
  touch("db.sql-" + std::to_string(seconds) + ".bin");
  touch("db.sql-" + std::to_string(seconds + 1) + ".bin");
  const auto further = unique_download_path(folder, "db.sql.gz", longest).filename().string();
  EXPECT_TRUE(further.ends_with(" (1).bin")) << further;
  EXPECT_FALSE(fs::exists(folder / further));
  // Names that try to leave the folder stay in it once cleaned.
  for (const char* hostile : {"../../x", "/etc/passwd", "..\\x", ".."})
    EXPECT_EQ(unique_download_path(folder, sanitize_file_name(hostile), longest).parent_path(),
              folder);
  fs::remove_all(folder);
}

// Names longer than the folder takes, as they are or once numbered: each
// name tried is cut to fit, after a whole character, its extension kept.
TEST(BackupNaming, UniquePathFitsTheNameLimit) {
  // With ".tgz" this makes exactly 255 bytes. Adding " (1)" costs four more, so the stem shrinks
  // to 247.
  const std::string a251 = std::string(251, 'a');
  const std::string korean85 = repeated("백", 85);  // 255 bytes, no extension
  // With "a." in front this fills 255 bytes; a number of four bytes leaves room for 249 of the x
  // characters.
  const std::string x253 = std::string(253, 'x');
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> present;
    std::string chosen;
  } cases[] = {
      {"255 bytes, free", a251 + ".tgz", {}, a251 + ".tgz"},
      {"300 bytes", std::string(296, 'a') + ".tgz", {}, a251 + ".tgz"},
      {"255 bytes taken", a251 + ".tgz", {a251 + ".tgz"}, std::string(247, 'a') + " (1).tgz"},
      {"255 bytes and its first number taken",
       a251 + ".tgz",
       {a251 + ".tgz", std::string(247, 'a') + " (1).tgz"},
       std::string(247, 'a') + " (2).tgz"},
      // Cut inside a character of three bytes: 83 of them fit beside " (1)".
      {"85 Korean characters taken", korean85, {korean85}, repeated("백", 83) + " (1)"},
      {"cut inside a character of two bytes",
       "a" + repeated("\xC3\xA9", 150) + ".gz",
       {},
       "a" + repeated("\xC3\xA9", 125) + ".gz"},
      {"cut inside a character of four bytes",
       "ab" + repeated("\xF0\x9F\x98\x80", 70) + ".gz",
       {},
       "ab" + repeated("\xF0\x9F\x98\x80", 62) + ".gz"},
      {"blanks and dots at the cut dropped",
       std::string(250, 'a') + " . xyz.gz",
       {},
       std::string(250, 'a') + ".gz"},
      // An extension that leaves no room for the stem: the name is cut as a
      // whole and the number follows it.
      {"no room beside the extension", "a." + std::string(300, 'x'), {}, "a." + x253},
      {"no room beside the extension, taken",
       "a." + std::string(300, 'x'),
       {"a." + x253},
       "a." + std::string(249, 'x') + " (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder("naming");
    const std::size_t longest = platform::longest_file_name(folder.path());
    // The expected names are worked out for 255 bytes, so on a file system with another limit the
    // test stops here.
    ASSERT_EQ(longest, 255u) << "the cases are made for names of at most 255 bytes";
    for (const auto& name : c.present) ASSERT_TRUE(std::ofstream(folder.path() / name) << "x");
    const fs::path chosen = unique_download_path(folder.path(), c.name, longest);
    EXPECT_EQ(chosen, folder.path() / c.chosen);
    // Creating the file shows that the file system really accepts the name, which comparing
    // strings alone would not.
    EXPECT_TRUE(std::ofstream(chosen).is_open()) << "the chosen name cannot be made";
  }
  {
    SCOPED_TRACE("the fallback of a 255-byte name");
    test::TempFolder folder("naming");
    const std::size_t longest = platform::longest_file_name(folder.path());
    const std::string name = a251 + ".tgz";
    ASSERT_TRUE(std::ofstream(folder.path() / name) << "x");
    for (int n = 1; n <= 999; ++n) {
      const std::string suffix = " (" + std::to_string(n) + ").tgz";
      // The suffix grows with its number, from 8 bytes for " (1).tgz" to 10 for " (999).tgz", so
      // the stem shrinks from 247 to 245 and each name is 255 bytes long.
      ASSERT_TRUE(std::ofstream(folder.path() / (std::string(255 - suffix.size(), 'a') + suffix))
                  << "x")
          << n;
    }
    const std::string fallback =
        unique_download_path(folder.path(), name, longest).filename().string();
    // The stem is cut just enough for the time and ".bin"; its characters are one byte each, so
    // the limit is met exactly.
    EXPECT_EQ(fallback.size(), 255u) << fallback;
    EXPECT_TRUE(fallback.starts_with("aaa") && fallback.ends_with(".bin")) << fallback;
    EXPECT_TRUE(std::ofstream(folder.path() / fallback).is_open());
  }
}

// Number 0 means that no number is written. For "abcdef" with number 3 and a limit of 10,
// ".3.part" takes 7 bytes and leaves "abc". A cut inside a character drops the whole character.
TEST(BackupNaming, TemporaryNamesFitTheLimit) {
  struct Case {
    std::string_view final_name;
    int n;
    std::size_t longest;
    std::string_view part;
  } cases[] = {
      {"db.sql.gz", 0, 255, "db.sql.gz.part"},
      {"db.sql.gz", 12, 255, "db.sql.gz.12.part"},
      {"abcde", 0, 10, "abcde.part"},  // exactly the limit: nothing cut
      {"abcdef", 0, 10, "abcde.part"},
      {"abcdef", 3, 10, "abc.3.part"},
      // Cuts that would split a character of two, three and four bytes.
      {"ab\xC3\xA9", 0, 8, "ab.part"},
      {"ab\xEB\xB0\xB1", 0, 9, "ab.part"},
      {"ab\xF0\x9F\x98\x80", 0, 10, "ab.part"},
      {"\xEB\xB0\xB1\xEC\x97\x85", 0, 8, "\xEB\xB0\xB1.part"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(part_file_name(c.final_name, c.n, c.longest), c.part)
        << c.final_name << " " << c.n << " " << c.longest;
}

TEST(BackupNaming, PercentEncoding) {
  // Each byte of a UTF-8 character is escaped on its own, and the slash is escaped too, so the
  // text can stand as one query value.
  EXPECT_EQ(percent_encode("a b:c/\xC3\xA9"), "a%20b%3Ac%2F%C3%A9");
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
}

// No-break, ideographic and line-separator spaces are trimmed at the ends like ASCII blanks, but
// kept inside the text.
TEST(Text, TrimUnicodeSpace) {
  EXPECT_EQ(text::trim("\t \xC2\xA0 abc \xE3\x80\x80\n"), "abc");
  EXPECT_EQ(text::trim("\xE2\x80\xA8"), "");
  EXPECT_EQ(text::trim("a\xC2\xA0"
                       "b"),
            "a\xC2\xA0"
            "b");
  EXPECT_TRUE(text::is_blank(" \r\n\t"));
  // The lone byte 0xFF and the unfinished sequence of two bytes at the end each become one
  // replacement character.
  EXPECT_EQ(text::to_valid_utf8("a\xFF"
                                "b\xE3\x80"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace torvek
