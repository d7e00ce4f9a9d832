#pragma once

#include "core/OltoError.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace olto {

class OneShotState : public QObject {
    Q_OBJECT
public:
    bool isResumed = false;   // a value or error has been given
    bool isDelivered = false; // waiters have been (or will at once be) woken
    std::exception_ptr error;
    // Marks the one-shot resumed and posts the wake-up to the event loop; false when already resumed.
    bool markResumed();
signals:
    void delivered();
};

// A continuation resumed at most once. The first `resume`/`fail` wins and later ones are ignored;
// waiters are woken from the event loop, never inside the caller of `resume`, so a resumer can
// finish its own work (and release locks of state) before the waiting code runs. Any number of
// coroutines may `wait`, before or after the resumption. Copies share one state.
template <typename T = void>
class OneShot {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State : OneShotState {
        std::optional<Stored> value;
    };

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool resume(U value)
    {
        if (m_state->isResumed)
            return false;
        m_state->value = std::move(value);
        return m_state->markResumed();
    }

    template <typename U = T>
        requires std::is_void_v<U>
    bool resume()
    {
        if (m_state->isResumed)
            return false;
        m_state->value = std::monostate{};
        return m_state->markResumed();
    }

    bool fail(std::exception_ptr error)
    {
        if (m_state->isResumed)
            return false;
        m_state->error = error;
        return m_state->markResumed();
    }

    bool isResumed() const { return m_state->isResumed; }

    QCoro::Task<T> wait() const
    {
        auto state = m_state; // the waiter keeps the state alive
        if (!state->isDelivered)
            co_await qCoro(static_cast<OneShotState *>(state.get()), &OneShotState::delivered);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (std::is_void_v<T>) {
            co_return;
        } else {
            // A copy, never the stored value itself: g++ 12 moves from a `co_return *member;`,
            // which would leave nothing for the next waiter.
            T value = *state->value;
            co_return value;
        }
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace olto
