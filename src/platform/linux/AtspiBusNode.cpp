// libatspi and glib use "signals" as an identifier, so they come before any Qt header.
#include <atspi/atspi.h>

#include "platform/linux/AtspiBusNode.h"

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiConversions.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QRectF>

namespace olto {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// How many siblings' questions are out at a time: enough to keep the application answering while
// the walk reads, few enough that the last of them is answered well within one call's time-out.
constexpr qsizetype askAhead = 32;

using AtspiBus::argumentOf;

} // namespace

struct AtspiBusNode::Siblings {
    QList<std::weak_ptr<AtspiBusNode>> nodes;
    qsizetype askedUpTo = 0; // nodes before this have been asked

    void askThrough(qsizetype last)
    {
        for (; askedUpTo < nodes.size() && askedUpTo <= last; ++askedUpTo) {
            if (const std::shared_ptr<AtspiBusNode> node = nodes.at(askedUpTo).lock())
                node->ask();
        }
    }
};

AtspiBusNode::AtspiBusNode(QString busName, QString path, std::shared_ptr<Context> context)
    : m_busName(std::move(busName)), m_path(std::move(path)), m_context(std::move(context))
{
}

AtspiBusNode::~AtspiBusNode() = default;

void AtspiBusNode::ask()
{
    if (m_pending || m_facts || m_context->isUnresponsive)
        return;
    const QDBusConnection bus = AtspiBus::connection();
    const auto send = [&](const QString &interface, const QString &method, const QVariantList &arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(m_busName, m_path, interface, method);
        message.setArguments(arguments);
        return bus.asyncCall(message, m_context->callTimeoutMs);
    };
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    m_pending = std::make_unique<Pending>(Pending{
        send(accessibleInterface, QStringLiteral("GetRole")),
        send(accessibleInterface, QStringLiteral("GetState")),
        send(properties, QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Name")}),
        send(properties, QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Description")}),
        send(QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {uint(ATSPI_COORD_TYPE_SCREEN)}),
        send(accessibleInterface, QStringLiteral("GetChildren")),
    });
}

const AccessibleElementFacts &AtspiBusNode::answers()
{
    if (m_facts)
        return *m_facts;
    if (m_siblings)
        m_siblings->askThrough(m_index + askAhead);
    ask();
    m_facts.emplace();
    if (!m_pending)
        return *m_facts;
    // An answer, or none when the call failed; a call that ran out of time marks the application
    // as hung, and once it is, nothing more is waited for.
    const auto answer = [this](QDBusPendingCall &call) -> std::optional<QDBusMessage> {
        if (m_context->isUnresponsive)
            return std::nullopt;
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            return reply;
        if (AtspiBus::ranOutOfTime(reply))
            m_context->isUnresponsive = true;
        return std::nullopt;
    };
    AccessibleElementFacts &facts = *m_facts;
    QList<uint> states;
    if (const auto reply = answer(m_pending->states))
        states = AtspiBus::states(*reply);
    if (const auto reply = answer(m_pending->role)) {
        const int role = int(reply->arguments().value(0).toUInt());
        facts.role = AtspiConversions::agentRoleName(role, AtspiBus::hasState(states, ATSPI_STATE_MULTI_LINE));
        if (facts.role.isEmpty()) {
            gchar *name = atspi_role_get_name(AtspiRole(role));
            facts.role = QString::fromUtf8(name);
            g_free(name);
        }
    }
    // Unread states do not hide an element.
    facts.isHidden = !states.isEmpty()
        && (!AtspiBus::hasState(states, ATSPI_STATE_VISIBLE) || !AtspiBus::hasState(states, ATSPI_STATE_SHOWING));
    if (const auto reply = answer(m_pending->name))
        facts.title = reply->arguments().value(0).value<QDBusVariant>().variant().toString();
    if (const auto reply = answer(m_pending->description))
        facts.description = reply->arguments().value(0).value<QDBusVariant>().variant().toString();
    if (const auto reply = answer(m_pending->extents)) {
        int x = 0, y = 0, width = 0, height = 0;
        const QDBusArgument rect = argumentOf(*reply);
        rect.beginStructure();
        rect >> x >> y >> width >> height;
        rect.endStructure();
        facts.extents = AtspiConversions::globalFromScreenExtents(QRectF(x, y, width, height),
                                                                  m_context->primaryGeometry,
                                                                  m_context->devicePixelRatio);
    }
    return facts;
}

QList<std::shared_ptr<AccessibleNode>> AtspiBusNode::readChildren()
{
    if (m_children)
        return *m_children;
    answers();
    m_children.emplace();
    if (!m_pending || m_context->isUnresponsive)
        return *m_children;
    m_pending->children.waitForFinished();
    const QDBusMessage reply = m_pending->children.reply();
    m_pending.reset(); // every answer is read now
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (AtspiBus::ranOutOfTime(reply))
            m_context->isUnresponsive = true;
        return *m_children;
    }
    auto siblings = std::make_shared<Siblings>();
    const QDBusArgument list = argumentOf(reply);
    list.beginArray();
    while (!list.atEnd()) {
        QString busName;
        QDBusObjectPath path;
        list.beginStructure();
        list >> busName >> path;
        list.endStructure();
        if (busName.isEmpty() || path.path() == QLatin1String("/org/a11y/atspi/null"))
            continue;
        auto node = std::make_shared<AtspiBusNode>(busName, path.path(), m_context);
        node->m_siblings = siblings;
        node->m_index = m_children->size();
        siblings->nodes.append(node);
        m_children->append(std::move(node));
    }
    list.endArray();
    siblings->askThrough(askAhead - 1);
    return *m_children;
}

AccessibleElementFacts AtspiBusNode::facts()
{
    return answers();
}

QList<std::shared_ptr<AccessibleNode>> AtspiBusNode::children()
{
    return readChildren();
}

QString AtspiBusNode::role()
{
    return answers().role;
}

std::optional<QString> AtspiBusNode::label(AccessibleLabel which)
{
    switch (which) {
    case AccessibleLabel::Title:
        return answers().title;
    case AccessibleLabel::Description:
        return answers().description;
    case AccessibleLabel::Value: {
        const std::optional<QDBusMessage> reply =
            callNow(QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1}); // -1: through the end
        if (!reply)
            return std::nullopt;
        return reply->arguments().value(0).toString();
    }
    case AccessibleLabel::LabelValue:
        return labelledByName();
    case AccessibleLabel::Identifier: {
        const std::optional<QDBusMessage> reply = callNow(QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"),
                                                          {accessibleInterface, QStringLiteral("AccessibleId")});
        if (!reply)
            return std::nullopt;
        return reply->arguments().value(0).value<QDBusVariant>().variant().toString();
    }
    case AccessibleLabel::Help:
        return attribute(QStringLiteral("help-text"));
    case AccessibleLabel::Placeholder:
        return attribute(QStringLiteral("placeholder-text"));
    }
    return std::nullopt;
}

