/*
 * Shares one state among the copies of a responder; the first answer wins, and releasing the last
 * copy rejects a call still open.
 */
#include "shell/invoke.hpp"

#include <atomic>

namespace torvek::shell {

struct Responder::State {
  AnswerFn answer;
  std::atomic<bool> answered{false};

  void answer_once(bool resolved, nlohmann::ordered_json value) {
    // The exchange returns the old flag, so of two threads answering together just one goes on.
    if (answered.exchange(true)) return;
    if (answer) answer(resolved, std::move(value));
  }
  ~State() { answer_once(false, "the command ended without an answer"); }
};

Responder::Responder(AnswerFn answer) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
}

void Responder::resolve(nlohmann::ordered_json value) const {
  if (state_) state_->answer_once(true, std::move(value));
}

void Responder::reject(nlohmann::ordered_json value) const {
  if (state_) state_->answer_once(false, std::move(value));
}

}  // namespace torvek::shell
