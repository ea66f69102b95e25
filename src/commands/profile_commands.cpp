// The profile commands: list, read and set the active profile, create or
// update one profile with its desktop token, delete one.
#include "commands/commands.hpp"
#include "core/text.hpp"
#include "pool/connection_pool.hpp"
#include "profiles/profile_json.hpp"
#include "profiles/profile_store.hpp"
#include "profiles/validation.hpp"
#include "secure/token_store.hpp"

namespace torvek::commands {

namespace {

constexpr std::string_view kTokenRequired = "새 서버에는 데스크탑 토큰이 필요합니다";
// Follows the save's error when the token stored before it could not be put
// back, then the display text of that failure.
constexpr std::string_view kTokenNotRestored = "; 이전 토큰을 되돌리지 못했습니다: ";

// The token of the form when it holds more than white space.
std::optional<std::string> given_token(UpsertProfileArgs& args) {
  if (!args.token || text::is_blank(*args.token)) return std::nullopt;
  return std::move(args.token);
}

// A pooled connection must go when the server it reaches may have changed.
// A changed fingerprint alone does not count: the pool's key check replaces
// such a connection at its next use.
bool reaches_another_server(const ServerProfile& before, const ServerProfile& after) {
  return before.host != after.host || before.port != after.port ||
         before.use_tls != after.use_tls || before.trust_mode != after.trust_mode;
}

Task<Reply> create_profile(State state, UpsertProfileArgs args) {
  std::optional<std::string> token = given_token(args);
  if (!token) co_return AppError::message(std::string(kTokenRequired));
  const ProfileForm& form = args;
  if (auto valid = validate_profile_input(form); !valid) co_return std::move(valid).error();

  auto created = co_await state->store->insert(form);
  if (!created) co_return std::move(created).error();
  auto stored = co_await store_token(created->id, std::move(*token));
  if (!stored) {
    (void)co_await state->store->remove(created->id);
    co_return std::move(stored).error();
  }
  co_return profile_to_json(*created);
}

// The token that was stored before an update replaced it: put back when
// the update cannot be saved, or deleted when there was none.
struct EarlierToken {
  std::optional<SecretText> token;  // none: there was none, or it was unreadable
};

Task<EarlierToken> read_earlier_token(const std::string& id) {
  auto earlier = co_await get_token(id);
  // An unreadable token cannot be put back; deleting the new one is then the
  // nearest state that sends no token to the wrong server.
  if (!earlier) co_return EarlierToken{};
  co_return EarlierToken{std::move(earlier).value()};
}

Task<AppResult<void>> put_back(const std::string& id, EarlierToken earlier) {
  if (earlier.token) co_return co_await restore_token(id, std::move(*earlier.token));
  co_return co_await delete_token(id);
}

// The update's error, then what went wrong putting the earlier token back.
AppError update_failed_token_kept(const AppError& updated, const AppError& put_back) {
  const std::string first = updated.is(AppError::Kind::Store) ? updated.detail() : updated.text();
  return AppError::store(first + std::string(kTokenNotRestored) + put_back.text());
}

Task<Reply> update_profile(State state, std::string id, UpsertProfileArgs args) {
  auto before = co_await state->store->find(id);  // a failure leaves no earlier profile
  const ProfileForm& form = args;
  if (auto valid = validate_profile_input(form); !valid) co_return std::move(valid).error();
  std::optional<std::string> token = given_token(args);

  // A new token is stored before anything changes: when it cannot be
  // stored, the profile keeps its old server as well as its old token, so
  // that token never reaches a new host. When the profile then cannot be
  // saved, the earlier token goes back, so the new one never reaches the
  // old host either.
  std::optional<EarlierToken> replaced;
  if (token && before) {
    EarlierToken earlier = co_await read_earlier_token(id);
    auto stored = co_await store_token(id, std::move(*token));
    if (!stored) co_return std::move(stored).error();
    replaced = std::move(earlier);
  }

  auto updated = co_await state->store->update(id, form);
  if (!updated) {
    if (!replaced) co_return std::move(updated).error();
    auto restored = co_await put_back(id, std::move(*replaced));
    if (!restored) co_return update_failed_token_kept(updated.error(), restored.error());
    co_return std::move(updated).error();
  }

  bool token_stored = replaced.has_value();
  if (token && !token_stored) {
    // The profile appeared between the read and the update.
    auto stored = co_await store_token(id, std::move(*token));
    if (!stored) co_return std::move(stored).error();
    token_stored = true;
  }

  if (!before || reaches_another_server(*before, *updated) || token_stored) {
    co_await state->pool->evict(id);
  }
  co_return profile_to_json(*updated);
}

}  // namespace

Task<Reply> list_profiles(State state) {
  const std::vector<ServerProfile> profiles = co_await state->store->list();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ServerProfile& profile : profiles) list.push_back(profile_to_json(profile));
  co_return list;
}

Task<Reply> get_active_profile(State state) {
  auto active = co_await state->store->active();
  if (!active) co_return std::move(active).error();
  co_return *active ? profile_to_json(**active) : nlohmann::ordered_json(nullptr);
}

Task<Reply> set_active_profile(State state, std::optional<std::string> id) {
  auto set = co_await state->store->set_active(std::move(id));
  if (!set) co_return std::move(set).error();
  co_return nlohmann::ordered_json(nullptr);
}

Task<Reply> upsert_profile(State state, UpsertProfileArgs args) {
  if (!args.id) co_return co_await create_profile(std::move(state), std::move(args));
  std::string id = std::move(*args.id);
  co_return co_await update_profile(std::move(state), std::move(id), std::move(args));
}

Task<Reply> delete_profile(State state, std::string id) {
  // The pool's entries go first, so an unknown id still clears them.
  co_await state->pool->forget(id);
  auto removed = co_await state->store->remove(id);
  if (!removed) co_return std::move(removed).error();
  (void)co_await delete_token(id);  // every failure is ignored
  co_return nlohmann::ordered_json(nullptr);
}

}  // namespace torvek::commands
