// The profile commands through the dispatcher, with the real keyring (and
// secret-tool to look at it), real files and fixture servers for the
// pooled connections that an update or a delete must drop.
#include <gtest/gtest.h>

#include "support/command_output.hpp"
#include "support/fleet.hpp"
#include "support/pool_probe.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;

std::string secret_of(const std::string& id) {
  return command_output("secret-tool lookup service torvek-desktop username " + id);
}

// 1281 UTF-16 code units: one more than the credential store takes.
std::string too_long_token() { return std::string(1281, 't'); }

class ProfileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(has_keyring()) << "needs the keyring: run under scripts/session";
  }

  Json form(const FixtureServer& server, std::optional<std::string> token = std::string(kToken),
            std::string label = "웹 서버") {
    Json args = {{"label", std::move(label)},    {"host", server.address()},
                 {"port", server.port()},        {"useTls", false},
                 {"trustMode", "AcceptInvalid"}, {"tags", {"prod"}}};
    if (token) args["token"] = *token;
    return args;
  }
  Answer upsert(const Json& args) { return fleet.command("upsert_profile", {{"args", args}}); }
  // Creates the profile and remembers to delete its token afterwards.
  std::string create(const Json& args) {
    const Answer answer = upsert(args);
    EXPECT_TRUE(answer.resolved) << answer.value;
    const std::string id = answer.value.value("id", "");
    fleet.forget_token_later(id);
    return id;
  }
  Json list() { return fleet.command("list_profiles", Json::object()).value; }
  Json active() { return fleet.command("get_active_profile", Json::object()).value; }

  Fleet fleet;
};

TEST_F(ProfileCommandsTest, EmptyStore) {
  EXPECT_EQ(list(), Json::array());
  const Answer none = fleet.command("get_active_profile", Json::object());
  EXPECT_TRUE(none.resolved);
  EXPECT_TRUE(none.value.is_null());
}

TEST_F(ProfileCommandsTest, CreateStoresTheProfileAndItsTokenAndTheFirstBecomesActive) {
  FixtureServer server;
  Json args = form(server, "  " + std::string(kToken) + "\t");
  args["label"] = "  웹 서버 ";
  args["certSha256"] = "AA:bb";
  const Answer created = upsert(args);
  ASSERT_TRUE(created.resolved) << created.value;
  const std::string id = created.value["id"];
  fleet.forget_token_later(id);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(created.value["label"], "웹 서버");
  EXPECT_EQ(created.value["certSha256"], "aabb");
  EXPECT_EQ(created.value["tags"], Json({"prod"}));
  EXPECT_EQ(secret_of(id), kToken);  // trimmed
  EXPECT_EQ(list(), Json::array({created.value}));
  EXPECT_EQ(active(), created.value);
  EXPECT_EQ(Json::parse(read_text(fleet.profile_file()))["active_id"], id);

  const std::string second = create(form(server, "другой", "둘째"));
  EXPECT_EQ(secret_of(second), "другой");
  EXPECT_EQ(active()["id"], id);  // the first stays active
  EXPECT_EQ(list().size(), 2u);
  EXPECT_TRUE(fleet.events.all().empty());  // no connection for a new profile
  EXPECT_EQ(server.tcp_accepts(), 0u);
}

TEST_F(ProfileCommandsTest, CreateNeedsATokenBeforeAnyOtherCheck) {
  FixtureServer server;
  Json invalid = form(server, std::nullopt);
  invalid["label"] = "";
  for (const Json& token : {Json(nullptr), Json(""), Json(" \t\u3000")}) {
    Json args = invalid;
    if (!token.is_null()) args["token"] = token;
    EXPECT_EQ(upsert(args).value, "새 서버에는 데스크탑 토큰이 필요합니다") << token;
  }
  Json args = invalid;
  args["token"] = "t";
  EXPECT_EQ(upsert(args).value, "라벨과 호스트는 필수입니다");
  EXPECT_EQ(list(), Json::array());
  EXPECT_FALSE(std::filesystem::exists(fleet.profile_file()));
}

TEST_F(ProfileCommandsTest, ATokenTheKeyringRefusesTakesTheNewProfileOutAgain) {
  FixtureServer server;
  const Answer refused = upsert(form(server, too_long_token()));
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.value,
            "키체인 오류: Attribute 'password encoded as UTF-16' is longer than platform limit of "
            "2560 chars");
  EXPECT_EQ(list(), Json::array());
  EXPECT_TRUE(active().is_null());
  EXPECT_EQ(Json::parse(read_text(fleet.profile_file()))["profiles"], Json::array());
}

