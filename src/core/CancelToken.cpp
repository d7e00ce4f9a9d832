#include "core/CancelToken.h"

#include "core/OltoError.h"

namespace olto {

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

QMetaObject::Connection CancelToken::onCancel(QObject *context, std::function<void()> callback) const
{
    if (isCancelled()) {
        callback();
        return {};
    }
    return QObject::connect(m_state.get(), &CancelState::cancelled, context, std::move(callback));
}

CancelToken CancelToken::child() const
{
    CancelToken child;
    if (isCancelled()) {
        child.cancel();
        return child;
    }
    // The child's state owns the link, so a dropped child does not keep a connection alive.
    std::weak_ptr<CancelState> weakChild = child.m_state;
    QObject::connect(m_state.get(), &CancelState::cancelled, child.m_state.get(), [weakChild] {
        if (auto s = weakChild.lock())
            s->cancel();
    });
    return child;
}

} // namespace olto
