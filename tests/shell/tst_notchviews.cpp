#include "agent/OltoAgentManager.h"
#include "companion/CompanionManager.h"
#include "shell/NotchHandleViewModel.h"
#include "shell/NotchStatusFormulas.h"
#include "shell/ShellQmlModule.h"
#include "support/DrivenCompanion.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using VS = CompanionVoiceState;

namespace {
using test::DrivenCompanion;

QString screenshotDir()
{
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Whether any pixel in `rect` of `image` is close to `color` drawn at some opacity (the dots fade
// between 0.45 and 1) over the status bar's surface.
bool containsColour(const QImage &image, const QRect &rect, const QColor &color)
{
    const QColor surface = NotchStatusFormulas::surfaceColor();
    for (double a = 0.45; a <= 1.0001; a += 0.05) {
        const int r = int(color.red() * a + surface.red() * (1 - a));
        const int g = int(color.green() * a + surface.green() * (1 - a));
        const int b = int(color.blue() * a + surface.blue() * (1 - a));
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - r) < 14 && std::abs(c.green() - g) < 14 && std::abs(c.blue() - b) < 14)
                    return true;
            }
    }
    return false;
}
} // namespace

class TestNotchViews : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    DrivenCompanion *m_companion = nullptr;
    NotchHandleViewModel *m_model = nullptr;
    QQuickView *m_view = nullptr;

    QQuickItem *find(const char *name) { return m_view->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    QImage settleAndGrab()
    {
        // Let the 0.42 s transitions finish.
        QTest::qWait(700);
        return m_view->grabWindow();
    }

private slots:
    void initTestCase()
    {
        m_companion = new DrivenCompanion();
        m_model = new NotchHandleViewModel(m_companion, m_companion->oltoAgentManager());
        m_view = new QQuickView();
        registerShellQmlModule(m_view->engine());
        m_view->setColor(QColor(40, 40, 48));
        m_view->setInitialProperties({{"model", QVariant::fromValue(m_model)}});
        m_view->setSource(QUrl("qrc:/Olto/Shell/NotchHandleView.qml"));
        QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(m_view->errors())));
        m_view->resize(460, 36);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view, test::realTimeBound(5000)));
    }

    void cleanupTestCase()
    {
        delete m_view;
        delete m_model;
        delete m_companion;
    }

    void idleCapsule()
    {
        QImage image = settleAndGrab();
        image.save(screenshotDir() + "/notch-idle.png");
        QQuickItem *capsule = find("notchIdleCapsule");
        QVERIFY(capsule);
        QVERIFY(capsule->isVisible());
        QCOMPARE(capsule->width(), 74.0);
        QCOMPARE(capsule->y(), 6.0);
        QVERIFY(!find("notchStatusHUD")->isVisible());
        // The capsule's dark surface at its centre row, away from the icon.
        QVERIFY(containsColour(image, QRect(200, 16, 8, 4), NotchStatusFormulas::surfaceColor()));
    }

    void hoverWidensAndOpens()
    {
        QSignalSpy opens(m_model, &NotchHandleViewModel::hoverOpenRequested);
        QTest::mouseMove(m_view, QPoint(230, 17));
        QTRY_COMPARE(opens.count(), 1);
        QTRY_COMPARE(find("notchIdleCapsule")->width(), 82.0);
        settleAndGrab().save(screenshotDir() + "/notch-idle-hover.png");
        QSignalSpy taps(m_model, &NotchHandleViewModel::tapped);
        QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(230, 17));
        QCOMPARE(taps.count(), 1);
        QTest::mouseMove(m_view, QPoint(20, 30));
        QTRY_COMPARE(find("notchIdleCapsule")->width(), 74.0);
        QCOMPARE(opens.count(), 1);
    }

    // Thinking: three dots of 6 × 6 points, 5 apart, each pulsing about its own centre.
    void thinkingDotsKeepTheirSize()
    {
        m_companion->setVoiceState(VS::Processing);
        const QImage image = settleAndGrab();
        QQuickItem *dots = find("notchThinkingDots");
        QVERIFY(dots && dots->isVisible());
        QCOMPARE(dots->property("spacing").toReal(), 5.0);
        QList<QQuickItem *> circles;
        for (QQuickItem *child : dots->childItems())
            if (child->width() > 0)
                circles.append(child);
        QCOMPARE(circles.size(), 3);
        for (QQuickItem *dot : circles) {
            QCOMPARE(dot->size(), QSizeF(6, 6));
            QCOMPARE(dot->property("radius").toReal(), 3.0);
        }
        QCOMPARE(circles[1]->x() - circles[0]->x(), 11.0);
        QCOMPARE(dots->implicitWidth(), 3 * 6.0 + 2 * 5.0);
        image.save(screenshotDir() + "/notch-thinking-dots.png");
        m_companion->setVoiceState(VS::Idle);
    }

    void statusStates_data()
    {
        QTest::addColumn<VS>("state");
        QTest::addColumn<QString>("mission");
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("indicator");
        QTest::addColumn<QString>("file");
        QTest::newRow("listening") << VS::Listening << QString() << 0.6 << "Listening" << NotchStatusFormulas::tealColor() << "notch-listening";
        QTest::newRow("thinking") << VS::Processing << QString() << 0.0 << "Thinking" << NotchStatusFormulas::violetColor() << "notch-thinking";
        QTest::newRow("speaking") << VS::Responding << QString() << 0.0 << "Speaking" << NotchStatusFormulas::orangeColor() << "notch-speaking";
        QTest::newRow("your turn") << VS::AwaitingUserStep << QString() << 0.0 << "Your turn" << NotchStatusFormulas::goldColor() << "notch-your-turn";
        QTest::newRow("mission") << VS::Processing << QString("Filing the expense report") << 0.0 << "Filing the expense report…" << NotchStatusFormulas::violetColor() << "notch-mission";
    }
    void statusStates()
    {
        QFETCH(VS, state);
        QFETCH(QString, mission);
        QFETCH(double, level);
        QFETCH(QString, label);
        QFETCH(QColor, indicator);
        QFETCH(QString, file);
        m_companion->setVoiceState(state);
        m_companion->setCurrentAudioPowerLevel(level);
        m_companion->oltoAgentManager()->setMissionText(mission.isNull() ? std::nullopt : std::optional(mission));
        const QImage image = settleAndGrab();
        image.save(screenshotDir() + "/" + file + ".png");
        QVERIFY(find("notchStatusHUD")->isVisible());
        QVERIFY(!find("notchIdleCapsule")->isVisible());
        QCOMPARE(find("notchStatusLabel")->property("text").toString(), label);
        // The indicator sits at the right end of the 320-point bar centred in 460.
        QVERIFY2(containsColour(image, QRect(70 + 320 - 18 - 38, 2, 38, 24), indicator), qPrintable(file));
        // A click on the status display runs the tap action.
        QSignalSpy taps(m_model, &NotchHandleViewModel::tapped);
        QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(230, 14));
        QCOMPARE(taps.count(), 1);
        m_companion->oltoAgentManager()->reset();
        m_companion->setVoiceState(VS::Idle);
    }

    // Hovering the status display does nothing, except while a confirmation or a guided step
    // waits for the user: then it brings the panel back (the user may have hidden it).
    void hoveringTheStatusOpensOnlyWhatWaits_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<bool>("opens");
        QTest::newRow("nothing waits") << "" << false;
        QTest::newRow("a confirmation") << "confirmation" << true;
        QTest::newRow("a guided step") << "step" << true;
    }
    void hoveringTheStatusOpensOnlyWhatWaits()
    {
        QFETCH(QString, waiting);
        QFETCH(bool, opens);
        OltoAgentManager *agent = m_companion->oltoAgentManager();
        m_companion->setVoiceState(VS::Processing);
        agent->setMissionText(QStringLiteral("Tidying the downloads"));
        if (waiting == "confirmation")
            agent->beginCommandConfirmation(OneShot<bool>(), QStringLiteral("rm -rf ~/Downloads/old"), QStringLiteral("deletes files"));
        else if (waiting == "step")
            agent->beginUserStepWait(OneShot<>(), UserClickRequest{});
        QTRY_VERIFY(find("notchStatusHUD")->isVisible());
        QTest::mouseMove(m_view, QPoint(20, 30));
        QSignalSpy openRequests(m_model, &NotchHandleViewModel::hoverOpenRequested);
        QTest::mouseMove(m_view, QPoint(230, 14));
        QTest::qWait(50);
        QCOMPARE(openRequests.count(), opens ? 1 : 0);
        QTest::mouseMove(m_view, QPoint(20, 30));
        agent->reset();
        m_companion->setVoiceState(VS::Idle);
    }
};

QTEST_MAIN(TestNotchViews)
#include "tst_notchviews.moc"
