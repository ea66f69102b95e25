// AppState: the shared state that set-up registers with the shell and every
// command (but probe_server_cert) receives: one handle to the profile store
// and one to the connection pool.
#pragma once

#include <memory>

namespace torvek {

class ProfileStore;
class ConnectionPool;

struct AppState {
  std::shared_ptr<ProfileStore> store;
  std::shared_ptr<ConnectionPool> pool;

  // The store handle goes first, then the pool's.
  ~AppState() {
    store.reset();
    pool.reset();
  }
};

}  // namespace torvek
