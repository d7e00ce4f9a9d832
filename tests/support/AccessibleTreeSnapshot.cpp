#include "support/AccessibleTreeSnapshot.h"

#include "core/ScreenGeometry.h"
#include "platform/AccessibilityReader.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>

namespace olto::test {

bool enableAccessibilityBus()
{
    QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Set"));
    enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    return QDBusConnection::sessionBus().call(enable).type() == QDBusMessage::ReplyMessage;
}

QList<AccessibleElementSnapshot> accessibleElementsOf(qint64 processId)
{
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    QList<std::shared_ptr<AccessibleNode>> roots;
    for (const AccessibleApplication &application : AccessibilityReader::shared().applications()) {
        if (application.processId == processId && application.root)
            roots.append(AccessibilityReader::shared().treeForWorkerThread(application.root));
    }
    if (roots.isEmpty())
        return {};
    // The walk asks the program once or more for every element, which takes seconds on a loaded
    // machine. It runs on a worker while this thread's event loop goes on, because the servers
    // the program talks to meanwhile (the local backend) live on this thread: held up for the
    // walk, they answered a stopped dictation after its deadline and the transcript was lost.
    QFutureWatcher<QList<AccessibleElementSnapshot>> walking;
    QEventLoop loop;
    QObject::connect(&walking, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    walking.setFuture(QtConcurrent::run([roots, primary] {
        QList<AccessibleElementSnapshot> elements;
        std::function<void(const std::shared_ptr<AccessibleNode> &, int)> walk = [&](const std::shared_ptr<AccessibleNode> &node,
                                                                                       int parent) {
            const AccessibleElementFacts facts = node->facts();
            const bool holdsText = facts.role == QLatin1String("AXTextField") || facts.role == QLatin1String("AXTextArea");
            elements.append({facts.role, facts.title.value_or(QString()), facts.description.value_or(QString()),
                             facts.isHidden, ScreenGeometry::qtFromGlobal(facts.extents, primary).toRect(), parent,
                             holdsText ? node->label(AccessibleLabel::Value).value_or(QString()) : QString()});
            const int index = int(elements.size()) - 1;
            for (const std::shared_ptr<AccessibleNode> &child : node->children())
                walk(child, index);
        };
        for (const std::shared_ptr<AccessibleNode> &root : roots)
            walk(root, -1);
        return elements;
    }));
    if (!walking.isFinished())
        loop.exec();
    return walking.result();
}

QStringList unnamedControlsOf(qint64 processId)
{
    static const QStringList controls{"AXButton", "AXCheckBox", "AXRadioButton", "AXTextField", "AXTextArea",
                                       "AXComboBox", "AXSlider", "AXLink", "AXMenuItem", "AXTab", "scroll bar"};
    const QList<AccessibleElementSnapshot> elements = accessibleElementsOf(processId);
    QStringList unnamed;
    const auto where = [](const AccessibleElementSnapshot &e) {
        return QStringLiteral("%1 at %2,%3").arg(e.role).arg(e.screenRect.x()).arg(e.screenRect.y());
    };
    for (const AccessibleElementSnapshot &e : elements) {
        if (e.isHidden)
            continue;
        if (controls.contains(e.role) && e.name.trimmed().isEmpty())
            unnamed << where(e);
        if (e.role == QLatin1String("scroll bar") && e.parent >= 0) {
            const AccessibleElementSnapshot &area = elements.at(e.parent);
            if (area.role == QLatin1String("AXGroup") && area.name.trimmed().isEmpty())
                unnamed << where(area) + QStringLiteral(" (a scroll area)");
        }
    }
    return unnamed;
}

QString accessibleTreeSummary(qint64 processId)
{
    QStringList lines;
    for (const AccessibleElementSnapshot &e : accessibleElementsOf(processId))
        if (!e.isHidden && !e.name.isEmpty())
            lines << e.role + QLatin1Char(' ') + e.name;
    return lines.join(QStringLiteral(" | "));
}

namespace {
QRect firstShownRect(qint64 processId, const std::function<bool(const AccessibleElementSnapshot &)> &matches,
                     int timeoutMs)
{
    QRect found;
    // A wait that runs out leaves the rectangle empty, which tells the caller it never showed.
    static_cast<void>(QTest::qWaitFor([&] {
        for (const AccessibleElementSnapshot &element : accessibleElementsOf(processId)) {
            if (matches(element) && !element.isHidden && !element.screenRect.isEmpty()) {
                found = element.screenRect;
                return true;
            }
        }
        return false;
    }, realTimeBound(timeoutMs)));
    return found;
}
} // namespace

QRect accessibleElementRect(qint64 processId, const QString &name, const QString &role, int timeoutMs)
{
    return firstShownRect(processId, [&](const AccessibleElementSnapshot &e) {
        return e.name == name && (role.isEmpty() || e.role == role);
    }, timeoutMs);
}

QRect settledAccessibleElementRect(qint64 processId, const QString &name, const QString &role, int timeoutMs)
{
    QRect previous = accessibleElementRect(processId, name, role, timeoutMs);
    if (previous.isEmpty())
        return {};
    QRect settled;
    static_cast<void>(QTest::qWaitFor([&] {
        QTest::qWait(150);
        const QRect now = accessibleElementRect(processId, name, role, 0);
        if (!now.isEmpty() && now == previous)
            settled = now;
        previous = now;
        return !settled.isEmpty();
    }, realTimeBound(timeoutMs)));
    return settled;
}

bool waitForKeyboardOn(const QString &name, QString &lastSeen, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        const FocusedElementLookup lookup = AccessibilityReader::shared().focusedElement();
        lastSeen = lookup.element ? lookup.element->roleName + QLatin1Char(' ') + lookup.element->name
                                  : QStringLiteral("nothing");
        return lookup.element && lookup.element->name == name;
    }, realTimeBound(timeoutMs));
}

} // namespace olto::test
