// Only the library's constants: none of its calls may run here (see the header).
#include <atspi/atspi-constants.h>

#include "platform/linux/AtspiFocusLookup.h"

#include "platform/linux/AtspiBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMap>
#include <algorithm>
#include <optional>

namespace olto::AtspiFocusLookup {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// An object on the accessibility bus; a null one has no bus name.
struct BusObject {
    QString busName;
    QString path;

    bool isNull() const { return busName.isEmpty() || path == QLatin1String(ATSPI_DBUS_PATH_NULL); }
};

using AtspiBus::argumentOf;

QVariant propertyOf(const QDBusMessage &reply)
{
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// The time one lookup may take, from its first D-Bus call to its last. Each call may wait what is
// left (at most the per-call limit), so a slow application cannot stretch the lookup past its
// budget call by call.
class LookupDeadline {
public:
    LookupDeadline(const QDBusConnection &bus, double callTimeoutSeconds, double maxLookupSeconds)
        : m_bus(bus), m_callMs(qint64(callTimeoutSeconds * 1000)), m_maxMs(qint64(maxLookupSeconds * 1000))
    {
        m_clock.start();
    }

    bool hasPassed() const { return m_clock.elapsed() >= m_maxMs; }

    // One call within the deadline: its reply, or none when no time was left or it failed.
    std::optional<QDBusMessage> call(const QString &busName, const QString &path, const QString &interface,
                                     const QString &method, const QVariantList &arguments = {}) const
    {
        const qint64 left = m_maxMs - m_clock.elapsed();
        if (left <= 0)
            return std::nullopt;
        const int ms = int(std::max<qint64>(1, std::min(m_callMs, left)));
        QDBusMessage message = QDBusMessage::createMethodCall(busName, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, ms);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return reply;
    }

    std::optional<QDBusMessage> call(const BusObject &object, const QString &interface, const QString &method,
                                     const QVariantList &arguments = {}) const
    {
        return call(object.busName, object.path, interface, method, arguments);
    }

    std::optional<QDBusMessage> accessible(const BusObject &object, const QString &method,
                                           const QVariantList &arguments = {}) const
    {
        return call(object, accessibleInterface, method, arguments);
    }

    std::optional<QDBusMessage> property(const BusObject &object, const QString &name,
                                         const QString &interface = accessibleInterface) const
    {
        return call(object, propertiesInterface, QStringLiteral("Get"), {interface, name});
    }

    std::optional<int> childCount(const BusObject &object) const
    {
        const std::optional<QDBusMessage> reply = property(object, QStringLiteral("ChildCount"));
        if (!reply)
            return std::nullopt;
        return propertyOf(*reply).toInt();
    }

    // The child at `index`; a null object when the call failed or there is none.
    BusObject childAt(const BusObject &object, int index) const
    {
        const std::optional<QDBusMessage> reply = accessible(object, QStringLiteral("GetChildAtIndex"), {index});
        BusObject child;
        if (!reply)
            return child;
        QDBusObjectPath path;
        const QDBusArgument reference = argumentOf(*reply);
        reference.beginStructure();
        reference >> child.busName >> path;
        reference.endStructure();
        child.path = path.path();
        return child;
    }

    std::optional<int> role(const BusObject &object) const
    {
        const std::optional<QDBusMessage> reply = accessible(object, QStringLiteral("GetRole"));
        if (!reply)
            return std::nullopt;
        return int(reply->arguments().value(0).toUInt());
    }

    // The state words; none when the call failed, as an element that states nothing.
    QList<uint> states(const BusObject &object) const
    {
        const std::optional<QDBusMessage> reply = accessible(object, QStringLiteral("GetState"));
        return reply ? AtspiBus::states(*reply) : QList<uint>();
    }

    std::optional<uint> processId(const BusObject &application) const
    {
        const std::optional<QDBusMessage> reply =
            call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                 {application.busName});
        if (!reply)
            return std::nullopt;
        return reply->arguments().value(0).toUInt();
    }

private:
    QDBusConnection m_bus;
    QElapsedTimer m_clock;
    qint64 m_callMs;
    qint64 m_maxMs;
};

// One bounded search for the focused element: a visit budget and a deadline over the whole walk.
class FocusSearch {
public:
    explicit FocusSearch(const LookupDeadline &deadline) : m_deadline(deadline) {}

    bool isOver() const { return m_deadline.hasPassed() || m_visits > maxVisits; }
    bool hasTimedOut() const { return m_didTimeOut; }

    std::optional<BusObject> find(const BusObject &desktop)
    {
        const qint64 ownPid = QCoreApplication::applicationPid();
        const std::optional<int> appCount = m_deadline.childCount(desktop);
        if (!appCount) {
            m_didTimeOut = true;
            return std::nullopt;
        }
        for (int i = 0; i < *appCount && !isOver(); ++i) {
            const BusObject app = m_deadline.childAt(desktop, i);
            if (app.isNull())
                continue;
            const std::optional<uint> pid = m_deadline.processId(app);
            if (!pid) {
                m_didTimeOut = true; // that application does not answer: leave it
                continue;
            }
            if (qint64(*pid) == ownPid)
                continue;
            // State reads tell no failure from no states, so ask the application once in a way
            // that does: one that does not answer is left after a single timeout.
            if (!m_deadline.role(app)) {
                m_didTimeOut = true;
                continue;
            }
            if (std::optional<BusObject> found = findInApplication(app))
                return found;
        }
        return std::nullopt;
    }

private:
    static constexpr int maxVisits = 4000;

