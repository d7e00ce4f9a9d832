#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace olto {

// What a player reports of its current track. Fields the player leaves out stay empty.
struct MprisMetadata {
    QString trackId;    // "mpris:trackid" (an object path, or text from players that send one)
    QString title;      // "xesam:title"
    QStringList artists; // "xesam:artist", a list or, from some players, one text
    QString album;      // "xesam:album"
    QString artUrl;     // "mpris:artUrl"
    std::optional<qint64> lengthMicroseconds; // "mpris:length", any integer type

    // The artists joined with ", ".
    QString artist() const { return artists.join(QStringLiteral(", ")); }
    bool operator==(const MprisMetadata &) const = default;
};

// The player's "PlaybackStatus" ("Playing", "Paused", "Stopped") and "Metadata".
struct MprisPlaybackState {
    QString playbackStatus;
    MprisMetadata metadata;

    bool isPlaying() const { return playbackStatus == QLatin1String("Playing"); }
    bool operator==(const MprisPlaybackState &) const = default;
};

// One media player on the session bus, reached by its well-known name (for instance
// "org.mpris.MediaPlayer2.spotify") at /org/mpris/MediaPlayer2. GUI thread only.
//
// Every call is asynchronous and bounded on the Scheduler's clock: `callTimeoutSeconds` for each
// D-Bus call, `launchWaitSeconds` for a started player to take its name. Failures throw
// OltoError{"MPRIS", code, message}: `busUnavailableCode` when there is no session bus,
// `timedOutCode` when the player does not answer in time, `errorReplyCode` with the player's own
// error message (or the error's name when it sends none) when it answers with a D-Bus error.
class MprisPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr double callTimeoutSeconds = 2.0;
    static constexpr double launchWaitSeconds = 10.0;
    static constexpr int busUnavailableCode = -1;
    static constexpr int timedOutCode = -2;
    static constexpr int errorReplyCode = -3;

    static QString errorDomain() { return QStringLiteral("MPRIS"); }
    static QString spotifyBusName() { return QStringLiteral("org.mpris.MediaPlayer2.spotify"); }
    static QString objectPath() { return QStringLiteral("/org/mpris/MediaPlayer2"); }
    static QString rootInterface() { return QStringLiteral("org.mpris.MediaPlayer2"); }
    static QString playerInterface() { return QStringLiteral("org.mpris.MediaPlayer2.Player"); }

    // On the session bus.
    explicit MprisPlayer(QString busName, QObject *parent = nullptr);
    MprisPlayer(QString busName, QDBusConnection connection, QObject *parent = nullptr);

    const QString &busName() const { return m_busName; }

    // Whether some program owns the name now. False, not a failure, when the bus does not answer.
    QCoro::Task<bool> hasOwner();
    // True at once when the name is owned; otherwise starts `program` with `arguments`, detached
    // (it outlives this process), and waits up to `waitSeconds` for the name to appear. False when
    // the program cannot be started or the name does not appear in time.
    QCoro::Task<bool> launch(QString program, QStringList arguments = {}, double waitSeconds = launchWaitSeconds);

    // Commands of the player; each returns once the player has answered.
    QCoro::Task<void> raise();
    QCoro::Task<void> openUri(QString uri);
    QCoro::Task<void> previous();
    QCoro::Task<void> playPause();
    QCoro::Task<void> next();

    // "PlaybackStatus" and "Metadata", read in one Properties.GetAll call.
    QCoro::Task<MprisPlaybackState> readState();

    // Reads a metadata map as the player sent it; unknown keys and values of other types are
    // ignored.
    static MprisMetadata metadataFromMap(const QVariantMap &map);

private:
    QCoro::Task<QDBusMessage> call(QDBusMessage message);
    QCoro::Task<void> callPlayer(const QString &interface, const QString &method, QVariantList arguments = {});

    QString m_busName;
    QDBusConnection m_connection;
};

} // namespace olto
