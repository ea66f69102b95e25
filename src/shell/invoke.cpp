#include "shell/invoke.hpp"

#include <atomic>

namespace torvek::shell {

struct Responder::State {
  AnswerFn answer;
  std::atomic<bool> answered{false};

  void answer_once(bool resolved, std::string json_text) {
    if (answered.exchange(true)) return;
    if (answer) answer(resolved, std::move(json_text));
  }
  ~State() { answer_once(false, "\"the command ended without an answer\""); }
};

Responder::Responder(AnswerFn answer) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
}

void Responder::resolve(std::string json_text) const {
  if (state_) state_->answer_once(true, std::move(json_text));
}

void Responder::reject(std::string json_text) const {
  if (state_) state_->answer_once(false, std::move(json_text));
}

}  // namespace torvek::shell
