#pragma once

#include "app/OltoNetworkAccessManager.h"
#include "app/OltoQmlHttpReply.h"

namespace olto {

// The network access manager of a QML engine (made by OltoQmlNetworkAccessManagerFactory).
//
// What a view loads from an http or https address (the music card's artwork, whose address any
// program holding the music player's name on the session bus chooses; an image in a text) is
// read by an OltoQmlHttpReply: its head, its body and its time are bounded, it follows no
// redirect, and past a bound it fails alone, on its own connection, without Qt's network thread
// ever reading it. Other schemes (data:) go to Qt as before: nothing of theirs comes from a server.
class OltoQmlNetworkAccessManager : public OltoNetworkAccessManager {
    Q_OBJECT
public:
    explicit OltoQmlNetworkAccessManager(QObject *parent = nullptr);

    // Tests: the bounds of the loads started from now on.
    void setLimits(const OltoQmlHttpReply::Limits &limits) { m_limits = limits; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    OltoQmlHttpReply::Limits m_limits;
};

} // namespace olto
