/*
 * Turns a page's call into a coroutine in stages. The name is looked up in a fixed table on the
 * caller's thread; then run_command, as a spawned task, parses the JSON, lets the table entry's
 * start function decode the arguments and create the handler's task, awaits that task and answers
 * through the responder. Arguments carries the decoding error between these steps: a start
 * function returns nothing exactly when a rejection text has been set.
 */
#include "lib/dispatcher.hpp"

#include <nlohmann/json.hpp>

#include "commands/commands.hpp"
#include "core/json_decode.hpp"
#include "core/runtime.hpp"

namespace torvek {

namespace {

using commands::Reply;

// Reads one command's arguments by key; the first failure is kept as the
// call's rejection text and every later read is skipped.
class Arguments {
 public:
  // Keeps a view of the name and a reference to the parsed JSON, not copies, so both must outlive
  // this object. In run_command all three live in the same coroutine frame.
  Arguments(std::string_view command, const json::Value& object, shell::AppHandle app)
      : command_(command), object_(object), app_(std::move(app)) {}

  bool failed() const { return error_.has_value(); }
  // Call only when failed() is true; the optional is dereferenced unchecked.
  const std::string& error() const { return *error_; }

  // A null result means that the call has failed, here or at an earlier read.
  std::shared_ptr<AppState> state() {
    if (failed()) return nullptr;
    auto state = app_.state<AppState>();
    if (!state)
      fail("state `AppState` is not registered for command `" + std::string(command_) + "`");
    return state;
  }

  // A key that must be present.
  template <class Decode>
  auto required(std::string_view key, Decode decode)
      -> std::optional<typename std::invoke_result_t<Decode, const json::Value&>::value_type> {
    if (failed()) return std::nullopt;
    const json::Value* value = present(key);
    if (!value) return std::nullopt;
    return decoded(key, *value, decode);
  }

  // A key whose absence counts as null.
  template <class T, class Decode>
  std::optional<std::optional<T>> optional(std::string_view key, Decode decode) {
    if (failed()) return std::nullopt;
    const json::Value* value = find(key);
    // The outer optional says whether the read succeeded, the inner one whether a value was given.
    // For set_active_profile, {} and {"id":null} both give a filled outer with an empty inner,
    // while an id that the decoder refuses gives an empty outer and a rejection text.
    if (!value || value->is_null()) return std::optional<T>{};
    auto result = decoded(key, *value, decode);
    if (!result) return std::nullopt;
    return std::optional<T>(std::move(*result));
  }

  // A channel reference created by the page.
  std::optional<shell::Channel> channel(std::string_view key) {
    if (failed()) return std::nullopt;
    const json::Value* value = present(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
      fail_key(key, json::invalid_type(*value, "a channel reference").message);
      return std::nullopt;
    }
    // The page sends a channel as a string. One that the app does not resolve is rejected as an
    // invalid value, whereas a non-string above is an invalid type.
    auto channel = app_.channel(value->string());
    if (!channel) fail_key(key, json::invalid_value(*value, "a channel reference").message);
    return channel;
  }

 private:
  const json::Value* find(std::string_view key) const {
    // Arguments that are valid JSON but no object, such as an array, act like an object without
    // keys: a required key is reported missing, an optional one reads as null, and a command that
    // reads no key still runs.
    return object_.is_object() ? object_.find(key) : nullptr;
  }
  // The key's value; its absence fails the call.
  const json::Value* present(std::string_view key) {
    // For poll_profile called with {} the page receives "invalid args `id` for command
    // `poll_profile`: command poll_profile missing required key id".
    const json::Value* value = find(key);
    if (!value)
      fail_key(key,
               "command " + std::string(command_) + " missing required key " + std::string(key));
    return value;
  }
  // The decoded value; a value that does not decode fails the call.
  template <class Decode>
  auto decoded(std::string_view key, const json::Value& value, Decode decode)
      -> std::optional<typename std::invoke_result_t<Decode, const json::Value&>::value_type> {
    auto result = decode(value);
    if (!result) {
      fail_key(key, result.error().message);
      return std::nullopt;
    }
    return std::move(result).value();
  }
  void fail(std::string text) {
    if (!error_) error_ = std::move(text);
  }
  void fail_key(std::string_view key, const std::string& message) {
    fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + message);
  }