TEST_F(ProfileCommandsTest, UpdatesEvictOnlyWhenTheServerOrTheTokenChanges) {
  FixtureServer server, other;
  const std::string id = create(form(server));
  ASSERT_EQ(fleet.command("poll_profile", {{"id", id}}).value["state"], "Connected");
  // The pool's entry as it is: a lookup would drop it once the pin changed.
  auto connection = [&] { return block_on(ConnectionPoolProbe::pooled(*fleet.pool, id)); };
  const auto pooled = connection();
  ASSERT_NE(pooled, nullptr);
  fleet.events.clear();

  // Label, tags, pin, a token of spaces: the connection stays.
  Json same = form(server, "   ", "새 이름");
  same["id"] = id;
  same["tags"] = {"a", "b"};
  same["certSha256"] = std::string(64, 'c');
  const Answer renamed = upsert(same);
  ASSERT_TRUE(renamed.resolved) << renamed.value;
  EXPECT_EQ(renamed.value["label"], "새 이름");
  EXPECT_EQ(renamed.value["lastStatus"], "connected");  // with the last-seen overlay
  EXPECT_EQ(connection(), pooled);
  EXPECT_TRUE(fleet.events.all().empty());
  EXPECT_EQ(secret_of(id), kToken);

  // A new non-blank token alone: stored, and the connection goes.
  Json token_only = same;
  token_only["token"] = "새-토큰";
  ASSERT_TRUE(upsert(token_only).resolved);
  EXPECT_EQ(secret_of(id), "새-토큰");
  EXPECT_EQ(connection(), nullptr);
  EXPECT_EQ(fleet.events.states_of(id), std::vector<std::string>{"Disconnected"});

  // Another port: the connection goes too.
  ASSERT_EQ(fleet.command("poll_profile", {{"id", id}}).value["state"], "Connected");
  fleet.events.clear();
  Json moved = form(other, std::nullopt);
  moved["id"] = id;
  ASSERT_TRUE(upsert(moved).resolved);
  EXPECT_EQ(connection(), nullptr);
  EXPECT_EQ(fleet.events.states_of(id), std::vector<std::string>{"Disconnected"});
  EXPECT_EQ(secret_of(id), "새-토큰");
  EXPECT_TRUE(server.wait_for_end(1));
  EXPECT_TRUE(server.connections().at(1).close_frame);
}

// A new token that cannot be stored leaves everything as it was: the old
// server stays the profile's, so the old token never reaches the new host.
TEST_F(ProfileCommandsTest, AnUpdateWhoseTokenCannotBeStoredChangesNothing) {
  FixtureServer server, new_host;
  const std::string id = create(form(server));
  ASSERT_EQ(fleet.command("poll_profile", {{"id", id}}).value["state"], "Connected");
  const Json before = list();
  const std::string file_before = read_text(fleet.profile_file());
  fleet.events.clear();

  Json moved = form(new_host, too_long_token(), "옮긴 서버");
  moved["id"] = id;
  const Answer refused = upsert(moved);
  EXPECT_FALSE(refused.resolved);
  EXPECT_TRUE(refused.value.get<std::string>().starts_with("키체인 오류: ")) << refused.value;
  EXPECT_EQ(refused.value.get<std::string>().find("ttttt"), std::string::npos);
  EXPECT_EQ(list(), before);
  EXPECT_EQ(read_text(fleet.profile_file()), file_before);
  EXPECT_EQ(secret_of(id), kToken);
  EXPECT_NE(block_on(fleet.pool->lookup(id)), nullptr);
  EXPECT_TRUE(fleet.events.all().empty());

  // Polling goes on reaching the old server only.
  ASSERT_EQ(fleet.command("poll_profile", {{"id", id}}).value["state"], "Connected");
  EXPECT_EQ(new_host.tcp_accepts(), 0u);
}

// An update whose profile cannot be saved is undone: the earlier token is
// put back (deleted when there was none), the file and the list stay as
// they were, and the old server is the only one polled. Only a token that
// cannot be put back is reported besides the save's error.
TEST_F(ProfileCommandsTest, AnUpdateThatCannotBeSavedPutsTheEarlierTokenBack) {
  const std::string save_failed = "저장소 오류: Is a directory (os error 21)";
  const std::string too_long = too_long_token();
  struct Case {
    const char* what;
    std::optional<std::string> earlier;  // none: no token stored
    std::string reply;
    std::string token_after;
  } cases[] = {
      {"an earlier token", std::string(kToken), save_failed, kToken},
      {"no earlier token", std::nullopt, save_failed, ""},
      {"an earlier token too long to write back", too_long,
       save_failed +
           "; 이전 토큰을 되돌리지 못했습니다: 키체인 오류: Attribute 'password encoded as "
           "UTF-16' is longer than platform limit of 2560 chars",
       "token-for-NEW"},
  };
  const std::filesystem::path blocker = fleet.profile_file().string() + ".tmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureServer server, new_host;
    const std::string id = create(form(server));
    if (!c.earlier) {
      ASSERT_TRUE(block_on(delete_token(id)).ok());
    } else if (*c.earlier != kToken) {  // written by another program
      command_output("printf '%s' " + *c.earlier +
                     " | secret-tool store --label=other service torvek-desktop username " + id);
    }
    ASSERT_EQ(secret_of(id), c.earlier.value_or(""));
    if (c.earlier == kToken) {
      ASSERT_EQ(fleet.command("poll_profile", {{"id", id}}).value["state"], "Connected");
    }
    const Json before = list();
    const std::string file_before = read_text(fleet.profile_file());

    Json moved = form(new_host, "token-for-NEW", "옮긴 서버");
    moved["id"] = id;
    std::filesystem::create_directory(blocker);
    const Answer failed = upsert(moved);
    std::filesystem::remove(blocker);
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.value, c.reply);
    EXPECT_EQ(secret_of(id), c.token_after);
    EXPECT_EQ(list(), before);
    EXPECT_EQ(read_text(fleet.profile_file()), file_before);

    // The next save of any kind writes the old server, not the new one.
    ASSERT_TRUE(fleet.command("set_active_profile", {{"id", id}}).resolved);
    const Json saved = Json::parse(read_text(fleet.profile_file()))["profiles"];
    EXPECT_EQ(saved.back()["host"], server.address());
    EXPECT_EQ(saved.back()["port"], server.port());
    if (c.earlier == kToken) {
      ASSERT_EQ(fleet.command("poll_profile", {{"id", id}}).value["state"], "Connected");
      EXPECT_EQ(new_host.tcp_accepts(), 0u);
    }
  }
}

