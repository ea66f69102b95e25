#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "profiles/profile_json.hpp"
#include "profiles/profiles_file.hpp"

namespace torvek {
namespace {

namespace fs = std::filesystem;

ProfilesFile document(std::string id, std::size_t count = 1) {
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
  for (const auto& file : {document("a"), document("b", 3), ProfilesFile{}}) {
    ASSERT_TRUE(write_profiles_file(path_, file).ok());
    EXPECT_EQ(read_text(path_), profiles_file_text(file));
    EXPECT_FALSE(fs::exists(store_temp_path(path_)));
  }
}

TEST_F(ProfilesFileTest, FailuresLeaveTheDocumentsWhereTheNextStartFindsThem) {
  ASSERT_TRUE(write_profiles_file(path_, document("old")).ok());
  const fs::path temp = store_temp_path(path_);

  // The temporary file cannot be written: the profile file is untouched.
  fs::create_directory(temp);
  auto failed = write_profiles_file(path_, document("new"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "저장소 오류: Is a directory (os error 21)");
  EXPECT_EQ(read_text(path_), profiles_file_text(document("old")));
  fs::remove(temp);

  // The rename fails: the temporary file holds the new document, which the
  // next start reads when the profile file is missing.
  fs::remove(path_);
  fs::create_directories(path_ / "blocker");
  failed = write_profiles_file(path_, document("new"));
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is(AppError::Kind::Store));
  EXPECT_EQ(read_text(temp), profiles_file_text(document("new")));
  fs::remove_all(path_);
  auto recovered = load_profiles_file(*read_text(temp));
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(*recovered, document("new"));
  ASSERT_TRUE(write_profiles_file(path_, *recovered).ok());
  EXPECT_EQ(read_text(path_), profiles_file_text(document("new")));
  EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
}  // namespace torvek
