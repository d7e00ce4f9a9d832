#pragma once

#include "localbackend/HttpServer.h"

#include <QJsonObject>
#include <QObject>

namespace localbackend {

// The local stand-in for every remote service Olto talks to, on 127.0.0.1. Tests make one
// in-process; scripts/run starts the olto-localbackend program. Each service's routes live in
// their own file and are installed here.
class LocalBackend : public QObject {
    Q_OBJECT
public:
    explicit LocalBackend(QObject *parent = nullptr);

    bool start(quint16 port = 0);
    QUrl baseUrl() const { return m_http.baseUrl(); }
    HttpServer &http() { return m_http; }

    // The Info.ini lines that point Olto at this backend.
    QString infoIni() const;

    // Analytics events received, in order (each item as sent, with "api_key" from its request).
    QList<QJsonObject> analyticsEvents() const { return m_analyticsEvents; }
    static QString analyticsProjectKey() { return QStringLiteral("phc_localbackendlocalbackendlocalbackendlocalba"); }

private:
    void installAnalyticsRoutes();

    HttpServer m_http;
    QList<QJsonObject> m_analyticsEvents;
};

} // namespace localbackend
