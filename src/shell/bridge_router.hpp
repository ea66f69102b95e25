// BridgeRouter: the shell's side of the bridge, without the window. It reads
// each message of the page, checks built-in commands against the granted
// permissions, hands the program's commands to the command handler, and turns
// replies, channel messages and events into delivery scripts for the page.
// Every delivery goes through one `Post` in the order it was produced, so a
// command's reply never overtakes its own last channel message.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/event_registry.hpp"
#include "shell/invoke.hpp"
#include "shell/permissions.hpp"

namespace torvek::shell {

class BridgeRouter : public std::enable_shared_from_this<BridgeRouter> {
 public:
  // Queues one delivery script for the page document of `generation`;
  // called from any thread, must keep the order of its calls.
  using Post = std::function<void(std::uint64_t generation, std::string script)>;

  static std::shared_ptr<BridgeRouter> create(CommandHandler handler,
                                              PermissionAuthority permissions, Post post);

  // The application handle whose events and channels reach the page.
  AppHandle app() const { return app_; }

  // One message posted by the page of window `window_label` (main thread).
  void handle_message(std::string_view window_label, std::string_view text);

  // A new document was committed in the window: the old page's subscriptions
  // end and deliveries still queued for it are dropped.
  void page_reset();
  std::uint64_t generation() const noexcept { return generation_.load(); }

  EventRegistry& events() noexcept { return events_; }

 private:
  BridgeRouter(CommandHandler handler, PermissionAuthority permissions, Post post);
  void run_builtin(const std::string& command, const std::string& arguments,
                   const Responder& responder);
  Responder responder_for(std::uint64_t call_id) const;

  CommandHandler handler_;
  PermissionAuthority permissions_;
  Post post_;
  EventRegistry events_;
  std::atomic<std::uint64_t> generation_{1};
  AppHandle app_;
};

}  // namespace torvek::shell