    std::optional<BusObject> findInApplication(const BusObject &app)
    {
        const std::optional<int> windowCount = m_deadline.childCount(app);
        if (!windowCount) {
            m_didTimeOut = true;
            return std::nullopt;
        }
        for (int i = 0; i < *windowCount && !isOver(); ++i) {
            const BusObject window = m_deadline.childAt(app, i);
            if (window.isNull())
                continue;
            // Only the active window holds the keyboard focus; other windows may keep a stale one.
            if (!AtspiBus::hasState(m_deadline.states(window), ATSPI_STATE_ACTIVE))
                continue;
            if (std::optional<BusObject> found = findBelow(window))
                return found;
        }
        return std::nullopt;
    }

    std::optional<BusObject> findBelow(const BusObject &node)
    {
        ++m_visits;
        const QList<uint> states = m_deadline.states(node);
        const bool isFocused = AtspiBus::hasState(states, ATSPI_STATE_FOCUSED);
        const bool isShowing = AtspiBus::hasState(states, ATSPI_STATE_SHOWING);
        // Tables and lists that manage their descendants can be huge; their focus is not a field.
        const bool managesDescendants = AtspiBus::hasState(states, ATSPI_STATE_MANAGES_DESCENDANTS);
        if (isFocused && (managesDescendants || takesTextItself(node)))
            return node;
        if (!isFocused && (!isShowing || managesDescendants))
            return std::nullopt;
        const std::optional<int> childCount = m_deadline.childCount(node);
        if (!childCount) {
            m_didTimeOut = true;
            return isFocused ? std::optional<BusObject>(node) : std::nullopt;
        }
        for (int i = 0; i < *childCount && !isOver(); ++i) {
            const BusObject child = m_deadline.childAt(node, i);
            if (child.isNull())
                continue;
            if (std::optional<BusObject> found = findBelow(child))
                return found;
        }
        // Composite controls (an editable combo box) report the focus on themselves and on the
        // part that takes the keys; that part is the one the user types into.
        return isFocused ? std::optional<BusObject>(node) : std::nullopt;
    }

    // A focused text control is the answer even when parts of it (a scroll area's viewport) say
    // they are focused too.
    bool takesTextItself(const BusObject &object) const
    {
        const std::optional<int> role = m_deadline.role(object);
        if (!role)
            return true;
        return *role == ATSPI_ROLE_TEXT || *role == ATSPI_ROLE_ENTRY || *role == ATSPI_ROLE_PASSWORD_TEXT
            || *role == ATSPI_ROLE_DOCUMENT_TEXT || *role == ATSPI_ROLE_TERMINAL || *role == ATSPI_ROLE_PARAGRAPH;
    }

    const LookupDeadline &m_deadline;
    int m_visits = 0;
    bool m_didTimeOut = false;
};

AccessibleRole roleOf(int role, bool isSingleLine)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return AccessibleRole::TextField;
    case ATSPI_ROLE_TEXT:
        return isSingleLine ? AccessibleRole::TextField : AccessibleRole::TextArea;
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return AccessibleRole::TextArea;
    case ATSPI_ROLE_COMBO_BOX:
        return AccessibleRole::ComboBox;
    default:
        return AccessibleRole::Other;
    }
}

struct FocusResult {
    AccessibilityResult result = AccessibilityResult::NotAvailable;
    std::optional<BusObject> element;
};

FocusResult findFocused(const LookupDeadline &deadline, const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return {};
    FocusSearch search(deadline);
    const BusObject desktop{QStringLiteral(ATSPI_DBUS_NAME_REGISTRY), QStringLiteral(ATSPI_DBUS_PATH_ROOT)};
    if (std::optional<BusObject> found = search.find(desktop))
        return {AccessibilityResult::Success, std::move(found)};
    return {search.hasTimedOut() || search.isOver() ? AccessibilityResult::Failure
                                                    : AccessibilityResult::NoFocusedElement,
            std::nullopt};
}

} // namespace

