#include "core/Scheduler.h"
#include "overlay/KeyCap.h"
#include "overlay/KeyboardShortcutHint.h"
#include "overlay/OltoCapabilitiesShowcaseController.h"
#include "overlay/OltoCapabilityCardState.h"
#include "overlay/OltoKeyCapState.h"
#include "overlay/OltoKeyboardHintController.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace olto;

namespace {
double rowWidth(const QList<KeyCap> &row)
{
    double width = 0;
    for (const KeyCap &key : row)
        width += OltoKeyCapState::keyWidthFor(key.widthUnits);
    return width + (row.size() - 1) * OltoKeyCapState::keySpacing;
}

// Where a controller's panel stands in Qt's coordinates for its frame on the primary screen.
QRect expectedQtFrame(const OltoWalkthroughPanelController &controller)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect primary = screen->geometry();
    const GlobalRect visible = ScreenGeometry::displayFrameFromQt(screen->availableGeometry(), primary);
    return ScreenGeometry::qtFromGlobal(controller.frameOnScreen(visible), primary).toRect();
}
} // namespace

class TestWalkthroughPanels : public QObject {
    Q_OBJECT
    test::TemporaryHome m_home;

private slots:
    void keyboardLayoutLinesUp()
    {
        const QList<QList<KeyCap>> &rows = keyboardHintRows();
        QCOMPARE(rows.size(), 5);
        const QList<int> counts{14, 14, 13, 12, 9};
        QStringList named;
        for (int r = 0; r < rows.size(); ++r) {
            QCOMPARE(rows.at(r).size(), counts.at(r));
            QCOMPARE(rowWidth(rows.at(r)), 409.75);
            for (const KeyCap &key : rows.at(r)) {
                if (key.keyID)
                    named << QStringLiteral("%1:%2:%3").arg(r + 1).arg(*key.keyID, key.symbol.value_or(QString()));
            }
        }
        QCOMPARE(named, (QStringList{"4:shift:Shift", "5:control:Ctrl", "5:option:Alt"}));
        // The keyboard with its padding: 409.75 + 2 × 10 wide, 5 keys and 4 gaps + 2 × 10 high.
        QCOMPARE(rowWidth(rows.first()) + 20, 429.75);
        QCOMPARE(5 * OltoKeyCapState::unit + 4 * OltoKeyCapState::keySpacing + 20, 159.0);
        QCOMPARE(OltoKeyCapState::keyWidthFor(2.25), 2.25 * 25 + 1.25 * 3.5);
    }

    void hintsAndItemsReadAsOnLinux()
    {
        const QList<KeyboardShortcutHint> &hints = keyboardShortcutHints();
        QCOMPARE(hints.size(), 3);
        QCOMPARE(hints.at(0).caption, QStringLiteral("Hold Ctrl + Alt  —  talk to Olto"));
        QCOMPARE(hints.at(0).keyIDs, (QSet<QString>{"control", "option"}));
        QCOMPARE(hints.at(1).caption, QStringLiteral("Hold Shift + Ctrl  —  dictate into a field"));
        QCOMPARE(hints.at(1).keyIDs, (QSet<QString>{"shift", "control"}));
        QCOMPARE(hints.at(2).caption, QStringLiteral("Hold Alt  —  focus on part of the screen"));
        QCOMPARE(hints.at(2).keyIDs, (QSet<QString>{"option"}));
        QCOMPARE(hints.at(0).spokenLine, QStringLiteral("To talk to me, hold control and alt — anywhere, anytime — and just speak."));
        QCOMPARE(hints.at(2).spokenLine, QStringLiteral("And to point me at just part of your screen, hold alt and draw a box around it."));

        const QList<CapabilityShowcaseItem> &items = capabilityShowcaseItems();
        QCOMPARE(items.size(), 6);
        QCOMPARE(items.at(1).title, QStringLiteral("Control your computer"));
        QCOMPARE(items.at(1).spokenLine, QStringLiteral("I can control your computer and your apps — just say things like "
                                                        "open Spotify, or empty the trash."));
        QCOMPARE(items.at(3).blurb, QStringLiteral("Hold Shift+Ctrl and I type what you say"));
        // Made once: the same identifiers on every read.
        QCOMPARE(capabilityShowcaseItems().at(0).id, items.at(0).id);
        QVERIFY(items.at(0).id != items.at(1).id);
    }

