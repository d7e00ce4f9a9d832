#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

namespace olto {

// The one kind of network access manager the program makes: every manager is one of these, so
// every request leaves through createRequest below.
//
// It follows no redirect. Qt's default follows a 301–308 to the same or a safer scheme, and takes
// the request's headers (the access token, the user's own key) and, for 307 and 308, its body
// along to wherever the reply points. Here every request is sent with ManualRedirectPolicy,
// whatever policy the request itself names, and the 3xx reaches its reader as the reply, which
// each reader reports as a failure that names the status and redirectedMessage.
//
// It speaks HTTP/1.1 only, even where the server offers HTTP/2. Qt 6.4's HTTP/2 bounds neither a
// header block (a head, trailers, or informational heads one after another) nor what a stream
// buffers, and it keeps reading a stream whose request has ended while another shares the
// connection: the process grows by gigabytes and crashes. Over HTTP/1.1 each request has a
// connection of its own, and every bound of the readers (HeadMemoryWatch, the read buffer, the
// body bounds, letting a manager go) holds.
class OltoNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit OltoNetworkAccessManager(QObject *parent = nullptr);

    // A reply that points elsewhere: a 3xx other than 304 (Not Modified, an answer of its own).
    static bool isRedirect(int status);
    // What a redirect that was not followed says: where it pointed, without what could carry a
    // secret (user info, query, fragment).
    static QString redirectedMessage(const QUrl &location);

    // True when `reply` erred without an answer: no HTTP status, or a failure at the network level
    // or in a 2xx body (the connection dropped, a body that does not decode). An error that is Qt's
    // reading of a status (404 → ContentNotFoundError, …) is not one: that status is the answer.
    //
    // Either way an error ends the reply. Its readers end on errorOccurred, not on finished, once
    // they have read what arrived before it: Qt 6.4 does not always finish an errored reply. With
    // the read buffer bounded, a body that fails to decompress ("Decompression failed") emits
    // errorOccurred and never finished. (For a status error, every byte of the body has been
    // handed over before errorOccurred, and finished follows.)
    static bool isTransportError(QNetworkReply *reply);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

} // namespace olto
