#pragma once

#include <QQmlNetworkAccessManagerFactory>

namespace olto {

// Hands a QML engine our own network access managers (OltoQmlNetworkAccessManager), so what a
// view loads from the network (the music card's artwork) is bounded and follows no redirect, like
// every other request of the program. AppQml::prepareEngine gives one to every engine.
//
// Qt calls `create` from whichever thread needs a manager: the engine's own thread and the
// thread of its image reader. It holds no state, so one instance serves every engine.
class OltoQmlNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager *create(QObject *parent) override;
};

} // namespace olto
