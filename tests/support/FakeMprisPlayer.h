#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace olto {

// A media player on the test's session bus: owns a chosen name (e.g.
// "org.mpris.MediaPlayer2.spotify") on a connection of its own and exports the root and Player
// interfaces at /org/mpris/MediaPlayer2. It records every method called on it and behaves like a
// small real player: PlayPause toggles the status, Next moves to another track id, OpenUri loads
// the address after the call has returned; status and metadata changes are signalled with
// PropertiesChanged. A method can be made to answer with a D-Bus error, and answers can be held
// back for a while on the Scheduler's clock.
class FakeMprisPlayer : public QObject {
    Q_OBJECT
public:
    struct Call {
        QString method;   // "Raise", "OpenUri", "PlayPause", "Next", "Previous", …
        QString argument; // the uri of OpenUri, else empty
        bool operator==(const Call &) const = default;
    };

    // Exports the object; the name is taken by `registerName` (at once unless `takeName` is false).
    explicit FakeMprisPlayer(QString busName, bool takeName = true, QObject *parent = nullptr);
    ~FakeMprisPlayer() override;

    bool registerName();
    void unregisterName();
    const QString &busName() const { return m_busName; }

    QList<Call> calls() const { return m_calls; }
    QStringList calledMethods() const;
    void clearCalls() { m_calls.clear(); }

    QString playbackStatus() const { return m_playbackStatus; }
    QVariantMap metadata() const { return m_metadata; }
    // Both emit PropertiesChanged with the new value.
    void setPlaybackStatus(const QString &status);
    void setMetadata(const QVariantMap &metadata);
    // A metadata map of the usual shape, with "xesam:artist" as a list.
    static QVariantMap trackMetadata(const QString &trackId, const QString &title, const QStringList &artists,
                                     const QString &album = QString(), const QString &artUrl = QString());

    // `method` answers with the D-Bus error `errorName` carrying `message`.
    void setErrorReply(const QString &method, const QString &errorName, const QString &message);
    // Every answer (properties excepted) is sent `seconds` later on the Scheduler; 0 answers at once.
    void setReplyDelaySeconds(double seconds) { m_replyDelaySeconds = seconds; }

    // Called by the adaptors.
    void handleMethod(const QString &method, const QString &argument, const QDBusMessage &message);

signals:
    void called(const QString &method);

private:
    void emitPropertiesChanged(const QVariantMap &changed);
    void reply(const QString &method, const QDBusMessage &message);

    QString m_busName;
    QString m_connectionName;
    QDBusConnection m_connection;
    QList<Call> m_calls;
    QString m_playbackStatus = QStringLiteral("Stopped");
    QVariantMap m_metadata;
    QHash<QString, QPair<QString, QString>> m_errorReplies;
    double m_replyDelaySeconds = 0;
    int m_trackNumber = 0;
};

} // namespace olto
