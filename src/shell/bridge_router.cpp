/*
 * Routes page messages to the built-in event commands or to the application's handler, and sends
 * replies, events and channel messages back as scripts through post_. Each script carries a page
 * generation, which page_reset raises, so the receiver can tell scripts meant for an earlier page.
 * The closures behind the AppHandle reach the router through weak pointers and fail once it is
 * gone; responders carry their own copy of the post function.
 */
#include "shell/bridge_router.hpp"

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"

namespace torvek::shell {

namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

}  // namespace

std::shared_ptr<BridgeRouter> BridgeRouter::create(CommandHandler handler,
                                                   PermissionAuthority permissions, Post post) {
  std::shared_ptr<BridgeRouter> router(
      new BridgeRouter(std::move(handler), std::move(permissions), std::move(post)));
  // The router owns app_, which owns the two closures below. A shared pointer in them would form a
  // cycle and the router would never be freed.
  std::weak_ptr<BridgeRouter> weak = router;

  auto emit = [weak](std::string_view event,
                     const std::string& payload_text) -> Result<void, std::string> {
    auto self = weak.lock();
    if (!self) return Failure{std::string("the application has ended")};
    // Parsed once, before the loop, so invalid text fails before anything is posted. An event
    // without subscribers succeeds.
    auto payload = parse_json_value(payload_text);
    if (!payload) return Failure{"event " + std::string(event) + ": " + payload.error()};
    // Read before the subscriber list. If a reset falls in between, the scripts keep the old
    // number; the reverse order could give an old page's callback ids the new page's number.
    const auto generation = self->generation();
    for (const auto& subscriber : self->events_.subscribers(event)) {
      self->post_(generation,
                  delivery_script(callback_envelope(
                      subscriber.handler, event_payload(event, subscriber.id, *payload))));
    }
    return {};
  };

  auto channel = [weak](std::string_view reference) -> std::optional<Channel> {
    const auto callback_id = parse_channel_reference(reference);
    if (!callback_id) return std::nullopt;
    auto self = weak.lock();
    if (!self) return std::nullopt;
    const auto generation = self->generation();
    // The generation is fixed when the channel is made, not when it sends, so a channel from an
    // earlier page keeps that page's number. A result of true means the script was posted, not
    // that the page received it; false means the router is gone or the message is not valid JSON.
    return Channel(*callback_id, [weak, generation, id = *callback_id](
                                     std::uint64_t index, std::optional<std::string> message) {
      auto router = weak.lock();
      if (!router) return false;
      nlohmann::ordered_json payload;
      if (message) {
        auto value = parse_json_value(*message);
        if (!value) return false;
        payload = channel_message_payload(index, std::move(value).value());
      } else {
        // A call without a message ends the channel and still uses up an index.
        payload = channel_end_payload(index);
      }
      router->post_(generation, delivery_script(callback_envelope(id, std::move(payload))));
      return true;
    });
  };

  router->app_ = AppHandle(std::move(emit), std::move(channel));
  return router;
}

BridgeRouter::BridgeRouter(CommandHandler handler, PermissionAuthority permissions, Post post)
    : handler_(std::move(handler)), permissions_(std::move(permissions)), post_(std::move(post)) {}

void BridgeRouter::page_reset() {
  // Responders and channels made earlier keep the old number. Subscriptions are dropped because
  // their callback ids belong to the page that has gone.
  ++generation_;
  events_.clear();
}

Responder BridgeRouter::responder_for(std::uint64_t call_id) const {
  // Taken when the call arrives, so a late answer still carries the number of the page that asked,
  // even after a reset.
  const auto generation = generation_.load();
  return Responder(
      [post = post_, generation, call_id](bool resolved, nlohmann::ordered_json value) {
        post(generation, delivery_script(reply_envelope(call_id, resolved, std::move(value))));
      });
}

void BridgeRouter::handle_message(std::string_view window_label, std::string_view text) {
  auto message = parse_page_message(text);
  if (!message) return;  // not one of the bridge's messages: nothing to answer
  Responder responder = responder_for(message->id);

  // Built-in commands are checked against the window's permissions and never fall through to the
  // application's handler.
  if (is_builtin_command(message->command)) {
    if (!permissions_.allows(window_label, message->command)) {
      responder.reject("Command " + message->command + " not allowed on window " +
                       std::string(window_label));
      return;
    }
    run_builtin(message->command, message->arguments, responder);
    return;
  }

  // The arguments are moved out, but the command is copied because the rejection below still needs
  // its name.
  Invoke invoke{message->command, std::string(window_label), std::move(message->arguments),
                responder, app_};
  // A handler that returns true has taken over answering the call. A missing handler counts as not
  // taken, so the page still gets a rejection.
  const bool taken = handler_ && handler_(invoke);
  if (!taken) responder.reject("Command " + message->command + " not found");
}

void BridgeRouter::run_builtin(const std::string& command, const std::string& arguments,
                               const Responder& responder) {
  // Checked before the arguments are parsed, so a built-in name without an implementation here is
  // answered as not found whatever its arguments are.
  if (command != kEventListen && command != kEventUnlisten) {
    responder.reject("Command " + command + " not found");
    return;
  }
  auto args = nlohmann::json::parse(arguments, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    responder.reject("invalid args for command `" + command + "`: not a JSON object");
    return;
  }
  const auto event = args.find("event");
  if (event == args.end() || !event->is_string()) {
    responder.reject(invalid_args("event", command, "expected the event name"));
    return;
  }
  const auto name = event->get<std::string>();
  if (!is_valid_event_name(name)) {
    responder.reject(
        invalid_args("event", command,
                     "event names contain only letters, digits, '-', '/', ':' and '_': " + name));
    return;
  }

  if (command == kEventListen) {
    const auto target = args.find("target");
    // The target may be absent, null or "any"; every other value is refused.
    if (target != args.end() && !target->is_null() && *target != "any") {
      responder.reject(invalid_args("target", command, "only \"any\" is supported"));
      return;
    }
    const auto handler = args.find("handler");
    // The range is checked before the cast to 32 bits, where 4294967296 would wrap to 0 and name a
    // different callback.
    if (handler == args.end() || !handler->is_number_unsigned() ||
        handler->get<std::uint64_t>() > UINT32_MAX) {
      responder.reject(invalid_args("handler", command, "expected a callback id"));
      return;
    }
    const auto id = events_.listen(name, static_cast<std::uint32_t>(handler->get<std::uint64_t>()));
    // The page gets the subscription id, which it must send back as "eventId" to unsubscribe.
    responder.resolve(id);
    return;
  }
  {
    const auto event_id = args.find("eventId");
    if (event_id == args.end() || !event_id->is_number_unsigned()) {
      responder.reject(invalid_args("eventId", command, "expected a subscription id"));
      return;
    }
    // Takes the event name as well as the id. The reply is null in either case, so the page is not
    // told whether such a subscription existed.
    events_.unlisten(name, event_id->get<std::uint64_t>());
    responder.resolve(nullptr);
  }
}

}  // namespace torvek::shell
