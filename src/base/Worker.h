#pragma once

#include "base/ThreadName.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace korvani {

namespace detail {

template <typename Result>
struct WorkOutcome {
    std::optional<Result> value;
    std::exception_ptr error;
};

template <typename Result>
QCoro::Task<Result> awaitWork(QFuture<WorkOutcome<Result>> future)
{
    WorkOutcome<Result> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

inline QCoro::Task<> awaitVoidWork(QFuture<std::exception_ptr> future)
{
    const std::exception_ptr error = co_await future;
    if (error)
        std::rethrow_exception(error);
}

} // namespace detail

// Runs `work` on Qt's thread pool, whose thread carries `name` meanwhile; the returned task
// resumes its awaiter on the awaiter's thread. An exception thrown by `work` is rethrown to the
// awaiter unchanged. The pool's threads are joined when the application ends.
// (Not itself a coroutine: GCC 12 mishandles callable temporaries passed to coroutines.)
template <std::size_t N, typename Work>
auto onWorkerThread(const char (&name)[N], Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    static_assert(N - 1 <= threadNameLength, "Linux keeps 15 characters of a thread's name");
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        return detail::awaitVoidWork(QtConcurrent::run([name, work = std::move(work)]() -> std::exception_ptr {
            const ScopedThreadName named(name);
            try {
                work();
                return {};
            } catch (...) {
                return std::current_exception();
            }
        }));
    } else {
        return detail::awaitWork<Result>(QtConcurrent::run([name, work = std::move(work)]() -> detail::WorkOutcome<Result> {
            const ScopedThreadName named(name);
            try {
                return {work(), {}};
            } catch (...) {
                return {std::nullopt, std::current_exception()};
            }
        }));
    }
}

} // namespace korvani
