#pragma once
// Waits for a task in a test. QCoro 0.8's waitFor never returns when the task
// throws (the exception stays in an inner task and its loop runs on); this one
// hands the exception back to the caller, where QtTest reports it.
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace kavlo::test {

namespace detail {
template<class T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr *error)
{
    try {
        T value = co_await task;
        co_return std::optional<T>(std::move(value));
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> catchingVoid(QCoro::Task<> task, std::exception_ptr *error)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
} // namespace detail

template<class T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto wrapped = detail::catching<T>(std::move(task), &error);
    std::optional<T> result = QCoro::waitFor(wrapped);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task)
{
    std::exception_ptr error;
    auto wrapped = detail::catchingVoid(std::move(task), &error);
    QCoro::waitFor(wrapped);
    if (error)
        std::rethrow_exception(error);
}

} // namespace kavlo::test
