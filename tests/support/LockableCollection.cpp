#include "support/LockableCollection.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>
#include <QUuid>
#include <QVariantMap>

namespace {

// The Secret Service's secret: (session, parameters, value, content type).
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ServiceSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ServiceSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

using StringMap = QMap<QString, QString>;

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kInternal = QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");

} // namespace

Q_DECLARE_METATYPE(ServiceSecret)
Q_DECLARE_METATYPE(StringMap)

namespace olto::test {

LockableCollection::LockableCollection() : m_password(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    qDBusRegisterMetaType<ServiceSecret>();
    qDBusRegisterMetaType<StringMap>();
}

LockableCollection::~LockableCollection()
{
    if (m_collection.path().isEmpty())
        return;
    unlock();
    QDBusMessage remove = QDBusMessage::createMethodCall(kService, m_collection.path(),
                                                         QStringLiteral("org.freedesktop.Secret.Collection"),
                                                         QStringLiteral("Delete"));
    QDBusConnection::sessionBus().call(remove);
}

bool LockableCollection::openSession()
{
    if (!m_session.path().isEmpty())
        return true;
    QDBusMessage open = QDBusMessage::createMethodCall(kService, kServicePath,
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(open);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        m_error = QStringLiteral("OpenSession: ") + reply.errorMessage();
        return false;
    }
    m_session = reply.arguments().at(1).value<QDBusObjectPath>();
    return true;
}

bool LockableCollection::create()
{
    if (!openSession())
        return false;
    QDBusMessage create =
        QDBusMessage::createMethodCall(kService, kServicePath, kInternal, QStringLiteral("CreateWithMasterPassword"));
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Collection.Label"),
         QStringLiteral("Olto test %1").arg(QCoreApplication::applicationPid())}};
    create << properties << QVariant::fromValue(ServiceSecret{m_session, {}, m_password.toUtf8(), QStringLiteral("text/plain")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(create);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_error = QStringLiteral("CreateWithMasterPassword: ") + reply.errorMessage();
        return false;
    }
    m_collection = reply.arguments().first().value<QDBusObjectPath>();
    return !m_collection.path().isEmpty();
}

bool LockableCollection::storeItem(const QString &service, const QString &account, const QByteArray &value)
{
    const StringMap attributes{{QStringLiteral("service"), service},
                               {QStringLiteral("account"), account},
                               {QStringLiteral("xdg:schema"), QStringLiteral("com.kelzo.olto.Secret")}};
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("Olto test item")},
                                 {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    QDBusMessage store = QDBusMessage::createMethodCall(kService, m_collection.path(),
                                                        QStringLiteral("org.freedesktop.Secret.Collection"),
                                                        QStringLiteral("CreateItem"));
    store << properties << QVariant::fromValue(ServiceSecret{m_session, {}, value, QStringLiteral("application/octet-stream")})
          << true;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(store);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("CreateItem: ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool LockableCollection::lock()
{
    QDBusMessage lock = QDBusMessage::createMethodCall(kService, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{m_collection});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("Lock: ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool LockableCollection::unlock()
{
    if (!openSession())
        return false;
    QDBusMessage unlock =
        QDBusMessage::createMethodCall(kService, kServicePath, kInternal, QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(m_collection)
           << QVariant::fromValue(ServiceSecret{m_session, {}, m_password.toUtf8(), QStringLiteral("text/plain")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(unlock);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("UnlockWithMasterPassword: ") + reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace olto::test