    // Lit keys by exact name; a set naming no key lights nothing and the caption still shows.
    void keysLightByExactName_data()
    {
        QTest::addColumn<QStringList>("keyIDs");
        QTest::addColumn<QStringList>("lit"); // "row:column"
        QTest::newRow("shift: only row 4's first key") << QStringList{"shift"} << QStringList{"3:0"};
        QTest::newRow("control and option") << QStringList{"control", "option"} << QStringList{"4:1", "4:2"};
        QTest::newRow("no such key") << QStringList{"command"} << QStringList{};
        QTest::newRow("case matters") << QStringList{"Shift"} << QStringList{};
    }
    void keysLightByExactName()
    {
        QFETCH(QStringList, keyIDs);
        QFETCH(QStringList, lit);
        ScopedManualScheduler clock;
        OltoKeyboardHintController controller;
        controller.highlight(QSet<QString>(keyIDs.begin(), keyIDs.end()), QStringLiteral("Caption"));
        QStringList litNow;
        for (int r = 0; r < controller.state()->rowCount(); ++r) {
            const QList<QObject *> keys = controller.state()->keysOfRow(r);
            for (int c = 0; c < keys.size(); ++c) {
                if (controller.state()->key(r, c)->isLit())
                    litNow << QStringLiteral("%1:%2").arg(r).arg(c);
            }
        }
        QCOMPARE(litNow, lit);
        QCOMPARE(controller.state()->caption(), QStringLiteral("Caption"));
        // Each lit key springs up to full (0.3 / 0.75) and settles there.
        if (!lit.isEmpty()) {
            OltoKeyCapState *key = controller.state()->key(lit.first().section(':', 0, 0).toInt(),
                                                           lit.first().section(':', 1).toInt());
            QVERIFY(key->litAnimation().isAnimating());
            clock.clock.advance(0.05);
            QVERIFY(key->lit() > 0 && key->lit() < 1);
            clock.clock.advance(1.5);
            QCOMPARE(key->lit(), 1.0);
            QVERIFY(qFuzzyCompare(key->keyScale(), 1.08));
        }
    }

    void captionKeepsItsLineAndFades()
    {
        ScopedManualScheduler clock;
        OltoKeyboardHintController controller;
        OltoKeyboardHintState *state = controller.state();
        QCOMPARE(state->captionLine(), QStringLiteral(" "));
        controller.highlight({QStringLiteral("option")}, QStringLiteral("Hold Alt"));
        QCOMPARE(state->captionFade(), 0.0);
        clock.clock.advance(0.1);
        QVERIFY(state->captionFade() > 0 && state->captionFade() < 1);
        clock.clock.advance(0.12); // the frame after 0.2 s lands on the end
        QCOMPARE(state->captionFade(), 1.0);
        // Clearing the keys keeps the caption; the next show clears it too.
        controller.clearHighlight();
        QVERIFY(state->highlightedKeyIDs().isEmpty());
        QCOMPARE(state->caption(), QStringLiteral("Hold Alt"));
        controller.highlight({QStringLiteral("option")}, QString());
        QCOMPARE(state->captionLine(), QStringLiteral(" "));
        controller.highlight({QStringLiteral("option")}, QStringLiteral("Again"));
        controller.show();
        QCOMPARE(state->caption(), QString());
        QVERIFY(state->highlightedKeyIDs().isEmpty());
    }

    void showcaseCardStates_data()
    {
        QTest::addColumn<int>("index"); // -1: none
        QTest::addColumn<QList<int>>("highlighted");
        QTest::addColumn<QList<int>>("dimmed");
        QTest::newRow("2") << 2 << QList<int>{2} << QList<int>{0, 1, 3, 4, 5};
        QTest::newRow("none") << -1 << QList<int>{} << QList<int>{};
        QTest::newRow("6: outside") << 6 << QList<int>{} << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("-3: outside") << -3 << QList<int>{} << QList<int>{0, 1, 2, 3, 4, 5};
    }
    void showcaseCardStates()
    {
        QFETCH(int, index);
        QFETCH(QList<int>, highlighted);
        QFETCH(QList<int>, dimmed);
        ScopedManualScheduler clock;
        OltoCapabilitiesShowcaseController controller;
        controller.highlight(1);
        clock.clock.advance(1);
        controller.highlight(index == -1 ? std::nullopt : std::optional<int>(index));
        clock.clock.advance(1);
        QList<int> isHighlighted, isDimmed;
        for (int i = 0; i < 6; ++i) {
            OltoCapabilityCardState *card = controller.state()->card(i);
            if (card->isHighlighted())
                isHighlighted << i;
            if (card->isDimmed())
                isDimmed << i;
            QCOMPARE(card->cardOpacity(), card->isDimmed() ? 0.5 : 1.0);
            QCOMPARE(card->highlight(), card->isHighlighted() ? 1.0 : 0.0);
        }
        QCOMPARE(isHighlighted, highlighted);
        QCOMPARE(isDimmed, dimmed);
    }

