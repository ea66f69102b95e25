#include "lib/setup.hpp"

#include "lib/app_state.hpp"

namespace torvek {

AppResult<void> setup_app(shell::AppHandle app) {
  // The profile store and the connection pool join AppState as they land.
  app.manage(std::make_shared<AppState>());
  return {};
}

}  // namespace torvek
