// olto-test: desktop
#include "agent/AgentQml.h"
#include "agent/AgentResultCardModel.h"
#include "agent/AgentResultPanelController.h"
#include "core/Scheduler.h"
#include "platform/FloatingWindowSupport.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/TestEnvironment.h"
#include "support/TypingWindow.h"
#include "support/ViewTestHarness.h"
#include "support/XTestPointer.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace olto;

namespace {
QList<Atom> atomsOf(Display *display, Window window, const char *property)
{
    QList<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success && data) {
        const auto *values = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            atoms.append(Atom(values[i]));
        XFree(data);
    }
    return atoms;
}

// What the view calls, counted.
class ViewActions : public QObject {
    Q_OBJECT
public:
    int followUps = 0;
    Q_INVOKABLE void followUp() { ++followUps; }
    Q_INVOKABLE void done() {}
    Q_INVOKABLE void expand() {}
};

// A light, ordinary window for the cards to float over in the screenshots.
class BackdropWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(232, 236, 242));
        painter.setPen(QColor(60, 64, 72));
        painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter, QStringLiteral("A window beneath the card"));
    }
};

AgentTaskResult sampleResult(const QString &summary = QStringLiteral("Booked the 9:40 train to Leeds and put it in your calendar."))
{
    return AgentTaskResult{QUuid::createUuid(), QUuid(QStringLiteral("{3a1c2f00-0000-4000-8000-5e0000000001}")),
                           QStringLiteral("Book a train to Leeds for Friday morning with a window seat"), summary};
}

void finishMove(AgentResultPanelController &controller)
{
    QPropertyAnimation *animation = controller.frameAnimation();
    if (animation->state() == QAbstractAnimation::Running)
        animation->setCurrentTime(animation->duration());
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QPoint globalCentre(QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}
} // namespace

// Counts the mouse button releases that reach a window: a click has been handled once its
// release has.
struct ReleaseCounter : QObject {
    int count = 0;
    explicit ReleaseCounter(QObject *window) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::MouseButtonRelease;
        return false;
    }
};