FocusedElementLookup focusedElement(double callTimeoutSeconds, double maxLookupSeconds)
{
    const QDBusConnection bus = AtspiBus::connection();
    const LookupDeadline deadline(bus, callTimeoutSeconds, maxLookupSeconds);
    const FocusResult focus = findFocused(deadline, bus);
    if (!focus.element)
        return {focus.result, std::nullopt};
    const BusObject &object = *focus.element;

    const std::optional<int> role = deadline.role(object);
    if (!role)
        return {AccessibilityResult::Failure, std::nullopt};
    AccessibleElementInfo info;
    info.busName = object.busName;
    info.objectPath = object.path;
    if (deadline.hasPassed())
        return {AccessibilityResult::Failure, std::nullopt};
    if (const auto reply = deadline.accessible(object, QStringLiteral("GetRoleName")))
        info.roleName = reply->arguments().value(0).toString();

    if (deadline.hasPassed())
        return {AccessibilityResult::Failure, std::nullopt};
    const QList<uint> states = deadline.states(object);
    info.isEditable = AtspiBus::hasState(states, ATSPI_STATE_EDITABLE);
    info.isReadOnly = AtspiBus::hasState(states, ATSPI_STATE_READ_ONLY);
    info.role = roleOf(*role, AtspiBus::hasState(states, ATSPI_STATE_SINGLE_LINE));

    if (deadline.hasPassed())
        return {AccessibilityResult::Failure, std::nullopt};
    if (const auto reply = deadline.accessible(object, QStringLiteral("GetAttributes"))) {
        QMap<QString, QString> attributes;
        argumentOf(*reply) >> attributes;
        const auto placeholder = attributes.constFind(QStringLiteral("placeholder-text"));
        if (placeholder != attributes.constEnd())
            info.placeholderText = *placeholder;
    }
    if (deadline.hasPassed())
        return {AccessibilityResult::Failure, std::nullopt};
    if (const auto reply = deadline.property(object, QStringLiteral("Description")))
        info.description = propertyOf(*reply).toString();
    if (deadline.hasPassed())
        return {AccessibilityResult::Failure, std::nullopt};
    if (const auto reply = deadline.property(object, QStringLiteral("Name")))
        info.name = propertyOf(*reply).toString();
    return {AccessibilityResult::Success, std::move(info)};
}

FocusedSelectionLookup focusedSelection(double callTimeoutSeconds, double maxLookupSeconds)
{
    const QDBusConnection bus = AtspiBus::connection();
    const LookupDeadline deadline(bus, callTimeoutSeconds, maxLookupSeconds);
    const FocusResult focus = findFocused(deadline, bus);
    if (!focus.element)
        return {};
    const BusObject &object = *focus.element;
    // An element without the text interface answers this with an error, as one that hangs does:
    // either way there is no text to read.
    const auto count = deadline.call(object, textInterface, QStringLiteral("GetNSelections"));
    if (!count)
        return {};
    FocusedSelectionLookup lookup;
    lookup.hasTextElement = true;
    if (count->arguments().value(0).toInt() <= 0)
        return lookup;
    const auto range = deadline.call(object, textInterface, QStringLiteral("GetSelection"), {0});
    if (!range)
        return {};
    const int start = range->arguments().value(0).toInt(), end = range->arguments().value(1).toInt();
    if (end <= start)
        return lookup;
    const auto selected = deadline.call(object, textInterface, QStringLiteral("GetText"), {start, end});
    if (!selected)
        return {};
    lookup.selectedText = selected->arguments().value(0).toString();
    return lookup;
}

std::optional<AccessibleTextState> textState(const QString &busName, const QString &objectPath,
                                             double callTimeoutSeconds, double maxLookupSeconds)
{
    const QDBusConnection bus = AtspiBus::connection();
    if (!bus.isConnected())
        return std::nullopt;
    const LookupDeadline deadline(bus, callTimeoutSeconds, maxLookupSeconds);
    const BusObject object{busName, objectPath};
    if (object.isNull())
        return std::nullopt;
    // An element without the text interface answers with an error, as one that hangs does.
    const auto count = deadline.property(object, QStringLiteral("CharacterCount"), textInterface);
    const auto caret = count ? deadline.property(object, QStringLiteral("CaretOffset"), textInterface) : std::nullopt;
    if (!caret)
        return std::nullopt;
    AccessibleTextState state;
    state.characterCount = propertyOf(*count).toInt();
    state.caretOffset = propertyOf(*caret).toInt();
    // Pasted text replaces the selection, so it follows what comes before the selection.
    int insertion = std::clamp(state.caretOffset, 0, state.characterCount);
    const auto selections = deadline.call(object, textInterface, QStringLiteral("GetNSelections"));
    if (!selections)
        return std::nullopt;
    if (selections->arguments().value(0).toInt() > 0) {
        const auto range = deadline.call(object, textInterface, QStringLiteral("GetSelection"), {0});
        if (!range)
            return std::nullopt;
        const int start = range->arguments().value(0).toInt(), end = range->arguments().value(1).toInt();
        if (end > start)
            insertion = std::clamp(start, 0, insertion);
    }
    const int from = std::max(0, insertion - AccessibleTextState::maxTextBeforeInsertion);
    if (insertion > from) {
        const auto before = deadline.call(object, textInterface, QStringLiteral("GetText"), {from, insertion});
        if (!before)
            return std::nullopt;
        state.textBeforeInsertion = before->arguments().value(0).toString();
    }
    return state;
}

} // namespace olto::AtspiFocusLookup
