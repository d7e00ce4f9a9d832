#include "app/NetworkAccess.h"

#include "app/NetworkAccessRetirement.h"
#include "app/OltoNetworkAccessManager.h"

#include <QNetworkReply>

#include <memory>

namespace olto {

NetworkAccess::NetworkAccess(std::function<void(OltoNetworkAccessManager &)> setUp, QObject *parent)
    : QObject(parent), m_setUp(std::move(setUp))
{
}

NetworkAccess::~NetworkAccess()
{
    if (m_manager)
        m_leaving.append(m_manager.data());
    for (OltoNetworkAccessManager *manager : std::as_const(m_leaving)) {
        // A manager with requests still out may have a network thread that never comes back: it
        // is let go off this thread, once its replies are gone (their readers see their owner go).
        const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        if (replies.isEmpty()) {
            delete manager;
            continue;
        }
        for (QNetworkReply *reply : replies)
            QObject::disconnect(reply, &QObject::destroyed, this, nullptr);
        qDeleteAll(replies);
        NetworkAccessRetirement::retire(manager);
    }
}

OltoNetworkAccessManager &NetworkAccess::manager()
{
    if (!m_manager) {
        m_manager = new OltoNetworkAccessManager(this);
        if (m_setUp)
            m_setUp(*m_manager);
    }
    return *m_manager;
}

void NetworkAccess::replace(const QNetworkAccessManager *used)
{
    if (!used || used != m_manager.data())
        return;
    // New requests go to a new manager at once. The old one goes once every reply still on it is
    // gone: the one that ended unanswered, which its reader deletes right after this, and any
    // other request in flight there, which finishes (or meets its own bounds) where it began
    // instead of being cut off. A reply's readers delete it when they are done with it, so
    // counting deletions, not finishes, never takes a reply from under a reader.
    OltoNetworkAccessManager *old = m_manager.data();
    m_manager = nullptr;
    const QList<QNetworkReply *> replies = old->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (replies.isEmpty()) {
        NetworkAccessRetirement::retire(old);
        return;
    }
    m_leaving.append(old);
    auto remaining = std::make_shared<qsizetype>(replies.size());
    for (QNetworkReply *reply : replies) {
        connect(reply, &QObject::destroyed, this, [this, old, remaining] {
            if (--*remaining > 0)
                return;
            // Not from inside the deletion of a reply of the manager being let go; dropped with
            // this object, whose end lets the manager go itself.
            QMetaObject::invokeMethod(
                this,
                [this, old] {
                    if (m_leaving.removeOne(old))
                        NetworkAccessRetirement::retire(old);
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace olto