  std::string_view command_;
  const json::Value& object_;
  shell::AppHandle app_;
  std::optional<std::string> error_;
};

// Decodes a command's arguments in table order and builds its handler's task;
// nothing when an argument fails (the Arguments hold the rejection text).
using Start = std::optional<Task<Reply>> (*)(Arguments&);

// One row of the table. Start is a plain function pointer, so the lambdas below must stay free of
// captures to convert to it.
struct Command {
  std::string_view name;
  Start start;
};

// The commands whose only argument is the state.
template <class Handler>
std::optional<Task<Reply>> with_state(Arguments& a, Handler handler) {
  auto state = a.state();
  if (!state) return std::nullopt;
  return handler(std::move(state));
}

// The commands of the state and one required key.
template <class Decode, class Handler>
std::optional<Task<Reply>> with_state_and(Arguments& a, std::string_view key, Decode decode,
                                          Handler handler) {
  // Both reads run before the single check. If the state is missing, the second read does nothing
  // and the state's error stands; the dereference below relies on failed() being false.
  auto state = a.state();
  auto value = a.required(key, decode);
  if (a.failed()) return std::nullopt;
  return handler(std::move(state), std::move(*value));
}

// The order of reads in an entry decides which error the page sees when several arguments are bad:
// download_backup reports the state first, then args, then onProgress. An entry that reads several
// values must check failed() after the last read and before it dereferences any of them.
constexpr Command kCommands[] = {
    {"list_profiles", [](Arguments& a) { return with_state(a, commands::list_profiles); }},
    {"get_active_profile",
     [](Arguments& a) { return with_state(a, commands::get_active_profile); }},
    {"set_active_profile",
     [](Arguments& a) -> std::optional<Task<Reply>> {
       auto state = a.state();
       auto id = a.optional<std::string>("id", json::decode_string);
       if (a.failed()) return std::nullopt;
       // Strips only the outer optional, so the handler still receives an empty id when the key
       // was null or absent.
       return commands::set_active_profile(state, std::move(*id));
     }},
    {"upsert_profile",
     [](Arguments& a) {
       return with_state_and(a, "args", decode_upsert_profile_args, commands::upsert_profile);
     }},
    {"delete_profile",
     [](Arguments& a) {
       return with_state_and(a, "id", json::decode_string, commands::delete_profile);
     }},
    {"test_profile_connection",
     [](Arguments& a) {
       return with_state_and(a, "args", decode_upsert_profile_args,
                             commands::test_profile_connection);
     }},
    {"probe_server_cert",
     [](Arguments& a) -> std::optional<Task<Reply>> {
       // Does not read the state, so this command is not rejected when no AppState is registered.
       auto host = a.required("host", json::decode_string);
       auto port = a.required("port", json::decode_u16);
       if (a.failed()) return std::nullopt;
       return commands::probe_server_cert(std::move(*host), *port);
     }},
    {"rpc_call",
     [](Arguments& a) { return with_state_and(a, "call", decode_call_args, commands::rpc_call); }},
    {"bulk_whitelist_add",
     [](Arguments& a) {
       return with_state_and(a, "args", decode_bulk_whitelist_args, commands::bulk_whitelist_add);
     }},
    {"download_backup",
     [](Arguments& a) -> std::optional<Task<Reply>> {
       auto state = a.state();
       auto args = a.required("args", decode_backup_download_args);
       auto channel = a.channel("onProgress");
       if (a.failed()) return std::nullopt;
       return commands::download_backup(state, std::move(*args), std::move(*channel));
     }},
    {"poll_profile",
     [](Arguments& a) {
       return with_state_and(a, "id", json::decode_string, commands::poll_profile);
     }},
    {"poll_fleet", [](Arguments& a) { return with_state(a, commands::poll_fleet); }},
    {"fleet_statuses", [](Arguments& a) { return with_state(a, commands::fleet_statuses); }},
};

// The result points into the static table and stays valid for the whole process; null means an
// unknown name.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// Takes the invoke by value because the coroutine can outlive dispatch_command's caller, and this
// frame must own the command name that Arguments views. Each return path answers the responder
// once.
Task<void> run_command(shell::Invoke invoke, Start start) {
  auto parsed = json::parse(invoke.arguments);
  if (!parsed) {
    invoke.responder.reject("invalid args for command `" + invoke.command +
                            "`: " + parsed.error().message);
    co_return;
  }
  Arguments arguments(invoke.command, *parsed, invoke.app);
  std::optional<Task<Reply>> task = start(arguments);
  if (!task) {
    invoke.responder.reject(arguments.error());
    co_return;
  }
  Reply reply = co_await std::move(*task);
  if (reply) {
    invoke.responder.resolve(std::move(reply).value());
  } else {
    invoke.responder.reject(reply.error().serialize());
  }
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

bool dispatch_command(shell::Invoke& invoke) {
  const Command* command = find_command(invoke.command);
  if (!command) return false;
  // The invoke is moved only after the lookup has succeeded; after this line the caller's object
  // must not be used for an answer.
  spawn(run_command(std::move(invoke), command->start));
  return true;
}

}  // namespace torvek
