// olto-test: desktop
#include "app/OltoCursorColor.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "overlay/CapabilityShowcaseItem.h"
#include "overlay/OltoCapabilitiesShowcaseController.h"
#include "overlay/OltoKeyboardHintController.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/X11WindowProperties.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>


#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace olto;

namespace {
// An ordinary application window under the panels that has the keyboard focus and notes clicks.
class BeneathWindow : public QRasterWindow {
public:
    QList<QPoint> presses;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(226, 230, 236));
    }
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->position().toPoint()); }
};

// Depth-first through the visual children (a Repeater's delegates are not QObject children).
QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *findItem(OltoWalkthroughPanelController &controller, const QString &name)
{
    return findIn(controller.panel()->window()->rootObject(), name);
}

QPoint centreInWindow(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).center().toPoint();
}

bool isNear(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

namespace {
// Out of the taskbar and the pager, as a window manager reads the window's states.
bool staysOutOfWindowLists(QWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const QList<unsigned long> states = test::windowProperty32(display, window->winId(), "_NET_WM_STATE", XA_ATOM);
    return states.contains(XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False))
           && states.contains(XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False));
}

} // namespace

class TestWalkthroughPanelsDesktop : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    Display *m_display = nullptr;
    std::unique_ptr<BeneathWindow> m_beneath;

    QString artifact(const QString &name) { return test::ViewTestHarness::artifactFolder() + QLatin1Char('/') + name; }

    // Never focused, and a click over the card reaches the window beneath.
    void checkClickThroughAndFocus(QQuickView *window, QPoint inWindow)
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        QVERIFY(focus != Window(window->winId()));
        QCOMPARE(QGuiApplication::focusWindow(), m_beneath.get());
        const QPoint target = window->mapToGlobal(inWindow);
        m_beneath->presses.clear();
        XTestFakeMotionEvent(m_display, -1, target.x(), target.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        QTRY_COMPARE(m_beneath->presses.size(), 1);
        QCOMPARE(m_beneath->presses.first(), m_beneath->mapFromGlobal(target));
        QCOMPARE(QGuiApplication::focusWindow(), m_beneath.get());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        m_beneath = std::make_unique<BeneathWindow>();
        m_beneath->setGeometry(screen.center().x() - 300, screen.center().y() - 340, 600, 680);
        m_beneath->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_beneath.get(), test::realTimeBound(5000)));
        m_beneath->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_beneath.get(), test::realTimeBound(5000)));
    }
    void cleanupTestCase()
    {
        m_beneath.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    void keyboardHintWithLitKeys()
    {
        // Green keys, so the lit colour cannot be the default blue by chance.
        UserDefaults::standard().setValue(QString::fromLatin1(OltoCursorColors::userDefaultsKey), QStringLiteral("green"));
        const QColor accent = OltoCursorColors::color(OltoCursorColor::green);
        ScopedManualScheduler time;
        OltoKeyboardHintController controller;
        const quint64 presentation = controller.show();
        QQuickView *window = controller.panel()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        QVERIFY(staysOutOfWindowLists(window));
        QCoreApplication::processEvents();
        time.clock.advance(1.0);

        // The caption's line keeps one line's height while it is empty.
        QQuickItem *captionLine = findItem(controller, QStringLiteral("captionLine"));
        QVERIFY(captionLine);
        const double emptyHeight = captionLine->height();
        QVERIFY(emptyHeight > 10);

        controller.highlight({QStringLiteral("control"), QStringLiteral("option")},
                             QStringLiteral("Hold Ctrl + Alt  —  talk to Olto"));
        time.clock.advance(1.0);
        QCOMPARE(captionLine->height(), emptyHeight);

        const QImage image = window->grabWindow();
        QVERIFY(image.save(artifact(QStringLiteral("keyboard-hint-ctrl-alt.png"))));
        QQuickItem *control = findItem(controller, QStringLiteral("key_control"));
        QQuickItem *shift = findItem(controller, QStringLiteral("key_shift"));
        QVERIFY(control && shift);
        // A lit key is filled with the cursor colour near its top (clear of its glyph); a dark
        // one is not.
        const QRectF controlRect = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        const QColor litPixel = image.pixelColor(QPointF(controlRect.left() + 4, controlRect.top() + 3).toPoint());
        QVERIFY2(isNear(litPixel, accent, 40), qPrintable(litPixel.name() + QStringLiteral(" vs ") + accent.name()));
        const QRectF shiftRect = shift->mapRectToScene(QRectF(0, 0, shift->width(), shift->height()));
        const QColor darkPixel = image.pixelColor(QPointF(shiftRect.left() + 4, shiftRect.top() + 3).toPoint());
        QVERIFY2(!isNear(darkPixel, accent, 60), qPrintable(darkPixel.name()));
        QCOMPARE(qRound(controlRect.height()), qRound(25 * 1.08));

        checkClickThroughAndFocus(window, centreInWindow(findItem(controller, QStringLiteral("card"))));

        controller.hide(presentation);
        time.clock.advance(0.31);
        QVERIFY(!window->isVisible());
        UserDefaults::standard().remove(QString::fromLatin1(OltoCursorColors::userDefaultsKey));
    }

    void showcaseWithOneCardSingledOut()
    {
        ScopedManualScheduler time;
        OltoCapabilitiesShowcaseController controller;
        const quint64 presentation = controller.show();
        QQuickView *window = controller.panel()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        QVERIFY(staysOutOfWindowLists(window));
        QCoreApplication::processEvents();
        time.clock.advance(1.0);
        controller.highlight(1);
        time.clock.advance(1.0);
        QQuickItem *highlighted = findItem(controller, QStringLiteral("capabilityCard1"));
        QQuickItem *dimmed = findItem(controller, QStringLiteral("capabilityCard2"));
        QVERIFY(highlighted && dimmed);
        QCOMPARE(highlighted->scale(), 1.03);
        QCOMPARE(dimmed->opacity(), 0.5);
        QVERIFY(window->grabWindow().save(artifact(QStringLiteral("capabilities-showcase-card-1.png"))));
        // A screen reader finds the header and the six cards as rows of a list, each by its title
        // with its blurb, the singled-out one selected.
        QStringList rows;
        QStringList texts;
        QStringList selected;
        for (const test::AccessibleFacts &fact : test::accessibleFacts(window)) {
            if (fact.role == QLatin1String("ListItem") && fact.parentRole == QLatin1String("List"))
                rows << fact.name + QStringLiteral(": ") + fact.description;
            if (fact.role == QLatin1String("StaticText"))
                texts << fact.name;
            if (fact.isSelected)
                selected << fact.name;
        }
        QStringList expectedRows;
        for (const CapabilityShowcaseItem &item : capabilityShowcaseItems())
            expectedRows << item.title + QStringLiteral(": ") + item.blurb;
        QCOMPARE(rows, expectedRows);
        QCOMPARE(texts, (QStringList{QStringLiteral("Here's what I can do"), QStringLiteral("Hold Ctrl+Alt and just ask me anything")}));
        QCOMPARE(selected, QStringList{capabilityShowcaseItems().at(1).title});
        checkClickThroughAndFocus(window, centreInWindow(highlighted));
        controller.hide(presentation);
        time.clock.advance(0.31);
        QVERIFY(!window->isVisible());
    }
};

QTEST_MAIN(TestWalkthroughPanelsDesktop)
#include "tst_walkthroughpanelsdesktop.moc"
