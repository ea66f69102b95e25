#include "secure/token_store.hpp"

#include <exception>

#include "core/text.hpp"
#include "secure/token_blocking.hpp"

namespace torvek {

namespace {

constexpr std::string_view kBlankToken = "토큰이 비어 있습니다";

// Runs `body` on the blocking pool; an exception escaping it (only memory
// exhaustion can) becomes `Store` instead of crossing the pool.
template <class T, class Body>
Task<AppResult<T>> run_storage(Body body) {
  auto guarded = [body = std::move(body)]() mutable -> AppResult<T> {
    try {
      return body();
    } catch (const std::exception& e) {
      return AppError::store(std::string("credential task failed: ") + e.what());
    }
  };
  co_return co_await run_blocking(std::move(guarded));
}

}  // namespace

Task<AppResult<SecretText>> get_token(std::string id) {
  return run_storage<SecretText>([id = std::move(id)] { return read_token_blocking(id); });
}

Task<AppResult<void>> store_token(std::string id, std::string token) {
  SecretText trimmed(text::trim(token));
  secure_zero(token.data(), token.size());
  if (trimmed.empty()) co_return AppError::message(std::string(kBlankToken));
  // Lambdas are built outside co_await expressions throughout: g++ 12
  // destroys a lambda temporary of a co_await expression twice.
  auto body = [id = std::move(id), trimmed = std::move(trimmed)] {
    return write_token_blocking(id, trimmed.view());
  };
  co_return co_await run_storage<void>(std::move(body));
}

Task<AppResult<void>> restore_token(std::string id, SecretText token) {
  auto body = [id = std::move(id), token = std::move(token)] {
    return write_token_blocking(id, token.view());
  };
  co_return co_await run_storage<void>(std::move(body));
}

Task<AppResult<void>> delete_token(std::string id) {
  return run_storage<void>([id = std::move(id)] { return delete_token_blocking(id); });
}

}  // namespace torvek
