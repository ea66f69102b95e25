// The Windows half of the platform code, run under wine: the credential
// backend with its stored form and error mapping, the profile file's
// replacement sequence and the move to a free name. A small harness of its
// own: gtest is not built for this target.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// windows.h first: the other Windows headers need its types.
#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "profiles/profile_json.hpp"
#include "profiles/profiles_file.hpp"
#include "secure/token_blocking.hpp"
#include "secure/token_entry.hpp"

namespace fs = std::filesystem;
using namespace torvek;

namespace {

// Counts failed checks over the whole run. A failed check does not end its test; main compares the
// count before and after each test to name the ones that failed.
int failures = 0;

std::string shown(const std::string& s) { return "\"" + s + "\""; }
std::string shown(const char* s) { return shown(std::string(s)); }
// The branches are chosen at compile time, so std::to_string is instantiated only for types that
// no earlier branch takes. A bool therefore prints as 1 or 0.
template <class T>
std::string shown(const T& value) {
  if constexpr (std::is_same_v<T, AppError>)
    return value.debug();
  else if constexpr (std::is_same_v<T, std::wstring>)
    return "(wide text)";
  else if constexpr (std::is_same_v<T, std::vector<unsigned char>>) {
    std::string out;
    // Bytes print as decimal numbers: 'a', 0 becomes "97 0 ".
    for (auto b : value) out += std::to_string(b) + " ";
    return out;
  } else
    return std::to_string(value);
}

// Values are turned into text only after a mismatch, but shown() must still compile for both
// types, so a new type in a check may need a branch there.
template <class A, class B>
void expect_eq(const A& actual, const B& expected, const char* text, int line) {
  if (actual == expected) return;
  ++failures;
  std::printf("FAILED line %d: %s\n  actual:   %s\n  expected: %s\n", line, text,
              shown(actual).c_str(), shown(expected).c_str());
}
// The macros pass on the source text and place of the check. An expected value with commas in
// braces needs its own parentheses, or the preprocessor splits it into several arguments.
#define EXPECT_EQ(actual, expected) expect_eq((actual), (expected), #actual, __LINE__)
#define EXPECT_TRUE(condition) expect_eq(static_cast<bool>(condition), true, #condition, __LINE__)

// Turning a result into text lets one comparison cover success and failure, and a mismatch prints
// the error's message.
std::string text_of(const AppResult<void>& result) { return result ? "ok" : result.error().text(); }
std::string text_of(const AppResult<SecretText>& result) {
  // The prefix keeps an error apart from a token that happens to have the same text.
  return result ? std::string(result->view()) : "error: " + result.error().text();
}

// Builds the credential name that the backend is expected to use, so that tests can reach the same
// entry through the Windows API. Widening char by char is right for ASCII ids only.
std::wstring target_of(const std::string& id) {
  const std::string target = id + ".torvek-desktop";
  return std::wstring(target.begin(), target.end());
}

// Writes a credential the way another program might, with any blob.
bool write_raw(const std::string& id, std::vector<unsigned char> blob) {
  std::wstring target = target_of(id);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  // An empty blob is passed as a null pointer with size 0.
  credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  return CredWriteW(&credential, 0) != 0;
}

// Writes through the backend and reads through CredReadW, so the stored fields are checked
// themselves. A round trip alone would still pass if the writer and reader changed the format
// together.
void stored_form() {
  const std::string id = "0b7c5a4e-2f61-4e0c-9d55-6a9f1f3e2b10";
  EXPECT_EQ(text_of(write_token_blocking(id, "abc")), "ok");
  PCREDENTIALW credential = nullptr;
  const std::wstring target = target_of(id);
  EXPECT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential));
  // The failed read is already counted; going on would dereference null.
  if (!credential) return;
  EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(std::wstring(credential->TargetName), target);
  EXPECT_EQ(std::wstring(credential->UserName), std::wstring(id.begin(), id.end()));
  EXPECT_TRUE(!credential->TargetAlias || !*credential->TargetAlias);
  const std::string comment(kTokenComment);
  EXPECT_EQ(std::wstring(credential->Comment), std::wstring(comment.begin(), comment.end()));
  // The token is stored as UTF-16 little-endian without a terminator: "abc" takes six bytes.
  EXPECT_EQ(std::vector<unsigned char>(credential->CredentialBlob,
                                       credential->CredentialBlob + credential->CredentialBlobSize),
            (std::vector<unsigned char>{'a', 0, 'b', 0, 'c', 0}));
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(credential->AttributeCount, static_cast<DWORD>(0));
  // CredFree releases the credential along with the strings and blob it points to, so it comes
  // after the last look at them.
  CredFree(credential);
  EXPECT_EQ(text_of(read_token_blocking(id)), "abc");

  // Non-ASCII text and a character outside the basic plane, replaced in place.
  EXPECT_EQ(text_of(write_token_blocking(id, "토큰\U0001F600")), "ok");
  // U+1F600 needs a surrogate pair in UTF-16, so this also covers joining two units into one
  // character.
  EXPECT_EQ(text_of(read_token_blocking(id)), "토큰\U0001F600");
  EXPECT_EQ(text_of(delete_token_blocking(id)), "ok");
}

void missing_and_deleted() {
  const std::string id = "never-written";
  auto missing = read_token_blocking(id);
  EXPECT_TRUE(!missing.ok() && missing.error() == AppError::missing_token());
  // Deleting is idempotent: an entry that does not exist counts as deleted.
  EXPECT_EQ(text_of(delete_token_blocking(id)), "ok");
  EXPECT_EQ(text_of(delete_token_blocking(id)), "ok");
}

