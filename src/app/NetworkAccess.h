#pragma once

#include <QObject>
#include <QList>
#include <QPointer>
#include <functional>

class QNetworkAccessManager;

namespace olto {

class OltoNetworkAccessManager;

// A client's network access: one OltoNetworkAccessManager at a time, replaced as a whole once a
// request on it ended before its reply's head arrived. Such a request may have left the
// manager's network thread reading a head that never ends (see NetworkAccessRetirement), and
// every later request on that manager would wait behind it unsent. GUI thread.
class NetworkAccess : public QObject {
    Q_OBJECT
public:
    // `setUp` is applied to each manager as it is made.
    explicit NetworkAccess(std::function<void(OltoNetworkAccessManager &)> setUp = {}, QObject *parent = nullptr);
    // Its manager goes with it, and every request on it ends as cancelled (its owner went).
    ~NetworkAccess() override;

    // The manager for the next request, made on first use.
    OltoNetworkAccessManager &manager();
    // When `used` is still the current manager, the next request gets a new one, and `used` is
    // let go (NetworkAccessRetirement) once its other requests have ended there.
    void replace(const QNetworkAccessManager *used);

private:
    std::function<void(OltoNetworkAccessManager &)> m_setUp;
    QPointer<OltoNetworkAccessManager> m_manager;
    // Replaced managers waiting for their other requests to end.
    // Each is let go exactly once, on this thread: from here, or by this object's end.
    QList<OltoNetworkAccessManager *> m_leaving;
};

} // namespace olto
