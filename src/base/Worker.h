#pragma once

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

// Runs `work` on Qt's thread pool; the returned task resumes its awaiter on the awaiter's thread.
// An exception thrown by `work` is rethrown to the awaiter unchanged.
// (Not itself a coroutine: GCC 12 mishandles callable temporaries passed to coroutines.)
template <typename Work>
auto onWorkerThread(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        return detail::awaitVoidWork(QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
            try {
                work();
                return {};
            } catch (...) {
                return std::current_exception();
            }
        }));
    } else {
        return detail::awaitWork<Result>(QtConcurrent::run([work = std::move(work)]() -> detail::WorkOutcome<Result> {
            try {
                return {work(), {}};
            } catch (...) {
                return {std::nullopt, std::current_exception()};
            }
        }));
    }
}

} // namespace korvani
