// AppError: the one error type of every command and of the store, pool,
// connection and credential code. A command's failure reaches the page only
// as the display text (`text()`), serialised as a JSON string.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace torvek {

namespace json {
struct JsonError;
}

class AppError {
 public:
  // Variants, in this order.
  enum class Kind {
    Message,
    Connect,
    Auth,
    Rpc,
    ProfileNotFound,
    MissingToken,
    Keyring,
    Store,
  };

  AppError() = default;  // a Message with no text; only for containers

  static AppError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static AppError connect(std::string text) { return {Kind::Connect, std::move(text)}; }
  static AppError auth(std::string text) { return {Kind::Auth, std::move(text)}; }
  static AppError rpc(std::string text) { return {Kind::Rpc, std::move(text)}; }
  static AppError profile_not_found() { return {Kind::ProfileNotFound, {}}; }
  static AppError missing_token() { return {Kind::MissingToken, {}}; }
  static AppError keyring(std::string text) { return {Kind::Keyring, std::move(text)}; }
  static AppError store(std::string text) { return {Kind::Store, std::move(text)}; }

  // `Store` holding the reader's message, followed by " at line {} column {}"
  // when the error carries a position (line 0 means none).
  static AppError from_json_error(const json::JsonError& error);

  Kind kind() const noexcept { return kind_; }
  bool is(Kind kind) const noexcept { return kind_ == kind; }
  // The carried text (empty for the variants that carry none).
  const std::string& detail() const noexcept { return detail_; }

  // The Korean display text, e.g. "연결 실패: {}".
  std::string text() const;
  // The variant name, with a carried text quoted in parentheses: Connect("…").
  std::string debug() const;
  // The form in which a failed command reaches the page: a JSON string of text().
  nlohmann::json serialize() const;

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_ = Kind::Message;
  std::string detail_;
};

// Result with AppError, the common case.
template <class T>
using AppResult = Result<T, AppError>;

}  // namespace torvek
