#include "support/ViewTestHarness.h"

#include "app/Theme.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QDir>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace olto::test {

namespace {
QQuickItem *findIn(QQuickItem *item, const QString &objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, objectName))
            return found;
    }
    return nullptr;
}

bool isShown(const QQuickItem *item)
{
    for (const QQuickItem *it = item; it; it = it->parentItem()) {
        if (!it->isVisible())
            return false;
    }
    return true;
}
} // namespace

ViewTestHarness::ViewTestHarness(std::function<void(QQmlEngine &)> prepareEngine)
    : m_engine(std::make_unique<QQmlEngine>()), m_window(std::make_unique<QQuickWindow>())
{
    // What shows where the view draws nothing (offscreen windows have no alpha: black).
    m_window->setColor(Qt::transparent);
    // The controls' palette, as every Olto window has it.
    Theme::shared().applyControlsPalette(m_window->contentItem());
    if (prepareEngine)
        prepareEngine(*m_engine);
}

ViewTestHarness::~ViewTestHarness()
{
    delete m_root;
    m_window.reset();
    m_engine.reset();
}

bool ViewTestHarness::load(const QUrl &url, const QVariantMap &initialProperties)
{
    QQmlComponent component(m_engine.get(), url);
    // Hung into the window before completion, as a view is in the app, so items that set up
    // window-wide state on completion (cursors, focus) find their window.
    QObject *object = component.beginCreate(m_engine->rootContext());
    if (!object) {
        m_errors = component.errorString();
        return false;
    }
    component.setInitialProperties(object, initialProperties);
    m_root = qobject_cast<QQuickItem *>(object);
    if (m_root)
        m_root->setParentItem(m_window->contentItem());
    component.completeCreate();
    if (component.isError()) {
        m_errors = component.errorString();
        delete object;
        m_root = nullptr;
        return false;
    }
    if (!m_root) {
        m_errors = QStringLiteral("the view's root is not an Item");
        delete object;
        return false;
    }
    auto resize = [this] {
        m_window->resize(qMax(1, qCeil(m_root->width())), qMax(1, qCeil(m_root->height())));
    };
    QObject::connect(m_root, &QQuickItem::widthChanged, m_window.get(), resize);
    QObject::connect(m_root, &QQuickItem::heightChanged, m_window.get(), resize);
    resize();
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get(), test::realTimeBound(5000))) {
        m_errors = QStringLiteral("the window was never exposed");
        return false;
    }
    settle();
    return true;
}

QQuickItem *ViewTestHarness::find(const QString &objectName) const
{
    return findIn(m_root, objectName);
}

bool ViewTestHarness::click(const QString &objectName)
{
    QQuickItem *item = find(objectName);
    if (!item || !isShown(item) || !item->isEnabled())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), m_window->size()).contains(centre))
        return false;
    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle(0);
    return true;
}

bool ViewTestHarness::typeText(const QString &objectName, const QString &text)
{
    QQuickItem *item = find(objectName);
    if (!item || !isShown(item) || !item->isEnabled())
        return false;
    item->forceActiveFocus(Qt::MouseFocusReason);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(m_window.get(), Qt::Key_Return);
        else if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            QTest::keyClick(m_window.get(), char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, m_window.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    settle(0);
    return true;
}

bool ViewTestHarness::hover(const QString &objectName, std::optional<QPointF> at)
{
    QQuickItem *item = find(objectName);
    if (!item || !isShown(item))
        return false;
    const QPointF point = item->mapToScene(at.value_or(QPointF(item->width() / 2, item->height() / 2)));
    if (!QRectF(QPointF(0, 0), m_window->size()).contains(point))
        return false;
    QTest::mouseMove(m_window.get(), point.toPoint());
    settle(0);
    return true;
}

void ViewTestHarness::unhover()
{
    // A move to a point outside the window reaches it as the mouse leaving.
    QTest::mouseMove(m_window.get(), QPoint(-10, -10));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_window.get(), &leave);
    settle(0);
}

bool ViewTestHarness::scroll(const QString &objectName, int steps)
{
    QQuickItem *item = find(objectName);
    if (!item || !isShown(item))
        return false;
    const QPointF local = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), m_window->size()).contains(local))
        return false;
    const QPointF global = m_window->mapToGlobal(local.toPoint());
    // One notch of a wheel is 120 eighths of a degree; turning it towards the user is negative.
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Each notch a little later than the one before, as a hand turns a wheel: views that measure
    // the wheel's speed ignore events that all carry one time.
    static ulong eventTime = 1000;
    eventTime += 100;
    wheel.setTimestamp(eventTime);
    QCoreApplication::sendEvent(m_window.get(), &wheel);
    settle(0);
    return true;
}

bool ViewTestHarness::scrollToEnd(const QString &objectName)
{
    QQuickItem *flickable = find(objectName);
    if (!flickable)
        return false;
    // The wheel starts an animation of the content, which a loaded machine draws late and in
    // few steps: what stands for "over" is the flickable's own end of the movement.
    const auto isStill = [flickable] { return !flickable->property("moving").toBool(); };
    for (int turns = 0; turns < 50 && !flickable->property("atYEnd").toBool(); ++turns) {
        if (!scroll(objectName, 3) || !QTest::qWaitFor(isStill, realTimeBound(5000)))
            return false;
    }
    return flickable->property("atYEnd").toBool() && isStill();
}

QRectF ViewTestHarness::scrollBarHandle(const QString &flickable)
{
    QQuickItem *list = find(flickable);
    QQuickItem *bar = find(flickable + QStringLiteral("ScrollBar"));
    auto *handle = bar ? bar->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!list || !handle)
        return {};
    bar->setProperty("active", true);
    settle(0);
    return handle->mapRectToItem(list, handle->boundingRect());
}

void ViewTestHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window.get(), key, modifiers);
    settle(0);
}

void ViewTestHarness::settle(int milliseconds)
{
    QCoreApplication::processEvents();
    if (milliseconds > 0)
        QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
}

QImage ViewTestHarness::grab()
{
    settle();
    return m_window->grabWindow();
}

bool ViewTestHarness::waitForFrame(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(realTimeBound(5000));
}

QString ViewTestHarness::artifactFolder()
{
    const QString fromEnv = qEnvironmentVariable("OLTO_TEST_ARTIFACTS");
    return fromEnv.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("view-screenshots")) : fromEnv;
}

QString ViewTestHarness::savePng(const QString &name)
{
    const QString folder = artifactFolder();
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    return grab().save(path, "PNG") ? path : QString();
}

QStringList ViewTestHarness::shownTexts() const
{
    QStringList texts;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        const QByteArray type = item->metaObject()->className();
        if (type.startsWith("QQuickText") && !type.startsWith("QQuickTextInput")) {
            const QString text = item->property("text").toString();
            if (!text.isEmpty())
                texts << text;
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    if (m_window)
        walk(m_window->contentItem());
    return texts;
}

QStringList ViewTestHarness::accessibleElements() const
{
    QStringList elements;
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *element) {
        if (!element || !element->isValid())
            return;
        if (element->state().invisible)
            return;
        elements << QString::fromLatin1(roles.valueToKey(element->role())) + QLatin1Char(' ')
                        + element->text(QAccessible::Name);
        for (int i = 0; i < element->childCount(); ++i)
            walk(element->child(i));
    };
    if (m_window)
        walk(QAccessible::queryAccessibleInterface(m_window.get()));
    return elements;
}

} // namespace olto::test
