// The asynchronous runtime shared by the whole program: worker threads that
// run C++20 coroutines on Asio, and a separate pool for blocking work
// (credential-store calls, the certificate probe, file operations, name
// lookups) that coroutines await with `run_blocking`.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace torvek {

namespace net = boost::asio;

template <class T = void>
using Task = net::awaitable<T>;

// The completion token of an awaited operation whose error comes back as a
// value: `auto [error, bytes] = co_await stream.async_read(buffer, kAwaitTuple);`
inline constexpr auto kAwaitTuple = net::as_tuple(net::use_awaitable);

class Runtime {
 public:
  struct Options {
    unsigned workers = 0;  // 0: two
    unsigned blocking_threads = 32;
  };

  explicit Runtime(Options options);
  Runtime() : Runtime(Options{}) {}
  ~Runtime();  // stops and joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The program's runtime, created on first use. It is never destroyed: the
  // process ends while its tasks may still run.
  static Runtime& global();

  net::any_io_executor executor() { return io_.get_executor(); }
  net::thread_pool& blocking_pool() { return blocking_; }

 private:
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  net::thread_pool blocking_;
};

// The completion handler of detached tasks: an exception that escapes a task
// is a programming fault and ends the process through the panic path.
struct PanicOnException {
  std::source_location where;
  void operator()(const std::exception_ptr& error) const;
};

// Starts `task` on `executor` as a detached task.
template <class Executor>
void spawn(const Executor& executor, Task<void> task,
           std::source_location where = std::source_location::current()) {
  net::co_spawn(executor, std::move(task), PanicOnException{where});
}

// Starts `task` on the program's runtime as a detached task.
inline void spawn(Task<void> task, std::source_location where = std::source_location::current()) {
  spawn(Runtime::global().executor(), std::move(task), where);
}

// Runs `task` on `executor` (a strand, say) and resumes the caller on its own
// executor with the task's value. (The value travels through a Task<void>:
// co_spawn's completion wants a default value, which Result has not.)
template <class Executor, class T>
Task<T> run_on(const Executor& executor, Task<T> task) {
  std::optional<T> out;
  auto run = [](Task<T> task, std::optional<T>& out) -> Task<void> {
    out.emplace(co_await std::move(task));
  };
  co_await net::co_spawn(executor, run(std::move(task), out), net::use_awaitable);
  co_return std::move(*out);
}

namespace detail {
template <class F>
using BlockingResult = std::invoke_result_t<F&>;
}

// Runs `fn` on a thread of the blocking pool and resumes the awaiting
// coroutine on its own executor with fn's result. `fn` must not throw.
template <class F>
auto run_blocking(F fn, net::thread_pool& pool = Runtime::global().blocking_pool()) {
  using R = detail::BlockingResult<F>;
  if constexpr (std::is_void_v<R>) {
    return net::async_initiate<const net::use_awaitable_t<>&, void()>(
        [&pool](auto handler, F fn) {
          auto work = net::make_work_guard(handler);
          net::post(pool, [handler = std::move(handler), fn = std::move(fn),
                           work = std::move(work)]() mutable {
            fn();
            auto executor = work.get_executor();
            net::dispatch(executor,
                          [handler = std::move(handler)]() mutable { std::move(handler)(); });
          });
        },
        net::use_awaitable, std::move(fn));
  } else {
    return net::async_initiate<const net::use_awaitable_t<>&, void(R)>(
        [&pool](auto handler, F fn) {
          auto work = net::make_work_guard(handler);
          net::post(pool, [handler = std::move(handler), fn = std::move(fn),
                           work = std::move(work)]() mutable {
            R result = fn();
            auto executor = work.get_executor();
            net::dispatch(executor,
                          [handler = std::move(handler), result = std::move(result)]() mutable {
                            std::move(handler)(std::move(result));
                          });
          });
        },
        net::use_awaitable, std::move(fn));
  }
}

}  // namespace torvek
