/*
 * Renders an AppError as text from its kind and its carried detail: a Korean form to display and a
 * form that names the variant. Both are built anew on each call and leave the error unchanged; the
 * JSON form wraps the display text.
 */
#include "core/app_error.hpp"

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/json_text.hpp"

namespace torvek {

AppError AppError::from_json_error(const json::JsonError& error) { return store(error.text()); }

// The prefix is added here and is not part of detail_, so passing the text() of a Store error to
// store() would show the prefix twice.
std::string AppError::text() const {
  switch (kind_) {
    case Kind::Message: return detail_;
    case Kind::Connect: return "연결 실패: " + detail_;
    case Kind::Auth: return "인증 실패: " + detail_;
    case Kind::Rpc: return "RPC 오류: " + detail_;
    case Kind::ProfileNotFound: return "프로필을 찾을 수 없습니다";
    case Kind::MissingToken: return "토큰이 없습니다. 서버를 다시 추가하거나 토큰을 갱신하세요";
    case Kind::Keyring: return "키체인 오류: " + detail_;
    case Kind::Store: return "저장소 오류: " + detail_;
  }
  return detail_;
}

std::string AppError::debug() const {
  // The detail is quoted as JSON, so a quotation mark inside it comes out escaped.
  auto quoted = [this](const char* name) {
    return std::string(name) + "(" + json_quoted(detail_) + ")";
  };
  switch (kind_) {
    case Kind::Message: return quoted("Message");
    case Kind::Connect: return quoted("Connect");
    case Kind::Auth: return quoted("Auth");
    case Kind::Rpc: return quoted("Rpc");
    case Kind::ProfileNotFound: return "ProfileNotFound";
    case Kind::MissingToken: return "MissingToken";
    case Kind::Keyring: return quoted("Keyring");
    case Kind::Store: return quoted("Store");
  }
  return "Message";
}

nlohmann::json AppError::serialize() const { return nlohmann::json(text()); }

}  // namespace torvek
