// One command call of the page, as the shell hands it to the command handler.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"

namespace torvek::shell {

// Answers one call exactly once (later answers are ignored); thread-safe and
// movable. A responder dropped without an answer rejects the call, so the
// page's promise never hangs.
//
// Answers are values, serialised once on their way into the page. An
// ordered_json keeps every object's keys in the order they were written:
// fixed records in their declared order, free-form values (nlohmann::json,
// converted) in byte order.
class Responder {
 public:
  // `answer(resolved, value)`: resolve with the value, or reject with it.
  using AnswerFn = std::function<void(bool resolved, nlohmann::ordered_json value)>;

  Responder() = default;
  explicit Responder(AnswerFn answer);

  void resolve(nlohmann::ordered_json value) const;  // the reply
  void reject(nlohmann::ordered_json value) const;   // the rejection value, a text as a rule

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;       // the name exactly as sent
  std::string window_label;  // the calling window, "main"
  std::string arguments;     // the argument object as JSON text, as sent
  Responder responder;
  AppHandle app;
};

// Returns true when it took the call (moving what it needs out of the
// invoke); false when the name is not one of its commands, after which the
// shell rejects the call with "Command {} not found".
using CommandHandler = std::function<bool(Invoke& invoke)>;

// Called once on the main thread after the main window exists; an error
// (its display text) is fatal: "Failed to setup app: error encountered during
// setup hook: {}".
using SetupHook = std::function<Result<void, std::string>(AppHandle app)>;

}  // namespace torvek::shell
