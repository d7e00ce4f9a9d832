#include "app/OltoQmlNetworkAccessManagerFactory.h"

#include "app/OltoQmlNetworkAccessManager.h"

namespace olto {

QNetworkAccessManager *OltoQmlNetworkAccessManagerFactory::create(QObject *parent)
{
    return new OltoQmlNetworkAccessManager(parent);
}

} // namespace olto
