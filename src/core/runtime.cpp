#include "core/runtime.hpp"

#include <pthread.h>

#include "core/panic.hpp"

namespace torvek {

namespace {
// Asio's scheduler wakes an idle worker for each handler it queues while
// another is waiting, so every worker beyond the second adds wake-ups (and,
// in a virtual machine, their interrupts) to each network step while the
// work, which is almost all waiting, gains nothing: on 8 cores a request's
// round trip costs 78 µs of CPU with 8 workers and 45 µs with 2.
constexpr unsigned kDefaultWorkers = 2;

unsigned worker_count(unsigned requested) { return requested ? requested : kDefaultWorkers; }
}  // namespace

Runtime::Runtime(Options options)
    : io_(static_cast<int>(worker_count(options.workers))),
      work_(net::make_work_guard(io_)),
      blocking_(options.blocking_threads) {
  const unsigned count = worker_count(options.workers);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      // Named so that profilers and the benchmarks can tell the workers apart.
      pthread_setname_np(pthread_self(), "torvek-worker");
      io_.run();
    });
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  blocking_.stop();
  blocking_.join();
}

Runtime& Runtime::global() {
  // Deliberately leaked: the process ends with its tasks still running.
  static auto* runtime = new Runtime();
  return *runtime;
}

void PanicOnException::operator()(const std::exception_ptr& error) const {
  if (!error) return;
  std::string message = "a task ended with an exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message += ": ";
    message += e.what();
  } catch (...) {
  }
  panic(message, where);
}

}  // namespace torvek
