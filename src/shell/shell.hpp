// The desktop shell: a GTK 3 window with a WebKitGTK web view showing the
// embedded pages on the shell's own URL scheme ("torvek://app").
//
// The program gives the shell a context (identity, the window, the asset
// provider with its security policy, the permissions of the built-in
// commands), a command handler and a set-up hook, and runs it:
//
//   shell::Builder().invoke_handler(handler).setup(hook).run(std::move(context));
//
// The shell injects its bridge (window.__TORVEK__: invoke, callbacks,
// channels, and the built-in commands "event|listen" / "event|unlisten") into
// pages of its own origin only, refuses navigation elsewhere, new windows,
// downloads and the page's permission requests, and makes every web-view call
// on the main thread. Replies, channel messages and events reach the page
// through one FIFO. It knows nothing of what the commands do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/asset_provider.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/channel.hpp"
#include "shell/invoke.hpp"
#include "shell/permissions.hpp"

namespace torvek::shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the web view's data folders
  std::string package_name;
  std::string description;
  std::string authors;
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // an asset path of the embedded pages
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
};

// An image as 8-bit RGBA pixels, row by row from the top.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// Decodes a PNG (or another image format the system knows) into RGBA pixels.
Result<Icon, std::string> decode_icon(std::span<const std::uint8_t> image);

struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;  // the shell opens exactly one
  AssetProvider assets;
  std::optional<Icon> default_window_icon;
  PermissionAuthority permissions;
};

// Why running the shell failed.
struct RunError {
  enum class Kind {
    Init,    // before the event loop: no display, bad context
    Window,  // the window or its web view could not be created
    Setup,   // the set-up hook failed
  };
  Kind kind = Kind::Init;
  std::string text;

  // "Init(\"…\")" and so on.
  std::string debug() const;
};

// Requests to bring the window to the front: a descriptor that becomes
// readable when one may be waiting, and a routine, called on the main thread,
// that takes what waits and says whether the window should come forward.
struct PresentRequests {
  int fd = -1;
  std::function<bool()> take;
};

class Builder {
 public:
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  // Watched from the moment the window exists until the process ends.
  Builder& present_requests(PresentRequests requests);

  // Runs the application on the calling (main) thread: initialises GTK,
  // creates the window of the context (its web view starts loading the start
  // page), calls the set-up hook, then runs the event loop until the window is
  // closed. Returns the exit code (0), or why it could not start.
  Result<int, RunError> run(Context context) &&;

 private:
  CommandHandler handler_;
  SetupHook setup_;
  PresentRequests present_;
};

}  // namespace torvek::shell
