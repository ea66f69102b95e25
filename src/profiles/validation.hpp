// Checks of the server form before a profile is created or changed, and the
// normal form of pinned certificate fingerprints.
#pragma once

#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "profiles/profile_form.hpp"

namespace torvek {

// Runs the form's checks in order; the first that fails gives a `Message`:
//   1. label or host blank          "라벨과 호스트는 필수입니다"
//   2. port 0                       "포트는 1~65535 범위여야 합니다"
//   3. host and port make no URL    "호스트가 URL로 파싱되지 않습니다"
//   4. a path, query, fragment or user name in the host
//                                   "호스트에 경로/쿼리/사용자 정보가 포함되어 있습니다"
//   5. Pinned (whatever the TLS switch) without a 64-digit hex fingerprint
//                                   "고정 모드에는 인증서 sha256 지문(hex 64자)이 필요합니다. ..."
// Tags and the TLS switch are not examined; nothing is changed.
AppResult<void> validate_profile_input(const ProfileForm& form);

// The ASCII hexadecimal digits of `text`, in order, letters in lower case;
// everything else (colons, spaces, other letters, non-ASCII) is dropped.
std::string normalize_fingerprint(std::string_view text);

// True when any byte of `text` is not an ASCII hexadecimal digit.
bool has_non_hex(std::string_view text) noexcept;

}  // namespace torvek
