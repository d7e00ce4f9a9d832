#pragma once

#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace olto::test {

namespace detail {
template <typename T>
struct RunState {
    bool isDone = false;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> driveToState(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = std::monostate{};
        } else {
            state->value = co_await std::move(task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->isDone = true;
}
} // namespace detail

// Thrown by runSync when the coroutine did not finish in time (a hung test fails instead of
// waiting for the CTest timeout).
class CoroutineTimedOut : public std::runtime_error {
public:
    CoroutineTimedOut() : std::runtime_error("coroutine did not finish") {}
};

// Runs the event loop until `task` finishes and returns its value or rethrows its failure.
// QCoro::waitFor never returns when the task throws, so tests use this instead. `timeoutMs` is
// the bound of a normal build, scaled like every bound of the suite (realTimeBound).
template <typename T>
T runSync(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto state = std::make_shared<detail::RunState<T>>();
    detail::driveToState<T>(std::move(task), state);
    if (!state->isDone && !QTest::qWaitFor([&] { return state->isDone; }, realTimeBound(timeoutMs)))
        throw CoroutineTimedOut();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Starts `task` now (coroutines run eagerly to their first suspension) and lets the test look at
// its state while driving the event loop or a manual clock by hand.
template <typename T>
class Started {
public:
    explicit Started(QCoro::Task<T> task) : m_state(std::make_shared<detail::RunState<T>>())
    {
        detail::driveToState<T>(std::move(task), m_state);
    }
    bool isDone() const { return m_state->isDone; }
    bool hasFailed() const { return m_state->isDone && m_state->error; }
    std::exception_ptr error() const { return m_state->error; }
    // The value (T not void); rethrows the failure.
    auto value() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }
    template <typename E>
    bool failedWith() const
    {
        if (!m_state->error)
            return false;
        try {
            std::rethrow_exception(m_state->error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
    // `timeoutMs` scaled as in runSync.
    bool waitDone(int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([this] { return isDone(); }, realTimeBound(timeoutMs));
    }

private:
    std::shared_ptr<detail::RunState<T>> m_state;
};

} // namespace olto::test
