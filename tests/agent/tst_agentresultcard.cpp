#include "agent/AgentAccentColor.h"
#include "agent/AgentResultCardModel.h"
#include "agent/AgentResultPanelController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

using namespace olto;

namespace {
QUuid uuidWithBytes(std::initializer_list<std::pair<int, quint8>> bytes, quint8 fill = 0)
{
    QByteArray raw(16, char(fill));
    for (const auto &[index, value] : bytes)
        raw[index] = char(value);
    return QUuid::fromRfc4122(raw);
}
} // namespace

class TestAgentResultCard : public QObject {
    Q_OBJECT

private slots:
    void accentIndex_data()
    {
        QTest::addColumn<QUuid>("id");
        QTest::addColumn<int>("index");
        QTest::newRow("all zero") << uuidWithBytes({}) << 0;
        QTest::newRow("all FF") << uuidWithBytes({}, 0xFF) << 0;
        QTest::newRow("b0 01") << uuidWithBytes({{0, 1}}) << 7;
        QTest::newRow("b15 01") << uuidWithBytes({{15, 1}}) << 11;
        QTest::newRow("b5 01") << uuidWithBytes({{5, 1}}) << 1;
        QTest::newRow("b10 01") << uuidWithBytes({{10, 1}}) << 5;
        // The textual order: "01" as the first two hex digits is b0.
        QTest::newRow("from text") << QUuid(QStringLiteral("01000000-0000-0000-0000-000000000000")) << 7;
    }
    void accentIndex()
    {
        QFETCH(QUuid, id);
        QFETCH(int, index);
        QCOMPARE(agentAccentIndex(id), index);
        QCOMPARE(agentAccentColor(id), agentAccentPalette().at(index));
    }

    void accentPalette()
    {
        const QList<QColor> &palette = agentAccentPalette();
        QCOMPARE(palette.size(), 12);
        QCOMPARE(&palette, &agentAccentPalette());
        QVERIFY(qAbs(palette.at(0).redF() - 0.36) < 0.002);
        QVERIFY(qAbs(palette.at(0).greenF() - 0.55) < 0.002);
        QCOMPARE(palette.at(0).blueF(), 1.0f);
        QVERIFY(qAbs(palette.at(11).redF() - 0.9) < 0.002);
        QVERIFY(qAbs(palette.at(11).greenF() - 0.46) < 0.002);
        QCOMPARE(palette.at(11).alphaF(), 1.0f);
    }

    // Two tasks whose b0 + b8 differ by 255 bob half a period apart: at every moment one is as
    // far down as the other is up.
    void bobPhasesOfTwoTasks()
    {
        const QUuid first = uuidWithBytes({{0, 10}, {8, 20}});
        const QUuid second = uuidWithBytes({{0, 200}, {8, 85}});
        QCOMPARE(AgentResultCardModel::bobPhase(uuidWithBytes({})), 0.0);
        QVERIFY(qAbs(AgentResultCardModel::bobPhase(second) - AgentResultCardModel::bobPhase(first) - M_PI) < 1e-12);
        for (double t : {0.0, 0.7, 1.9, 812345678.25}) {
            const double a = AgentResultCardModel::bobOffset(t, AgentResultCardModel::bobPhase(first));
            const double b = AgentResultCardModel::bobOffset(t, AgentResultCardModel::bobPhase(second));
            QVERIFY2(qAbs(a + b) < 1e-6, qPrintable(QStringLiteral("t=%1: %2 vs %3").arg(t).arg(a).arg(b)));
            QVERIFY(qAbs(a) <= 3.5);
        }
        // A quarter period after t = 0 with phase 0 the bubble is at its lowest.
        QVERIFY(qAbs(AgentResultCardModel::bobOffset(M_PI / 2 / 1.6, 0) - 3.5) < 1e-12);
    }

    void modelStartsEmptyAndNotifies()
    {
        AgentResultCardModel model;
        QVERIFY(!model.hasResult());
        QCOMPARE(model.title(), QString());
        QCOMPARE(model.summary(), QString());
        QCOMPARE(model.bobPhase(), 0.0);
        QVERIFY(model.isExpanded());
        QVERIFY(!model.isFollowUpListening());
        QCOMPARE(model.accentColor(), QColor::fromRgbF(0.2f, 0.56f, 1.0f));

        QSignalSpy result(&model, &AgentResultCardModel::resultChanged);
        const AgentTaskResult value{QUuid::createUuid(), QUuid::createUuid(), "Title", "Summary"};
        model.setResult(value);
        model.setResult(value);
        QCOMPARE(result.count(), 1);
        QCOMPARE(model.title(), QStringLiteral("Title"));
        model.setResult(std::nullopt);
        QCOMPARE(result.count(), 2);
        QCOMPARE(model.summary(), QString());
    }