void foreign_blobs() {
  const std::string id = "written-elsewhere";
  // Three bytes cannot be whole UTF-16 units, which take two each.
  EXPECT_TRUE(write_raw(id, {'a', 0, 'b'}));
  EXPECT_EQ(text_of(read_token_blocking(id)), "error: 키체인 오류: Data is not UTF-8 encoded");
  // Little-endian 00 D8 is the unit 0xD800, a high surrogate with no low one after it.
  EXPECT_TRUE(write_raw(id, {0x00, 0xD8}));  // a lone surrogate
  EXPECT_EQ(text_of(read_token_blocking(id)), "error: 키체인 오류: Data is not UTF-8 encoded");
  // An entry with an empty blob reads as an empty token, not as a missing one.
  EXPECT_TRUE(write_raw(id, {}));
  EXPECT_EQ(text_of(read_token_blocking(id)), "");
  EXPECT_EQ(text_of(delete_token_blocking(id)), "ok");
}

void limits() {
  // The limit applies to the encoded size: 1281 characters take 2562 bytes, just over 2560, while
  // the 1280 written below take exactly 2560.
  EXPECT_EQ(text_of(write_token_blocking("p", std::string(1281, 'x'))),
            "키체인 오류: Attribute 'password encoded as UTF-16' is longer than platform limit of "
            "2560 chars");
  // The refused write must leave no entry behind, so the read reports a missing token.
  EXPECT_EQ(text_of(read_token_blocking("p")),
            "error: 토큰이 없습니다. 서버를 다시 추가하거나 토큰을 갱신하세요");
  EXPECT_EQ(text_of(write_token_blocking("p", std::string(1280, 'x'))), "ok");
  EXPECT_EQ(text_of(read_token_blocking("p")), std::string(1280, 'x'));
  EXPECT_EQ(text_of(delete_token_blocking("p")), "ok");
  // The id's length is checked on reading too: 514 is one over the limit.
  EXPECT_EQ(text_of(read_token_blocking(std::string(514, 'u'))),
            "error: 키체인 오류: Attribute 'user' is longer than platform limit of 513 chars");
}

std::string read_text(const fs::path& path) {
  // Binary mode keeps line endings as stored, so the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void file_replacement() {
  const fs::path dir = fs::temp_directory_path() / "torvek-windows-test";
  // Clears what an interrupted earlier run may have left under this fixed name.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "profiles.json";
  ProfilesFile first, second;
  // Makes the two documents differ, so the check below can tell that the second replaced the
  // first.
  second.active_id = "b";
  EXPECT_EQ(text_of(write_profiles_file(path, first)), "ok");   // no file yet
  EXPECT_EQ(text_of(write_profiles_file(path, second)), "ok");  // replaces it
  EXPECT_EQ(read_text(path), profiles_file_text(second));
  EXPECT_TRUE(!fs::exists(store_temp_path(path)));

  // The old file cannot be deleted: both files stay, the new document in
  // the temporary file.
  fs::remove(path);
  // A folder with something in it takes the profile file's name: a plain delete of it fails, which
  // forces the error path after the temporary file has been written.
  fs::create_directories(path / "blocker");
  auto failed = write_profiles_file(path, first);
  EXPECT_TRUE(!failed.ok() && failed.error().is(AppError::Kind::Store));
  EXPECT_EQ(read_text(store_temp_path(path)), profiles_file_text(first));
  fs::remove_all(dir);
}

// A move to a free name never replaces a file that has the name.
void move_to_free_name() {
  const fs::path dir = fs::temp_directory_path() / "torvek-windows-move-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path from = dir / "profiles.json.tmp", to = dir / "profiles.json.tmp.broken";
  // The unnamed stream closes at the end of this statement, so the file is complete and no longer
  // open when it is moved.
  std::ofstream(from, std::ios::binary) << "first";
  auto moved = platform::move_to_free_name(from, to);
  EXPECT_TRUE(moved.ok() && *moved == platform::MoveOutcome::Moved);
  EXPECT_EQ(read_text(to), "first");
  EXPECT_TRUE(!fs::exists(from));

  std::ofstream(from, std::ios::binary) << "second";
  moved = platform::move_to_free_name(from, to);
  // A taken name is a normal outcome, not an error, and both files keep their contents.
  EXPECT_TRUE(moved.ok() && *moved == platform::MoveOutcome::NameTaken);
  EXPECT_EQ(read_text(to), "first");
  EXPECT_EQ(read_text(from), "second");
  fs::remove_all(dir);
}

}  // namespace

int main() {
  const std::pair<const char*, std::function<void()>> tests[] = {
      {"stored form", stored_form},           {"missing and deleted", missing_and_deleted},
      {"foreign blobs", foreign_blobs},       {"limits", limits},
      {"file replacement", file_replacement}, {"move to a free name", move_to_free_name},
  };
  for (const auto& [name, test] : tests) {
    const int before = failures;
    test();
    std::printf("%s: %s\n", name, failures == before ? "ok" : "FAILED");
  }
  // With no failures the chosen format has no conversion, and printf ignores the extra argument.
  std::printf(failures ? "%d check(s) failed\n" : "all passed\n", failures);
  // The exit code tells the caller whether any check failed.
  return failures ? 1 : 0;
}