class TestAgentResultCardDesktop : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    test::XTestPointer m_pointer;
    Display *m_display = nullptr;

    // Moves the real pointer and waits until the cards' shared watch has seen it (its motion
    // event, or one poll without them).
    void moveAndPoll(ManualScheduler &clock, QPoint point)
    {
        m_pointer.moveTo(point);
        QTRY_COMPARE(QCursor::pos(), point);
        if (AgentResultPanelController::isPointerWatchEventDriven())
            QTRY_COMPARE(AgentResultPanelController::lastPointerSeen(), point);
        else
            clock.advance(AgentResultPanelController::pointerPollInterval);
    }

    // Waits until the view's own spring between the two forms has come to rest.
    static void waitForForm(AgentResultPanelController &controller)
    {
        QQuickItem *root = controller.panel()->rootObject();
        const double target = controller.model()->isExpanded() ? 1 : 0;
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(root->property("expansion").toDouble() - target) < 0.0005, test::realTimeBound(20000));
        QVERIFY(test::ViewTestHarness::waitForFrame(controller.panel()));
    }

    QQuickItem *item(AgentResultPanelController &controller, const QString &name)
    {
        QQuickItem *root = controller.panel() ? controller.panel()->rootObject() : nullptr;
        return root ? (root->objectName() == name ? root : root->findChild<QQuickItem *>(name)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_pointer.open());
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
    }
    void cleanupTestCase()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    void init()
    {
        // Start every test with the pointer at the left, away from the cards.
        m_pointer.moveTo(QPoint(available().x() + 40, available().y() + 400));
    }

    void theWindowFloatsWithoutFocus()
    {
        ScopedManualScheduler time;
        int followUps = 0;
        AgentResultPanelController controller([&](QUuid) { ++followUps; });
        controller.show(sampleResult(), QColor::fromRgbF(0.36f, 0.55f, 1.0f));
        QQuickView *panel = controller.panel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel, test::realTimeBound(5000)));
        QCOMPARE(panel->geometry(), AgentResultPanelController::frameFor(available(), true, 0));
        QVERIFY(panel->flags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(panel->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(panel->flags() & Qt::FramelessWindowHint);
        QCOMPARE(panel->flags() & Qt::WindowType_Mask, Qt::Tool);

        const Window window = Window(panel->winId());
        XWMHints *hints = XGetWMHints(m_display, window);
        QVERIFY(hints);
        QVERIFY(hints->flags & InputHint);
        QVERIFY(!hints->input);
        XFree(hints);
        const QList<Atom> states = atomsOf(m_display, window, "_NET_WM_STATE");
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_STICKY", False)));
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False)));
        // Out of the taskbar and the pager: a card is reached where it floats.
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False)));
        QVERIFY(states.contains(XInternAtom(m_display, "_NET_WM_STATE_SKIP_PAGER", False)));
        QVERIFY(controller.isWatchingPointer());

        // A dismissed card releases its window; shown again it makes a new one at its slot.
        int dismissals = 0;
        controller.setOnDismiss([&] { ++dismissals; });
        controller.setStackIndex(1);
        controller.dismiss();
        QCOMPARE(dismissals, 1);
        QVERIFY(!controller.panel());
        QVERIFY(!controller.model()->hasResult());
        QVERIFY(!controller.isWatchingPointer());
        controller.show(sampleResult(), Qt::red);
        QVERIFY(controller.panel());
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        QCOMPARE(controller.panel()->geometry(), AgentResultPanelController::frameFor(available(), true, 1));
        QCOMPARE(followUps, 0);
    }

    // Each slot keeps its top-right corner whether the card is expanded or a bubble.
    // A card the user opened (from the saved tasks) takes the keyboard from the application in
    // front; one that appears by itself leaves it there.
    void anOpenedCardTakesTheKeyboard()
    {
        ScopedManualScheduler time;
        test::TypingWindow editor;
        editor.setGeometry(QRect(available().x() + 40, available().y() + 300, 300, 200));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor, test::realTimeBound(5000)));
        editor.requestActivate();
        QTRY_VERIFY(editor.isActive());

        AgentResultPanelController controller([](QUuid) {});
        controller.show(sampleResult(), Qt::cyan);
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        QVERIFY(test::ViewTestHarness::waitForFrame(controller.panel()));
        QVERIFY(editor.isActive());
        QVERIFY(!controller.panel()->isActive());

        controller.takeKeyboard();
        QTRY_VERIFY(controller.panel()->isActive());
        QVERIFY(!editor.isActive());
        controller.dismiss();
    }

    void slotsKeepTheirCorner_data()
    {
        QTest::addColumn<int>("slot");
        for (int slot = 0; slot < 4; ++slot)
            QTest::addRow("slot %d", slot) << slot;
    }
    void slotsKeepTheirCorner()
    {
        QFETCH(int, slot);
        ScopedManualScheduler time;
        AgentResultPanelController controller([](QUuid) {});
        controller.setStackIndex(slot);
        controller.show(sampleResult(), Qt::cyan);
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        const QPoint corner(available().x() + available().width() - 12, available().y() + 8 + 64 * slot);
        auto cornerOf = [&] {
            const QRect frame = controller.panel()->geometry();
            return QPoint(frame.x() + frame.width(), frame.y());
        };
        QCOMPARE(cornerOf(), corner);
        QCOMPARE(controller.panel()->size(), QSize(340, 232));

        controller.collapse();
        QVERIFY(!controller.model()->isExpanded());
        QCOMPARE(controller.frameAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(controller.frameAnimation()->duration(), 340);
        finishMove(controller);
        QCOMPARE(controller.panel()->size(), QSize(88, 88));
        QCOMPARE(cornerOf(), corner);
        QVERIFY(!controller.isWatchingPointer()); // a bubble ignores the pointer

        controller.expand();
        QVERIFY(controller.model()->isExpanded());
        finishMove(controller);
        QCOMPARE(controller.panel()->size(), QSize(340, 232));
        QCOMPARE(cornerOf(), corner);
        if (slot == 2) {
            QCOMPARE(available().x() + available().width() - controller.panel()->geometry().right() - 1, 12);
            QCOMPARE(controller.panel()->geometry().top() - available().y(), 8 + 128);
        }
    }

    void hoverCollapsesAfterTheFirstMoveOutside()
    {
        ScopedManualScheduler time;
        ManualScheduler &clock = time.clock;
        AgentResultPanelController controller([](QUuid) {});
        controller.show(sampleResult(), Qt::cyan);
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        const QPoint outside(available().x() + 40, available().y() + 400);

        // A fresh card under a still pointer stays expanded.
        clock.advance(2.0);
        QVERIFY(controller.model()->isExpanded());
        QVERIFY(!controller.isCollapsePending());

        // Moving around outside does not postpone the collapse.
        moveAndPoll(clock, outside + QPoint(10, 0));
        QVERIFY(controller.isCollapsePending());
        clock.advance(0.3);
        moveAndPoll(clock, outside + QPoint(30, 5));
        clock.advance(0.2);
        QVERIFY(controller.model()->isExpanded());
        clock.advance(0.1);
        QVERIFY(!controller.model()->isExpanded());
        finishMove(controller);
        QCOMPARE(controller.panel()->size(), QSize(88, 88));

        // Entering the bubble's transparent margin, outside the 44-point tile, expands it.
        const QRect bubble = controller.panel()->geometry();
        m_pointer.moveTo(QPoint(bubble.right() - 4, bubble.top() + 4));
        QTRY_VERIFY(controller.model()->isExpanded());
        finishMove(controller);
        QCOMPARE(controller.panel()->size(), QSize(340, 232));

        // Back inside before 0.6 s keeps it expanded.
        const QRect card = controller.panel()->geometry();
        moveAndPoll(clock, outside);
        QVERIFY(controller.isCollapsePending());
        clock.advance(0.3);
        moveAndPoll(clock, card.center());
        QVERIFY(!controller.isCollapsePending());
        clock.advance(1.0);
        QVERIFY(controller.model()->isExpanded());

        // Leaving and staying outside past the delay, with the pointer back inside just before it
        // runs: the delayed collapse looks again and keeps the card.
        moveAndPoll(clock, outside);
        clock.advance(0.5);
        m_pointer.moveTo(card.center());
        QTRY_COMPARE(QCursor::pos(), card.center());
        clock.advance(0.1);
        QVERIFY(controller.model()->isExpanded());
    }

    // Cards at rest cost nothing: the expanded ones share one watch of the pointer that reads
    // motion events, and only a shown bubble moves, in fine steps.
    void restingCardsShareOneWatchAndOnlyABubbleBobs()
    {
        ScopedManualScheduler time;
        ManualScheduler &clock = time.clock;
        AgentResultPanelController first([](QUuid) {}), second([](QUuid) {});
        second.setStackIndex(1);
        first.show(sampleResult(), Qt::cyan);
        second.show(sampleResult(), Qt::magenta);
        QCOMPARE(AgentResultPanelController::pointerWatcherCount(), 2);
        QVERIFY(AgentResultPanelController::isPointerWatchEventDriven());
        QVERIFY(!first.isBobbing());

        QSignalSpy bobbed(second.model(), &AgentResultCardModel::bobOffsetChanged);
        second.collapse();
        QCOMPARE(AgentResultPanelController::pointerWatcherCount(), 1);
        QVERIFY(second.isBobbing());
        QList<double> offsets;
        for (int frame = 0; frame < 240; ++frame) {
            clock.advance(1.0 / 60);
            offsets.append(second.model()->bobOffset());
        }
        // Four seconds: a whole period, every position a whole pixel (the session's ratio is 1),
        // never further than the amplitude, and a change only for a move of one.
        QCOMPARE(second.model()->bobStep(), 1.0);
        QVERIFY(bobbed.count() >= 12);
        QVERIFY(bobbed.count() <= 16);
        for (double offset : offsets) {
            QCOMPARE(std::fmod(offset, second.model()->bobStep()), 0.0);
            QVERIFY(qAbs(offset) <= AgentResultCardModel::bobAmplitude + 0.5);
        }
        QVERIFY2(qAbs(offsets.last() - second.model()->bobOffsetNow()) <= second.model()->bobStep(),
                 qPrintable(QStringLiteral("%1 %2").arg(offsets.last()).arg(second.model()->bobOffsetNow())));

        second.expand();
        QVERIFY(!second.isBobbing());
        QCOMPARE(AgentResultPanelController::pointerWatcherCount(), 2);
        first.dismiss();
        second.dismiss();
        QCOMPARE(AgentResultPanelController::pointerWatcherCount(), 0);
        QVERIFY(!AgentResultPanelController::isPointerWatchEventDriven());
    }

    void clickingTheBubbleExpandsIt()
    {
        ScopedManualScheduler time;
        AgentResultPanelController controller([](QUuid) {});
        controller.show(sampleResult(), Qt::magenta);
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        controller.collapse();
        finishMove(controller);
        // The pointer arrives inside without a hover (it was moved there while the bubble was
        // somewhere else); a click still expands it.
        m_pointer.click(controller.panel()->geometry().center());
        QTRY_VERIFY(controller.model()->isExpanded());
    }

    void theViewsButtons()
    {
        ScopedManualScheduler time;
        QList<QUuid> followUps;
        int dismissals = 0;
        AgentResultPanelController controller([&](QUuid taskID) { followUps.append(taskID); });
        controller.setOnDismiss([&] { ++dismissals; });
        const AgentTaskResult result = sampleResult(QStringLiteral("First line\nSecond line — with a dash\n\n  indented ✓"));
        controller.show(result, Qt::green);
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        waitForForm(controller);

        // A screen reader says every control, the summary's scroll area and bar by name.
        // (Qt offers the selectable summary itself to the keyboard whatever its settings; that is
        // its own matter.)
        QStringList faults = test::screenReaderFaults(controller.panel());
        faults.removeIf([](const QString &fault) {
            return fault.startsWith(QLatin1String("a text offered to the keyboard: ")) && fault.endsWith(QLatin1String("(cardSummary)"));
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(test::accessibleFactsOf(controller.panel(), QStringLiteral("summaryScroll")).name, QStringLiteral("Result"));

        // The badge is a label: clicking it does nothing, once the click has reached the card.
        ReleaseCounter releases(controller.panel());
        m_pointer.click(globalCentre(item(controller, QStringLiteral("doneBadge"))));
        QTRY_COMPARE_WITH_TIMEOUT(releases.count, 1, test::realTimeBound(5000));
        QCOMPARE(dismissals, 0);
        QVERIFY(controller.panel());

        // Copy leaves exactly the summary on the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        m_pointer.click(globalCentre(item(controller, QStringLiteral("copyButton"))));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), result.summary);

        // The follow-up hands over the task; listening changes the button.
        m_pointer.click(globalCentre(item(controller, QStringLiteral("followUpButton"))));
        QTRY_COMPARE(followUps, QList<QUuid>{result.taskID});
        auto *text = item(controller, QStringLiteral("followUpText"));
        auto *symbol = item(controller, QStringLiteral("followUpSymbol"));
        auto *keyboard = item(controller, QStringLiteral("keyboardSymbol"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("Follow up with agent"));
        QVERIFY(symbol->property("source").toString().contains(QStringLiteral("mic.fill")));
        QVERIFY(keyboard->isVisible());
        controller.model()->setIsFollowUpListening(true);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Listening… tap to send"));
        QVERIFY(symbol->property("source").toString().contains(QStringLiteral("stop.circle.fill")));
        QVERIFY(!keyboard->isVisible());
        controller.model()->setIsFollowUpListening(false);
        QVERIFY(symbol->property("source").toString().contains(QStringLiteral("mic.fill")));
        QVERIFY(keyboard->isVisible());

        // The close button dismisses the card.
        m_pointer.click(globalCentre(item(controller, QStringLiteral("closeButton"))));
        QTRY_COMPARE(dismissals, 1);
        QVERIFY(!controller.panel());
    }

    // Without a result the view shows empty texts and Copy gives "", and its follow-up signal still
    // fires; the controller drops a follow-up without a result.
    void noResult()
    {
        AgentResultCardModel model;
        ViewActions actions;
        test::ViewTestHarness harness([](QQmlEngine &engine) { AgentQml::prepareEngine(engine); });
        QVERIFY2(harness.load(AgentQml::viewUrl(QStringLiteral("AgentResultCardView")),
                              {{QStringLiteral("model"), QVariant::fromValue(&model)},
                               {QStringLiteral("actions"), QVariant::fromValue<QObject *>(&actions)}}),
                 qPrintable(harness.errors()));
        QCOMPARE(harness.find(QStringLiteral("cardTitle"))->property("text").toString(), QString());
        QCOMPARE(harness.find(QStringLiteral("cardSummary"))->property("text").toString(), QString());
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QVERIFY(harness.click(QStringLiteral("copyButton")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString());
        QVERIFY(harness.click(QStringLiteral("followUpButton")));
        QCOMPARE(actions.followUps, 1);

        ScopedManualScheduler time;
        int followUps = 0;
        AgentResultPanelController controller([&](QUuid) { ++followUps; });
        controller.show(sampleResult(), Qt::green);
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        controller.model()->setResult(std::nullopt);
        controller.followUp();
        QCOMPARE(followUps, 0);
    }

    // The open card's buttons are on the Tab chain in reading order with the focus ring; Return
    // presses the one the keyboard is on; each offers a screen reader one Press.
    void keyboardReachesTheButtons()
    {
        AgentResultCardModel model;
        model.setResult(sampleResult());
        model.setIsExpanded(true);
        ViewActions actions;
        test::ViewTestHarness harness([](QQmlEngine &engine) { AgentQml::prepareEngine(engine); });
        QVERIFY2(harness.load(AgentQml::viewUrl(QStringLiteral("AgentResultCardView")),
                              {{QStringLiteral("model"), QVariant::fromValue(&model)},
                               {QStringLiteral("actions"), QVariant::fromValue<QObject *>(&actions)}}),
                 qPrintable(harness.errors()));
        QQuickWindow *window = harness.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));
        harness.settle(100);
        QCOMPARE(test::tabChain(window), (QStringList{"closeButton", "copyButton", "followUpButton"}));
        for (const QString &button : {QStringLiteral("closeButton"), QStringLiteral("copyButton"), QStringLiteral("followUpButton")})
            QCOMPARE(test::accessibleFactsOf(window, button).actions.count(QStringLiteral("Press")), 1);
        while (!harness.find(QStringLiteral("followUpButton"))->hasActiveFocus())
            harness.pressKey(Qt::Key_Tab);
        QVERIFY(!harness.savePng(QStringLiteral("agent-result-card-keyboard")).isEmpty());
        harness.pressKey(Qt::Key_Return);
        QCOMPARE(actions.followUps, 1);
    }

    // Both forms over an ordinary window, with a compositing manager as on a real desktop.
    void screenshotsOfBothForms()
    {
        qint64 compositor = 0;
        if (!FloatingWindowSupport::isCompositingManagerRunning()) {
            if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
                QSKIP("xcompmgr is not installed");
            QVERIFY(QProcess::startDetached(QStringLiteral("xcompmgr"), {}, QString(), &compositor));
            QTRY_VERIFY(FloatingWindowSupport::isCompositingManagerRunning());
        }
        auto stopCompositor = qScopeGuard([compositor] {
            if (compositor > 0)
                ::kill(pid_t(compositor), SIGTERM);
        });

        ScopedManualScheduler time;
        const QRect area = available();
        BackdropWindow backdrop;
        backdrop.setGeometry(area.x() + area.width() - 420, area.y(), 420, 320);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop, test::realTimeBound(5000)));

        AgentResultPanelController controller([](QUuid) {});
        controller.show(sampleResult(QStringLiteral("Booked the 9:40 train to Leeds, coach C seat 42 by the window. "
                                                    "The ticket is in your email and the trip is in your calendar "
                                                    "for Friday morning.")),
                        QColor::fromRgbF(0.6f, 0.42f, 0.98f));
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), test::realTimeBound(5000)));
        waitForForm(controller);
        const QRect shot(area.x() + area.width() - 400, area.y(), 400, 300);
        QImage expanded = QGuiApplication::primaryScreen()->grabWindow(0, shot.x(), shot.y(), shot.width(), shot.height()).toImage();
        QVERIFY(expanded.save(test::ViewTestHarness::artifactFolder() + QStringLiteral("/agent-result-card-expanded.png")));
        // The card is dark where it is drawn; the backdrop shows through its rounded corner.
        const QPoint cardCentre = controller.panel()->geometry().center() - shot.topLeft();
        QVERIFY(qGray(expanded.pixel(cardCentre.x(), cardCentre.y() - 40)) < 80);
        const QPoint corner = controller.panel()->geometry().topLeft() - shot.topLeft() + QPoint(1, 1);
        QVERIFY(qGray(expanded.pixel(corner)) > 150);

        controller.collapse();
        finishMove(controller);
        waitForForm(controller);
        QImage collapsed = QGuiApplication::primaryScreen()->grabWindow(0, shot.x(), shot.y(), shot.width(), shot.height()).toImage();
        QVERIFY(collapsed.save(test::ViewTestHarness::artifactFolder() + QStringLiteral("/agent-result-card-collapsed.png")));
        const QRect bubble = controller.panel()->geometry().translated(-shot.topLeft());
        QVERIFY(qGray(collapsed.pixel(bubble.topLeft() + QPoint(1, 1))) > 150); // the margin is transparent
        // Where the expanded card was, the backdrop is back.
        QVERIFY(qGray(collapsed.pixel(cardCentre.x() - 100, cardCentre.y() + 60)) > 150);
    }
};

QTEST_MAIN(TestAgentResultCardDesktop)
#include "tst_agentresultcarddesktop.moc"
