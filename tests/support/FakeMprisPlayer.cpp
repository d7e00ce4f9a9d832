#include "support/FakeMprisPlayer.h"

#include "core/Scheduler.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QPointer>
#include <QUuid>

namespace olto {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

class FakeMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit FakeMprisRootAdaptor(FakeMprisPlayer *player) : QDBusAbstractAdaptor(player), m_player(player) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Fake player"); }
    QString desktopEntry() const { return QStringLiteral("fakeplayer"); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("spotify"), QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const { return {QStringLiteral("audio/mpeg")}; }

public slots:
    void Raise(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("Raise"), QString(), message); }
    void Quit(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("Quit"), QString(), message); }

private:
    FakeMprisPlayer *m_player;
};

class FakeMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit FakeMprisPlayerAdaptor(FakeMprisPlayer *player) : QDBusAbstractAdaptor(player), m_player(player) {}
    QString playbackStatus() const { return m_player->playbackStatus(); }
    QVariantMap metadata() const { return m_player->metadata(); }
    double one() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Next(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("Next"), QString(), message); }
    void Previous(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("Previous"), QString(), message); }
    void Pause(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("Pause"), QString(), message); }
    void PlayPause(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("PlayPause"), QString(), message); }
    void Stop(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("Stop"), QString(), message); }
    void Play(const QDBusMessage &message) { m_player->handleMethod(QStringLiteral("Play"), QString(), message); }
    void OpenUri(const QString &uri, const QDBusMessage &message)
    {
        m_player->handleMethod(QStringLiteral("OpenUri"), uri, message);
    }

private:
    FakeMprisPlayer *m_player;
};

} // namespace

FakeMprisPlayer::FakeMprisPlayer(QString busName, bool takeName, QObject *parent)
    : QObject(parent), m_busName(std::move(busName)),
      m_connectionName(QStringLiteral("fake-mpris-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
    new FakeMprisRootAdaptor(this);
    new FakeMprisPlayerAdaptor(this);
    m_connection.registerObject(kObjectPath, this);
    if (takeName)
        registerName();
}

FakeMprisPlayer::~FakeMprisPlayer()
{
    m_connection.unregisterObject(kObjectPath);
    unregisterName();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeMprisPlayer::registerName()
{
    return m_connection.registerService(m_busName);
}

void FakeMprisPlayer::unregisterName()
{
    m_connection.unregisterService(m_busName);
}

QStringList FakeMprisPlayer::calledMethods() const
{
    QStringList methods;
    for (const Call &call : m_calls)
        methods.append(call.method);
    return methods;
}

QVariantMap FakeMprisPlayer::trackMetadata(const QString &trackId, const QString &title, const QStringList &artists,
                                           const QString &album, const QString &artUrl)
{
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
    metadata.insert(QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(215000000)));
    metadata.insert(QStringLiteral("xesam:title"), title);
    metadata.insert(QStringLiteral("xesam:artist"), artists);
    if (!album.isEmpty())
        metadata.insert(QStringLiteral("xesam:album"), album);
    if (!artUrl.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), artUrl);
    return metadata;
}

void FakeMprisPlayer::setPlaybackStatus(const QString &status)
{
    m_playbackStatus = status;
    emitPropertiesChanged({{QStringLiteral("PlaybackStatus"), status}});
}

void FakeMprisPlayer::setMetadata(const QVariantMap &metadata)
{
    m_metadata = metadata;
    emitPropertiesChanged({{QStringLiteral("Metadata"), metadata}});
}

void FakeMprisPlayer::setErrorReply(const QString &method, const QString &errorName, const QString &message)
{
    m_errorReplies.insert(method, {errorName, message});
}

void FakeMprisPlayer::emitPropertiesChanged(const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    m_connection.send(signal);
}

void FakeMprisPlayer::handleMethod(const QString &method, const QString &argument, const QDBusMessage &message)
{
    m_calls.append({method, argument});
    message.setDelayedReply(true);
    if (m_replyDelaySeconds > 0) {
        Scheduler::shared().after(m_replyDelaySeconds, this, [this, method, message] { reply(method, message); });
    } else {
        reply(method, message);
    }
    emit called(method);
}

void FakeMprisPlayer::reply(const QString &method, const QDBusMessage &message)
{
    if (const auto error = m_errorReplies.constFind(method); error != m_errorReplies.constEnd()) {
        m_connection.send(message.createErrorReply(error->first, error->second));
        return;
    }
    m_connection.send(message.createReply());
    // What the player does happens after it has answered, as a real one's would.
    QPointer<FakeMprisPlayer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, method, uri = message.arguments().value(0).toString()] {
            if (!self)
                return;
            if (method == QLatin1String("PlayPause")) {
                self->setPlaybackStatus(self->m_playbackStatus == QLatin1String("Playing") ? QStringLiteral("Paused")
                                                                                          : QStringLiteral("Playing"));
            } else if (method == QLatin1String("Next") || method == QLatin1String("Previous")) {
                QVariantMap metadata = self->m_metadata;
                metadata.insert(QStringLiteral("mpris:trackid"),
                                QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/olto/fake/track/")
                                                                    + QString::number(++self->m_trackNumber))));
                self->setMetadata(metadata);
            } else if (method == QLatin1String("OpenUri")) {
                QVariantMap metadata =
                    trackMetadata(QStringLiteral("/org/olto/fake/track/") + QString::number(++self->m_trackNumber),
                                  uri, {});
                metadata.insert(QStringLiteral("xesam:url"), uri);
                self->setMetadata(metadata);
                self->setPlaybackStatus(QStringLiteral("Playing"));
            }
        },
        Qt::QueuedConnection);
}

} // namespace olto

#include "FakeMprisPlayer.moc"
