#include "platform/MprisPlayer.h"

#include "core/OltoError.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QProcess>

namespace olto {

namespace {

// libdbus's own limit only backs up the Scheduler's, which normally ends a call first.
constexpr int backstopTimeoutMs = 30000;

QVariant unwrapped(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

QVariantMap mapValue(const QVariant &wrapped)
{
    const QVariant value = unwrapped(wrapped);
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("a{sv}"))
            return qdbus_cast<QVariantMap>(argument);
        return {};
    }
    if (value.userType() == QMetaType::QVariantMap)
        return value.toMap();
    return {};
}

QString textValue(const QVariant &wrapped)
{
    const QVariant value = unwrapped(wrapped);
    if (value.userType() == QMetaType::QString)
        return value.toString();
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return {};
}

QStringList textListValue(const QVariant &wrapped)
{
    const QVariant value = unwrapped(wrapped);
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList();
    if (value.userType() == QMetaType::QString)
        return {value.toString()};
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("as"))
            return qdbus_cast<QStringList>(argument);
    }
    return {};
}

std::optional<qint64> integerValue(const QVariant &wrapped)
{
    const QVariant value = unwrapped(wrapped);
    switch (value.userType()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

OltoError failure(int code, const QString &message)
{
    return OltoError(MprisPlayer::errorDomain(), code, message);
}

} // namespace

MprisPlayer::MprisPlayer(QString busName, QObject *parent)
    : MprisPlayer(std::move(busName), QDBusConnection::sessionBus(), parent)
{
}

MprisPlayer::MprisPlayer(QString busName, QDBusConnection connection, QObject *parent)
    : QObject(parent), m_busName(std::move(busName)), m_connection(std::move(connection))
{
}

QCoro::Task<QDBusMessage> MprisPlayer::call(QDBusMessage message)
{
    if (!m_connection.isConnected())
        throw failure(busUnavailableCode, QStringLiteral("The session bus is not available."));
    // Everything the call's signals reach dies with this frame.
    QObject guard;
    OneShot<QDBusMessage> answered;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message, backstopTimeoutMs), &guard);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &guard,
                     [answered](QDBusPendingCallWatcher *call) mutable { answered.resume(call->reply()); });
    ScheduledWork timeout = Scheduler::shared().after(callTimeoutSeconds, &guard, [answered]() mutable {
        answered.fail(std::make_exception_ptr(failure(timedOutCode, QStringLiteral("The player did not answer in time."))));
    });
    const QDBusMessage reply = co_await answered.wait();
    timeout.cancel();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
            throw failure(timedOutCode, QStringLiteral("The player did not answer in time."));
        throw failure(errorReplyCode, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    }
    co_return reply;
}

QCoro::Task<void> MprisPlayer::callPlayer(const QString &interface, const QString &method, QVariantList arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_busName, objectPath(), interface, method);
    message.setArguments(arguments);
    co_await call(std::move(message));
}

QCoro::Task<bool> MprisPlayer::hasOwner()
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    message << m_busName;
    try {
        const QDBusMessage reply = co_await call(std::move(message));
        co_return !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
    } catch (const OltoError &) {
        co_return false;
    }
}

QCoro::Task<bool> MprisPlayer::launch(QString program, QStringList arguments, double waitSeconds)
{
    QObject guard;
    OneShot<bool> appeared;
    // Watching before the first look, so a name taken in between is not missed.
    auto *watcher =
        new QDBusServiceWatcher(m_busName, m_connection, QDBusServiceWatcher::WatchForRegistration, &guard);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, &guard,
                     [appeared](const QString &) mutable { appeared.resume(true); });
    QPointer<MprisPlayer> self(this);
    if (co_await hasOwner())
        co_return true;
    if (!self || !m_connection.isConnected())
        co_return false;
    if (!QProcess::startDetached(program, arguments))
        co_return false;
    ScheduledWork deadline =
        Scheduler::shared().after(waitSeconds, &guard, [appeared]() mutable { appeared.resume(false); });
    const bool inTime = co_await appeared.wait();
    deadline.cancel();
    if (inTime || !self)
        co_return inTime;
    // The watch may have started on the bus after the name was taken.
    co_return co_await hasOwner();
}

QCoro::Task<void> MprisPlayer::raise()
{
    co_await callPlayer(rootInterface(), QStringLiteral("Raise"));
}

QCoro::Task<void> MprisPlayer::openUri(QString uri)
{
    QVariantList arguments;
    arguments.append(uri);
    co_await callPlayer(playerInterface(), QStringLiteral("OpenUri"), std::move(arguments));
}

QCoro::Task<void> MprisPlayer::previous()
{
    co_await callPlayer(playerInterface(), QStringLiteral("Previous"));
}

QCoro::Task<void> MprisPlayer::playPause()
{
    co_await callPlayer(playerInterface(), QStringLiteral("PlayPause"));
}

QCoro::Task<void> MprisPlayer::next()
{
    co_await callPlayer(playerInterface(), QStringLiteral("Next"));
}

QCoro::Task<MprisPlaybackState> MprisPlayer::readState()
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_busName, objectPath(),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
    message << playerInterface();
    const QDBusMessage reply = co_await call(std::move(message));
    const QVariantMap properties =
        reply.arguments().isEmpty() ? QVariantMap() : mapValue(reply.arguments().constFirst());
    MprisPlaybackState state;
    state.playbackStatus = textValue(properties.value(QStringLiteral("PlaybackStatus")));
    state.metadata = metadataFromMap(mapValue(properties.value(QStringLiteral("Metadata"))));
    co_return state;
}

MprisMetadata MprisPlayer::metadataFromMap(const QVariantMap &map)
{
    MprisMetadata metadata;
    metadata.trackId = textValue(map.value(QStringLiteral("mpris:trackid")));
    metadata.title = textValue(map.value(QStringLiteral("xesam:title")));
    metadata.artists = textListValue(map.value(QStringLiteral("xesam:artist")));
    metadata.album = textValue(map.value(QStringLiteral("xesam:album")));
    metadata.artUrl = textValue(map.value(QStringLiteral("mpris:artUrl")));
    metadata.lengthMicroseconds = integerValue(map.value(QStringLiteral("mpris:length")));
    return metadata;
}

} // namespace olto
