#pragma once

#include "app/OltoNetworkAccessManager.h"

#include <QList>
#include <QUrl>

namespace olto {

// The network access manager of a QML engine (made by OltoQmlNetworkAccessManagerFactory): an
// OltoNetworkAccessManager that also refuses the redirects Qt Quick follows by itself, and whose
// loads fail after a bounded silence.
//
// Refusing Qt's redirect policy is not enough here: Qt Quick's image reader (the music card's
// artwork, an image in a text), its document loader and XMLHttpRequest each read a reply's
// redirect target and ask again for it, with a new request, whether or not the reply failed. So
// a reply whose status is a redirect is aborted as soon as its head is in, its target is noted,
// and the next request for exactly that target fails at once, without being sent.
class OltoQmlNetworkAccessManager : public OltoNetworkAccessManager {
    Q_OBJECT
public:
    // How long a load may go without a byte before it fails (the view then shows its fallback).
    // The image reader has no time-out of its own: without one, an artwork server that stops
    // sending would hold the load for as long as it likes.
    static constexpr int maxSilenceMilliseconds = 30000;
    // Targets noted and not yet asked for; the oldest goes first. A reader follows at once, from
    // the reply's end, so a few are plenty.
    static constexpr qsizetype maxRefusedTargets = 16;

    explicit OltoQmlNetworkAccessManager(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    void refuseRedirect(QNetworkReply *reply);

    QList<QUrl> m_refusedTargets;
};

} // namespace olto
