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

ProfileForm form_of(const UpsertProfileArgs& args) {
  return ProfileForm{args.label,      args.host,        args.port, args.use_tls,
                     args.trust_mode, args.cert_sha256, args.tags};
}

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
  const ProfileForm form = form_of(args);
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

Task<Reply> update_profile(State state, std::string id, UpsertProfileArgs args) {
  auto before = co_await state->store->find(id);  // a failure leaves no earlier profile
  const ProfileForm form = form_of(args);
  if (auto valid = validate_profile_input(form); !valid) co_return std::move(valid).error();
  std::optional<std::string> token = given_token(args);

  // A new token is stored before anything changes: when it cannot be
  // stored, the profile keeps its old server as well as its old token, so
  // that token never reaches a new host.
  bool token_stored = false;
  if (token && before) {
    auto stored = co_await store_token(id, std::move(*token));
    if (!stored) co_return std::move(stored).error();
    token_stored = true;
  }

  auto updated = co_await state->store->update(id, form);
  if (!updated) co_return std::move(updated).error();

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