TEST_F(ProfileCommandsTest, UpdateOfAnUnknownIdAndValidation) {
  FixtureServer server;
  Json args = form(server, std::nullopt);
  args["id"] = "";
  EXPECT_EQ(upsert(args).value, "프로필을 찾을 수 없습니다");
  args["port"] = 0;
  EXPECT_EQ(upsert(args).value, "포트는 1~65535 범위여야 합니다");
  // The array form: six values with an empty id are an update too.
  EXPECT_EQ(fleet
                .command("upsert_profile",
                         {{"args", {"", "l", "127.0.0.1", 8443, false, "AcceptInvalid"}}})
                .value,
            "프로필을 찾을 수 없습니다");
  EXPECT_EQ(list(), Json::array());
}

TEST_F(ProfileCommandsTest, SetActiveProfile) {
  FixtureServer server;
  const std::string first = create(form(server));
  const std::string second = create(form(server));
  ASSERT_TRUE(fleet.command("set_active_profile", {{"id", second}}).resolved);
  EXPECT_EQ(active()["id"], second);
  EXPECT_EQ(fleet.command("set_active_profile", {{"id", "nope"}}).value,
            "프로필을 찾을 수 없습니다");
  EXPECT_EQ(active()["id"], second);

  std::filesystem::remove(fleet.profile_file());
  ASSERT_TRUE(
      fleet.command("set_active_profile", {{"id", second}}).resolved);  // unchanged, written
  EXPECT_TRUE(std::filesystem::exists(fleet.profile_file()));
  ASSERT_TRUE(fleet.command("set_active_profile", {{"id", nullptr}}).resolved);
  EXPECT_TRUE(active().is_null());
  EXPECT_TRUE(Json::parse(read_text(fleet.profile_file()))["active_id"].is_null());
  (void)first;
}

TEST_F(ProfileCommandsTest, DeleteDropsThePoolsEntriesSilentlyThenTheProfileThenTheToken) {
  FixtureServer server;
  const std::string first = create(form(server, std::string(kToken), "하나"));
  const std::string second = create(form(server, std::string(kToken), "둘"));
  ASSERT_EQ(fleet.command("poll_profile", {{"id", first}}).value["state"], "Connected");
  fleet.events.clear();

  const Answer deleted = fleet.command("delete_profile", {{"id", first}});
  ASSERT_TRUE(deleted.resolved) << deleted.value;
  EXPECT_TRUE(deleted.value.is_null());
  EXPECT_TRUE(fleet.events.all().empty());
  EXPECT_FALSE(fleet.pool->status(first).has_value());
  EXPECT_EQ(block_on(ConnectionPoolProbe::pooled(*fleet.pool, first)), nullptr);
  EXPECT_FALSE(block_on(ConnectionPoolProbe::has_connect_lock(*fleet.pool, first)));
  EXPECT_TRUE(server.wait_for_end(0));
  EXPECT_TRUE(server.connections().at(0).close_frame);
  EXPECT_EQ(active()["id"], second);  // the first remaining one
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(secret_of(first), "");
  EXPECT_EQ(secret_of(second), kToken);

  // An unknown id: what the pool held under it is cleared all the same.
  error_status(*fleet.pool, "ghost", "연결 실패: x");
  fleet.events.clear();
  EXPECT_EQ(fleet.command("delete_profile", {{"id", "ghost"}}).value, "프로필을 찾을 수 없습니다");
  EXPECT_FALSE(fleet.pool->status("ghost").has_value());
  EXPECT_TRUE(fleet.events.all().empty());
  EXPECT_EQ(list().size(), 1u);
}

}  // namespace
}  // namespace torvek
