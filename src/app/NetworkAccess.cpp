#include "app/NetworkAccess.h"

#include "app/NetworkAccessRetirement.h"
#include "app/OltoNetworkAccessManager.h"

#include <QNetworkReply>

namespace olto {

NetworkAccess::NetworkAccess(std::function<void(OltoNetworkAccessManager &)> setUp, QObject *parent)
    : QObject(parent), m_setUp(std::move(setUp))
{
}

NetworkAccess::~NetworkAccess()
{
    if (!m_manager)
        return;
    // A manager with requests still out may have a network thread that never comes back: it is
    // let go off this thread, once its replies are gone (their readers see their owner go).
    const QList<QNetworkReply *> replies = m_manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    if (replies.isEmpty()) {
        delete m_manager.data();
        return;
    }
    qDeleteAll(replies);
    NetworkAccessRetirement::retire(m_manager.data());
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
    NetworkAccessRetirement::retire(m_manager.data());
    m_manager = nullptr;
}

} // namespace olto