std::optional<QDBusMessage> AtspiBusNode::callNow(const QString &interface, const QString &method,
                                                  const QVariantList &arguments)
{
    if (m_context->isUnresponsive)
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(m_busName, m_path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = AtspiBus::connection().call(message, QDBus::Block, m_context->callTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return reply;
    if (AtspiBus::ranOutOfTime(reply))
        m_context->isUnresponsive = true;
    return std::nullopt;
}

std::optional<QString> AtspiBusNode::labelledByName()
{
    const std::optional<QDBusMessage> reply = callNow(accessibleInterface, QStringLiteral("GetRelationSet"));
    if (!reply)
        return std::nullopt;
    // a(ua(so)): each relation's type and its targets; the first target of "labelled by" names it.
    std::optional<std::pair<QString, QString>> label;
    const QDBusArgument relations = argumentOf(*reply);
    relations.beginArray();
    while (!relations.atEnd()) {
        uint type = 0;
        relations.beginStructure();
        relations >> type;
        relations.beginArray();
        while (!relations.atEnd()) {
            QString busName;
            QDBusObjectPath path;
            relations.beginStructure();
            relations >> busName >> path;
            relations.endStructure();
            if (!label && type == uint(ATSPI_RELATION_LABELLED_BY))
                label.emplace(busName, path.path());
        }
        relations.endArray();
        relations.endStructure();
    }
    relations.endArray();
    if (!label)
        return std::nullopt;
    AtspiBusNode target(label->first, label->second, m_context);
    return target.answers().title;
}

std::optional<QString> AtspiBusNode::attribute(const QString &key)
{
    const std::optional<QDBusMessage> reply = callNow(accessibleInterface, QStringLiteral("GetAttributes"));
    if (!reply)
        return std::nullopt;
    QMap<QString, QString> attributes;
    argumentOf(*reply) >> attributes;
    const auto found = attributes.constFind(key);
    if (found == attributes.constEnd())
        return std::nullopt;
    return *found;
}

int AtspiBusNode::press()
{
    const std::optional<QDBusMessage> interfaces = callNow(accessibleInterface, QStringLiteral("GetInterfaces"));
    if (!interfaces)
        return -2;
    const QString actionInterface = QStringLiteral("org.a11y.atspi.Action");
    if (!interfaces->arguments().value(0).toStringList().contains(actionInterface))
        return -1;
    const std::optional<QDBusMessage> actions = callNow(actionInterface, QStringLiteral("GetActions"));
    if (!actions)
        return -2;
    // a(sss): each action's name, description and key binding, in index order.
    const QDBusArgument list = argumentOf(*actions);
    int found = -1;
    list.beginArray();
    for (int index = 0; !list.atEnd(); ++index) {
        QString name, description, keyBinding;
        list.beginStructure();
        list >> name >> description >> keyBinding;
        list.endStructure();
        name = name.toLower();
        if (found < 0
            && (name == QLatin1String("press") || name == QLatin1String("click") || name == QLatin1String("activate")
                || name == QLatin1String("toggle")))
            found = index;
    }
    list.endArray();
    if (found < 0)
        return -1;
    const std::optional<QDBusMessage> done = callNow(actionInterface, QStringLiteral("DoAction"), {found});
    return done && done->arguments().value(0).toBool() ? 0 : -2;
}

bool AtspiBusNode::grabFocus()
{
    const std::optional<QDBusMessage> done =
        callNow(QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"));
    return done && done->arguments().value(0).toBool();
}

bool AtspiBusNode::setText(const QString &text)
{
    const std::optional<QDBusMessage> done =
        callNow(QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text});
    return done && done->arguments().value(0).toBool();
}

bool AtspiBusNode::isHidden()
{
    return answers().isHidden;
}

GlobalRect AtspiBusNode::extents()
{
    return answers().extents;
}

int AtspiBusNode::childCount()
{
    return int(readChildren().size());
}

std::shared_ptr<AccessibleNode> AtspiBusNode::child(int index)
{
    return readChildren().value(index);
}

} // namespace olto
