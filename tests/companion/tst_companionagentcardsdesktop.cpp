// olto-test: desktop
#include "AgentCardsRig.h"
#include "agent/AgentAccentColor.h"
#include "agent/AgentResultCardModel.h"
#include "agent/AgentResultPanelController.h"
#include "agent/AgentTaskStore.h"
#include "core/AppBus.h"
#include "support/TestEnvironment.h"
#include "support/XTestPointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;


// The companion's cards: which are open, their stack, the limit of four, closing and the spoken
// follow-up, with tasks saved in the real store and the cards' real windows.
class TestCompanionAgentCardsDesktop : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;
    XTestPointer m_pointer;


private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_pointer.open());
    }
    void init()
    {
        m_pointer.moveTo(QPoint(availableArea().x() + 40, availableArea().y() + 400));
    }
    void cleanup()
    {
        // What the last test released goes before the next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void fiveReopensLeaveFourCards()
    {
        AgentCardsRig cards;
        QSignalSpy dismissPanel(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QList<SavedAgentTask> tasks;
        for (int n = 1; n <= 5; ++n)
            tasks.append(cards.save(n));

        for (int n = 0; n < 5; ++n) {
            cards.companion->reopenSavedAgentTask(tasks[n]);
            QCOMPARE(dismissPanel.count(), n + 1);
            AgentResultPanelController *newest = cards.card(tasks[n]);
            QVERIFY(newest);
            QVERIFY(QTest::qWaitForWindowExposed(newest->panel(), test::realTimeBound(5000)));
            // The new card is placed at once in the top slot, expanded, with its task's accent.
            QCOMPARE(newest->panel()->geometry(), slotFrame(0));
            QCOMPARE(newest->model()->title(), tasks[n].title);
            QCOMPARE(newest->model()->accentColor(), agentAccentColor(tasks[n].id));
            // The older ones glide down one slot.
            for (int older = std::max(0, n - 3); older < n; ++older) {
                AgentResultPanelController *card = cards.card(tasks[older]);
                QVERIFY(card);
                QCOMPARE(card->stackIndex(), n - older);
                QCOMPARE(card->frameAnimation()->state(), QAbstractAnimation::Running);
                QCOMPARE(card->frameAnimation()->endValue().toRect(), slotFrame(n - older));
            }
            cards.finishMoves();
        }

        // The first one opened was closed and released.
        QCOMPARE(cards.companion->agentCardOrder(), (QList<QUuid>{tasks[4].id, tasks[3].id, tasks[2].id, tasks[1].id}));
        QVERIFY(!cards.card(tasks[0]));
        QTRY_VERIFY(!cards.made[0]);
        for (int slot = 0; slot < 4; ++slot)
            QCOMPARE(cards.card(tasks[4 - slot])->panel()->geometry(), slotFrame(slot));

        // Reopening an open task refreshes it in place, expanded, and moves nothing.
        AgentResultPanelController *third = cards.card(tasks[2]);
        third->collapse();
        finishMove(third);
        cards.store->appendTurn(tasks[2].id, {QStringLiteral("and then?"), QStringLiteral("Done twice."), std::nullopt},
                                QStringLiteral("Done twice."));
        const SavedAgentTask refreshed = *cards.store->task(tasks[2].id);
        cards.companion->reopenSavedAgentTask(refreshed);
        QCOMPARE(cards.card(tasks[2]), third);
        QCOMPARE(third->model()->summary(), refreshed.summary);
        QVERIFY(third->model()->isExpanded());
        QCOMPARE(third->panel()->geometry(), slotFrame(2));
        QCOMPARE(cards.companion->agentCardOrder(), (QList<QUuid>{tasks[4].id, tasks[3].id, tasks[2].id, tasks[1].id}));
        for (const QUuid &id : cards.companion->agentCardOrder())
            QCOMPARE(cards.companion->agentCardController(id)->frameAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(cards.made.size(), 5);
        QCOMPARE(dismissPanel.count(), 6);
    }

    void closingTheTopCardMovesTheRestUp()
    {
        AgentCardsRig cards;
        QList<SavedAgentTask> tasks;
        for (int n = 1; n <= 3; ++n) {
            tasks.append(cards.save(n));
            cards.companion->reopenSavedAgentTask(tasks.last());
            QVERIFY(QTest::qWaitForWindowExposed(cards.card(tasks.last())->panel(), test::realTimeBound(5000)));
            cards.finishMoves();
        }
        // The middle card is a bubble; it stays one.
        AgentResultPanelController *middle = cards.card(tasks[1]);
        middle->collapse();
        finishMove(middle);
        QCOMPARE(middle->panel()->geometry(), slotFrame(1, false));

        AgentResultPanelController *top = cards.card(tasks[2]);
        m_pointer.click(globalCentreOf(top, QStringLiteral("closeButton")));
        QTRY_VERIFY(!cards.card(tasks[2]));
        QCOMPARE(cards.companion->agentCardOrder(), (QList<QUuid>{tasks[1].id, tasks[0].id}));
        QCOMPARE(middle->stackIndex(), 0);
        QCOMPARE(middle->frameAnimation()->endValue().toRect(), slotFrame(0, false));
        cards.finishMoves();
        QCOMPARE(middle->panel()->geometry(), slotFrame(0, false));
        QVERIFY(!middle->model()->isExpanded());
        QCOMPARE(cards.card(tasks[0])->panel()->geometry(), slotFrame(1));
        QVERIFY(cards.card(tasks[0])->model()->isExpanded());
        QTRY_VERIFY(!cards.made[2]);
    }

    // Two requests a minute apart, each with a mission of its own, through the real agent loop
    // and store: two tasks, the open card of the first keeps its own summary, and the second
    // opens as a card of its own, as the panel's Agents page opens it.
    void aNewMissionIsATaskWithItsOwnCard()
    {
        AgentCardsRig cards;
        ExposedCompanion &companion = *cards.companion;
        auto answer = [&](const QString &words, const QString &reply, qsizetype tasks) {
            localbackend::LocalBackend::ChatTurn turn;
            turn.text = reply;
            cards.rig.backend.queueChatTurn(turn);
            companion.handleUserRequest(words);
            // The reply is spoken first; the task is recorded once the voice has finished.
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                         *cards.rig.isSpeechPlaying = false;
                                         cards.rig.clock.clock.advance(0.5);
                                         return cards.store->tasks().size() == tasks
                                                && companion.voiceState() == CompanionVoiceState::Idle;
                                     }()),
                                     test::realTimeBound(15000));
        };
        answer(QStringLiteral("tidy my desktop"), QStringLiteral("[MISSION: Tidy the desktop] Tidied the desktop."), 1);
        const SavedAgentTask first = cards.store->tasks().first();
        companion.reopenSavedAgentTask(first);
        AgentResultPanelController *firstCard = cards.card(first);
        QVERIFY(QTest::qWaitForWindowExposed(firstCard->panel(), test::realTimeBound(5000)));
        cards.finishMoves();

        cards.rig.clock.clock.advance(60);
        answer(QStringLiteral("clean up my downloads"),
               QStringLiteral("[MISSION: Clean up Downloads] Cleaned up Downloads."), 2);
        const SavedAgentTask second = cards.store->tasks().last();
        QCOMPARE(second.title, QStringLiteral("Clean up Downloads"));
        QCOMPARE(second.summary, QStringLiteral("Cleaned up Downloads."));
        QCOMPARE(cards.store->task(first.id)->summary, QStringLiteral("Tidied the desktop."));
        QCOMPARE(cards.store->task(first.id)->title, QStringLiteral("Tidy the desktop"));
        QCOMPARE(firstCard->model()->summary(), QStringLiteral("Tidied the desktop."));
        QCOMPARE(companion.currentAgentTaskID(), std::optional<QUuid>(second.id));

        companion.reopenSavedAgentTask(second);
        AgentResultPanelController *secondCard = cards.card(second);
        QVERIFY(secondCard && secondCard != firstCard);
        QVERIFY(QTest::qWaitForWindowExposed(secondCard->panel(), test::realTimeBound(5000)));
        cards.finishMoves();
        QCOMPARE(secondCard->model()->title(), QStringLiteral("Clean up Downloads"));
        QCOMPARE(secondCard->model()->summary(), QStringLiteral("Cleaned up Downloads."));
        QCOMPARE(secondCard->panel()->geometry(), slotFrame(0));
        QCOMPARE(firstCard->panel()->geometry(), slotFrame(1));
    }
};

QTEST_MAIN(TestCompanionAgentCardsDesktop)
#include "tst_companionagentcardsdesktop.moc"
