#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "profiles/profile_json.hpp"
#include "profiles/profiles_file.hpp"

namespace torvek {
namespace {

namespace fs = std::filesystem;

ProfilesFile profiles_file_of(std::string id, std::size_t count = 1) {
  ProfilesFile file;
  for (std::size_t i = 0; i < count; ++i) {
    ServerProfile p;
    p.id = id + "-" + std::to_string(i);
    p.label = std::string(200, 'x');  // big enough that a write takes a moment
    p.host = "example.com";
    p.port = 443;
    file.profiles.push_back(p);
  }
  file.active_id = std::move(id);
  return file;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProfilesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/torvek-profiles-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ / "profiles.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, path_;
};

TEST_F(ProfilesFileTest, TemporaryPathSitsBesideTheFile) {
  EXPECT_EQ(store_temp_path("/data/dev.torvekpanel.desktop/profiles.json"),
            fs::path("/data/dev.torvekpanel.desktop/profiles.json.tmp"));
  EXPECT_EQ(store_temp_path("profiles"), fs::path("profiles.json.tmp"));
}

TEST_F(ProfilesFileTest, WriteReplacesTheFileAndLeavesNoTemporary) {
  for (const auto& file : {profiles_file_of("a"), profiles_file_of("b", 3), ProfilesFile{}}) {
    ASSERT_TRUE(write_profiles_file(path_, file).ok());
    EXPECT_EQ(read_text(path_), profiles_file_text(file));
    EXPECT_FALSE(fs::exists(store_temp_path(path_)));
  }
}

TEST_F(ProfilesFileTest, FailuresLeaveTheDocumentsWhereTheNextStartFindsThem) {
  ASSERT_TRUE(write_profiles_file(path_, profiles_file_of("old")).ok());
  const fs::path temp = store_temp_path(path_);

  // The temporary file cannot be written: the profile file is untouched.
  fs::create_directory(temp);
  auto failed = write_profiles_file(path_, profiles_file_of("new"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "저장소 오류: Is a directory (os error 21)");
  EXPECT_EQ(read_text(path_), profiles_file_text(profiles_file_of("old")));
  fs::remove(temp);

  // The rename fails: the temporary file holds the new document, which the
  // next start reads when the profile file is missing.
  fs::remove(path_);
  fs::create_directories(path_ / "blocker");
  failed = write_profiles_file(path_, profiles_file_of("new"));
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is(AppError::Kind::Store));
  EXPECT_EQ(read_text(temp), profiles_file_text(profiles_file_of("new")));
  fs::remove_all(path_);
  auto recovered = load_profiles_file(*read_text(temp));
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(*recovered, profiles_file_of("new"));
  ASSERT_TRUE(write_profiles_file(path_, *recovered).ok());
  EXPECT_EQ(read_text(path_), profiles_file_text(profiles_file_of("new")));
  EXPECT_FALSE(fs::exists(temp));
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Under the usual umask (022) both files are the user's alone; a mode the
// user made stricter is kept, a looser one is not.
TEST_F(ProfilesFileTest, BothFilesArePrivateToTheirUser) {
  const mode_t umask_before = ::umask(022);
  ASSERT_TRUE(write_profiles_file(path_, profiles_file_of("a")).ok());
  EXPECT_EQ(mode_of(path_), 0600u);
  for (const unsigned chosen : {0400u, 0640u, 0644u, 0666u}) {
    SCOPED_TRACE(chosen);
    ::chmod(path_.c_str(), chosen);
    ASSERT_TRUE(write_profiles_file(path_, profiles_file_of("b")).ok());
    EXPECT_EQ(mode_of(path_), chosen & 0600u);
  }
  // A temporary file left open to others, with a second name: a new file
  // takes its place, and nothing reaches the other name.
  ::chmod(path_.c_str(), 0600);
  const fs::path temp = store_temp_path(path_);
  std::ofstream(temp) << "left over";
  ::chmod(temp.c_str(), 0666);
  fs::create_hard_link(temp, dir_ / "other-name");
  // The rename fails, so the temporary file stays to be looked at.
  fs::rename(path_, dir_ / "saved");
  fs::create_directories(path_ / "blocker");
  ASSERT_FALSE(write_profiles_file(path_, profiles_file_of("c")).ok());
  ::umask(umask_before);
  EXPECT_EQ(mode_of(temp), 0600u);
  EXPECT_EQ(read_text(temp), profiles_file_text(profiles_file_of("c")));
  EXPECT_EQ(read_text(dir_ / "other-name"), "left over");
}

// A symbolic link, a pipe or a socket at the temporary name is refused with
// a Store error that names it: it stays, what a link points to is neither
// written nor created, and the profile file is untouched.
TEST_F(ProfilesFileTest, WhatIsNotARegularFileAtTheTemporaryNameIsRefused) {
  ASSERT_TRUE(write_profiles_file(path_, profiles_file_of("old")).ok());
  const fs::path temp = store_temp_path(path_);
  const fs::path target = dir_ / "someone-elses-file";
  const fs::path missing = dir_ / "not-yet-there";
  std::ofstream(target) << "keep me";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file", [&] { fs::create_symlink(target, temp); }},
      {"a link to nothing yet", [&] { fs::create_symlink(missing, temp); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
      {"a socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, temp.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const struct stat planted = [&] {
      struct stat info {};
      ::lstat(temp.c_str(), &info);
      return info;
    }();
    auto refused = write_profiles_file(path_, profiles_file_of("new"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              "저장소 오류: 임시 파일 자리에 일반 파일이 아닌 항목(심볼릭 링크 등)이 있어 "
              "저장하지 않았습니다: " +
                  temp.string());
    struct stat after {};
    ASSERT_EQ(::lstat(temp.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(read_text(target), "keep me");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(read_text(path_), profiles_file_text(profiles_file_of("old")));
    fs::remove(temp);
  }
}

}  // namespace
}  // namespace torvek
