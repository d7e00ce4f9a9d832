#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace olto {

class CancelState : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }
signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// A shared cancellation flag with a signal. Copies share one state; cancelling any copy cancels
// all of them. A child token is cancelled with its parent but can also be cancelled alone.
class CancelToken {
public:
    CancelToken() : m_state(std::make_shared<CancelState>()) {}

    bool isCancelled() const { return m_state->isCancelled(); }
    void cancel() const { m_state->cancel(); }
    // Throws Cancelled when the token is cancelled; call after every co_await of cancellable work.
    void throwIfCancelled() const;

    // Runs `callback` (in `context`'s thread, while `context` lives) when the token is cancelled;
    // at once when it already is.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> callback) const;

    CancelToken child() const;

    CancelState *state() const { return m_state.get(); }
    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

    // A token that is never cancelled, for callers that have nothing to cancel.
    static CancelToken none() { return CancelToken(); }

private:
    std::shared_ptr<CancelState> m_state;
};

} // namespace olto
