#include "platform/linux/AtspiBus.h"

#include <QDBusArgument>
#include <QMutex>
#include <QMutexLocker>

namespace olto::AtspiBus {

QDBusConnection connection()
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    static const QString name = QStringLiteral("olto-accessibility-tree");
    {
        const QDBusConnection existing(name);
        if (existing.isConnected())
            return existing;
    }
    QDBusConnection::disconnectFromBus(name);
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().constFirst().toString();
    }
    if (address.isEmpty())
        return QDBusConnection(name);
    return QDBusConnection::connectToBus(address, name);
}

bool ranOutOfTime(const QDBusMessage &reply)
{
    const QString error = reply.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || error == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

QDBusArgument argumentOf(const QDBusMessage &reply)
{
    return reply.arguments().value(0).value<QDBusArgument>();
}

QList<uint> states(const QDBusMessage &reply)
{
    QList<uint> words;
    const QVariant first = reply.arguments().value(0);
    if (first.userType() == qMetaTypeId<QDBusArgument>())
        first.value<QDBusArgument>() >> words;
    return words;
}

bool hasState(const QList<uint> &words, int state)
{
    const qsizetype word = qsizetype(state) / 32;
    return state >= 0 && word < words.size() && (words.at(word) & (1u << (uint(state) % 32)));
}

} // namespace olto::AtspiBus