    // Moving the highlight: the dimming eases over 0.25 s while the highlight springs.
    void movingTheHighlightAnimatesEachPartItsOwnWay()
    {
        ScopedManualScheduler clock;
        OltoCapabilitiesShowcaseController controller;
        controller.highlight(0);
        clock.clock.advance(1);
        controller.highlight(1);
        OltoCapabilityCardState *oldCard = controller.state()->card(0);
        OltoCapabilityCardState *newCard = controller.state()->card(1);
        clock.clock.advance(0.1);
        QVERIFY(oldCard->cardOpacity() < 1 && oldCard->cardOpacity() > 0.5);
        QVERIFY(newCard->cardOpacity() > 0.5 && newCard->cardOpacity() < 1);
        QVERIFY(newCard->highlight() > 0 && newCard->highlight() < 1);
        clock.clock.advance(0.17);
        QCOMPARE(oldCard->cardOpacity(), 0.5);
        QCOMPARE(newCard->cardOpacity(), 1.0);
        QCOMPARE(controller.state()->card(2)->cardOpacity(), 0.5);
    }

    // Both panels sit 40 points above the centre of the primary screen's available area.
    void panelsArePlacedOnThePrimaryScreen()
    {
        const GlobalRect visible{0, 30, 1920, 1050};
        ScopedManualScheduler clock;
        OltoKeyboardHintController keyboard;
        OltoCapabilitiesShowcaseController showcase;
        QCOMPARE(keyboard.frameOnScreen(visible), (GlobalRect{960 - 246, 555 - 170 + 40, 492, 340}));
        QCOMPARE(showcase.frameOnScreen(visible), (GlobalRect{960 - 240, 555 - 280 + 40, 480, 560}));
        keyboard.show();
        showcase.show();
        QCOMPARE(keyboard.panel()->window()->geometry(), expectedQtFrame(keyboard));
        QCOMPARE(showcase.panel()->window()->geometry(), expectedQtFrame(showcase));
        QVERIFY(keyboard.panel()->window()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(keyboard.panel()->window()->flags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(showcase.panel()->window()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(keyboard.panel()->window()->rootObject());
        QVERIFY(showcase.panel()->window()->rootObject());
    }

    // The card springs in on the next turn of the event loop; a second show only resets.
    void twoShowsAnimateOnce()
    {
        ScopedManualScheduler clock;
        OltoKeyboardHintController controller;
        OltoKeyboardHintState *state = controller.state();
        QSignalSpy presented(state, &OltoWalkthroughPanelState::isPresentedChanged);
        controller.show();
        QVERIFY(!state->isPresented());
        QCoreApplication::processEvents();
        QVERIFY(state->isPresented());
        QVERIFY(state->presentationAnimation().isAnimating());
        clock.clock.advance(0.1);
        QVERIFY(state->cardScale() > 0.94 && state->cardScale() < 1.02);
        clock.clock.advance(2);
        QCOMPARE(state->presentation(), 1.0);
        controller.highlight({QStringLiteral("shift")}, QStringLiteral("x"));
        controller.show();
        QCoreApplication::processEvents();
        QVERIFY(!state->presentationAnimation().isAnimating());
        QCOMPARE(state->presentation(), 1.0);
        QCOMPARE(presented.count(), 1);
        QVERIFY(state->highlightedKeyIDs().isEmpty());
        QCOMPARE(state->caption(), QString());
        QCOMPARE(controller.panel(), controller.panel()); // built once
    }

    void hideOrdersOutUnlessShownAgain()
    {
        ScopedManualScheduler clock;
        OltoCapabilitiesShowcaseController controller;
        const quint64 first = controller.show();
        QCoreApplication::processEvents();
        clock.clock.advance(1);
        OltoFloatingPanel *panel = controller.panel();
        QVERIFY(panel->isVisible());
        controller.hide(first);
        QVERIFY(!controller.state()->isPresented());
        clock.clock.advance(0.24); // the frame after 0.22 s lands on the end
        QCOMPARE(controller.state()->cardOpacity(), 0.0);
        QVERIFY(panel->isVisible());
        clock.clock.advance(0.061);
        QVERIFY(!panel->isVisible());

        // A show 0.1 s after a hide stays on screen, and springs in again.
        const quint64 second = controller.show();
        QCoreApplication::processEvents();
        clock.clock.advance(1);
        controller.hide(second);
        clock.clock.advance(0.1);
        const quint64 third = controller.show();
        QVERIFY(!controller.hasPendingOrderOut());
        QCoreApplication::processEvents();
        clock.clock.advance(1);
        QVERIFY(panel->isVisible());
        QVERIFY(controller.state()->isPresented());
        QCOMPARE(controller.panel(), panel);

        // Shown again while presented: an earlier showing's hide leaves the panel up.
        const quint64 fourth = controller.show();
        QVERIFY(fourth != third);
        controller.hide(third);
        clock.clock.advance(1);
        QVERIFY(controller.state()->isPresented());
        QVERIFY(panel->isVisible());
        controller.hide(fourth);
        clock.clock.advance(1);
        QVERIFY(!panel->isVisible());
    }
};

QTEST_MAIN(TestWalkthroughPanels)
#include "tst_walkthroughpanels.moc"