    void followUpButtonWhileListening()
    {
        AgentResultCardModel model;
        QSignalSpy listening(&model, &AgentResultCardModel::isFollowUpListeningChanged);
        QCOMPARE(model.followUpSymbol(), QStringLiteral("mic.fill"));
        QCOMPARE(model.followUpText(), QStringLiteral("Follow up with agent"));
        QCOMPARE(model.followUpSymbolColor(), QColor(Qt::black));
        QVERIFY(model.showsKeyboardSymbol());

        model.setIsFollowUpListening(true);
        QCOMPARE(listening.count(), 1);
        QCOMPARE(model.followUpSymbol(), QStringLiteral("stop.circle.fill"));
        QCOMPARE(model.followUpText(), QStringLiteral("Listening… tap to send"));
        QCOMPARE(model.followUpSymbolColor(), QColor::fromRgbF(0.9f, 0.24f, 0.22f));
        QVERIFY(!model.showsKeyboardSymbol());

        model.setIsFollowUpListening(false);
        QCOMPARE(model.followUpSymbol(), QStringLiteral("mic.fill"));
        QVERIFY(model.showsKeyboardSymbol());
    }

    void copyPutsExactlyTheSummary()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        AgentResultCardModel model;
        clipboard->setText(QStringLiteral("before"));
        model.copySummary();
        QCOMPARE(clipboard->text(), QString());

        const QString summary = QStringLiteral("Line one\n  line two\t\n\nlast — ✓");
        model.setResult(AgentTaskResult{QUuid::createUuid(), QUuid::createUuid(), "Not copied", summary});
        model.copySummary();
        QCOMPARE(clipboard->text(), summary);
    }

    // A slot's frame on screens of other sizes and places: the top-right corner is the same in both
    // states, 12 from the right edge and 8 + 64 · slot below the top.
    void slotFrames_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<int>("slot");
        for (const QRect &available : {QRect(0, 0, 1280, 800), QRect(1920, 28, 2560, 1412), QRect(-1024, 100, 1024, 700)}) {
            for (int slot = 0; slot < 4; ++slot)
                QTest::addRow("%dx%d+%d+%d slot %d", available.width(), available.height(), available.x(), available.y(), slot)
                    << available << slot;
        }
    }
    void slotFrames()
    {
        QFETCH(QRect, available);
        QFETCH(int, slot);
        const QRect expanded = AgentResultPanelController::frameFor(available, true, slot);
        const QRect collapsed = AgentResultPanelController::frameFor(available, false, slot);
        QCOMPARE(expanded.size(), QSize(340, 232));
        QCOMPARE(collapsed.size(), QSize(88, 88));
        const int right = available.x() + available.width() - 12;
        const int top = available.y() + 8 + 64 * slot;
        for (const QRect &frame : {expanded, collapsed}) {
            QCOMPARE(frame.x() + frame.width(), right);
            QCOMPARE(frame.y(), top);
        }
    }

    void noScreenPlacesAgainstTheOrigin()
    {
        QCOMPARE(AgentResultPanelController::frameFor(QRect(), true, 1), QRect(-352, 72, 340, 232));
    }

    void easing()
    {
        const QEasingCurve curve = AgentResultPanelController::frameEasing();
        QCOMPARE(curve.type(), QEasingCurve::BezierSpline);
        QCOMPARE(curve.valueForProgress(0), 0.0);
        QCOMPARE(curve.valueForProgress(1), 1.0);
        // Fast out, gentle in: most of the way after a quarter of the time.
        QVERIFY(curve.valueForProgress(0.25) > 0.7);
    }

    void controllerStartsHidden()
    {
        int followUps = 0;
        AgentResultPanelController controller([&](QUuid) { ++followUps; });
        QCOMPARE(controller.collapseDelay(), 0.6);
        QCOMPARE(controller.stackIndex(), 0);
        QVERIFY(!controller.panel());
        // Nothing to do without a window; removing monitors that were never installed is harmless.
        controller.expand();
        controller.collapse();
        controller.handleMouseMoved();
        controller.positionPanel(true, true);
        controller.removeMouseMonitors();
        QVERIFY(controller.model()->isExpanded());
        QCOMPARE(followUps, 0);
    }
};

QTEST_MAIN(TestAgentResultCard)
#include "tst_agentresultcard.moc"
