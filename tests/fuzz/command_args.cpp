// The commands' argument decoders, as the dispatcher applies them to the
// value of each key of a call's arguments: nothing crashes, every failure
// carries a message and a position, and every record that decodes is
// written back in its object form and in its array form and decodes to the
// same record from both.
#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "core/json_text.hpp"
#include "fuzz_check.hpp"

using namespace torvek;

namespace {

using Object = nlohmann::ordered_json;

Object optional_text(const std::optional<std::string>& text) {
  return text ? Object(*text) : Object(nullptr);
}

// A record's fields as an object (in declared order) and as an array.
struct Forms {
  Object object = Object::object();
  Object array = Object::array();
  void add(const char* key, Object value) {
    object[key] = value;
    array.push_back(std::move(value));
  }
};

Forms forms_of(const UpsertProfileArgs& a) {
  Forms f;
  f.add("id", optional_text(a.id));
  f.add("label", a.label);
  f.add("host", a.host);
  f.add("port", a.port);
  f.add("useTls", a.use_tls);
  f.add("trustMode", std::string(trust_mode_name(a.trust_mode)));
  f.add("certSha256", optional_text(a.cert_sha256));
  f.add("tags", a.tags);
  f.add("token", optional_text(a.token));
  return f;
}

Forms forms_of(const CallArgs& a) {
  Forms f;
  f.add("profileId", a.profile_id);
  f.add("domain", a.domain);
  f.add("op", a.op);
  f.add("args", Object::parse(compact_json(a.args)));
  f.add("timeoutSecs", a.timeout_secs ? Object(*a.timeout_secs) : Object(nullptr));
  return f;
}

Forms forms_of(const BulkWhitelistArgs& a) {
  Forms f;
  f.add("profileIds", a.profile_ids);
  f.add("ip", optional_text(a.ip));
  f.add("note", optional_text(a.note));
  return f;
}

Forms forms_of(const BackupDownloadArgs& a) {
  Forms f;
  f.add("profileId", a.profile_id);
  f.add("backupId", a.backup_id);
  return f;
}

bool same(const UpsertProfileArgs& a, const UpsertProfileArgs& b) {
  return a.id == b.id && a.label == b.label && a.host == b.host && a.port == b.port &&
         a.use_tls == b.use_tls && a.trust_mode == b.trust_mode && a.cert_sha256 == b.cert_sha256 &&
         a.tags == b.tags && a.token == b.token;
}
bool same(const CallArgs& a, const CallArgs& b) {
  return a.profile_id == b.profile_id && a.domain == b.domain && a.op == b.op && a.args == b.args &&
         a.timeout_secs == b.timeout_secs;
}
bool same(const BulkWhitelistArgs& a, const BulkWhitelistArgs& b) {
  return a.profile_ids == b.profile_ids && a.ip == b.ip && a.note == b.note;
}
bool same(const BackupDownloadArgs& a, const BackupDownloadArgs& b) {
  return a.profile_id == b.profile_id && a.backup_id == b.backup_id;
}

template <class T>
void check_failure(const json::Decoded<T>& decoded) {
  if (decoded) return;
  fuzz::require(!decoded.error().message.empty(), "decoder failure without a message");
  fuzz::require(decoded.error().position.line >= 1, "decoder failure without a position");
}

// Decodes `value`; a record that decodes must decode equally from both of
// its written forms (only for valid UTF-8, which is all the page can send).
template <class Decode>
void check_record(const json::Value& value, Decode decode, bool round_trip) {
  auto decoded = decode(value);
  check_failure(decoded);
  if (!decoded || !round_trip) return;
  const Forms forms = forms_of(*decoded);
  for (const Object* form : {&forms.object, &forms.array}) {
    auto reread = json::parse(compact_json(*form));
    fuzz::require(reread.ok(), "a written record does not parse");
    auto again = decode(*reread);
    fuzz::require(again.ok(), "a written record does not decode");
    fuzz::require(same(*again, *decoded), "a written record decodes differently");
  }
}

void check_value(const json::Value& value, bool round_trip) {
  check_record(value, decode_upsert_profile_args, round_trip);
  check_record(value, decode_call_args, round_trip);
  check_record(value, decode_bulk_whitelist_args, round_trip);
  check_record(value, decode_backup_download_args, round_trip);
  check_failure(json::decode_string(value));
  check_failure(json::decode_u16(value));
  check_failure(decode_trust_mode(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto parsed = json::parse(text);
  if (!parsed) return 0;
  const bool round_trip = fuzz::is_valid_utf8(text);
  // The dispatcher reads each key's last value; the whole value is tried too.
  check_value(*parsed, round_trip);
  for (const auto& member : parsed->members()) {
    if (parsed->find(member.key) == &member.value) check_value(member.value, round_trip);
  }
  return 0;
}
