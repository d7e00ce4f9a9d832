// olto-test: desktop
#include "AgentCardsRig.h"
#include "agent/AgentAccentColor.h"
#include "agent/AgentResultCardModel.h"
#include "agent/AgentResultPanelController.h"
#include "agent/AgentTaskStore.h"
#include "app/OltoDebugLog.h"
#include "core/AppBus.h"
#include "support/TestEnvironment.h"
#include "support/XTestPointer.h"

#include <QCursor>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

using namespace olto;
using namespace olto::test;

// A card's spoken follow-up through the companion, with the task saved in the real store and the
// card's real window.
class TestCompanionAgentCardFollowUpDesktop : public QObject {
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
        // Qt's sign that an object's weak-reference guard was released more often than taken
        // (here: a callback's weak pointer to the companion destroyed twice); the guard's memory
        // is freed while the companion still uses it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("shared QObject was deleted directly")));
        m_pointer.moveTo(QPoint(availableArea().x() + 40, availableArea().y() + 400));
    }
    void cleanup()
    {
        // What the last test released goes before the next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The card's follow-up button listens through the dictation service; the second press ends
    // the recording and the transcript goes on as a request that continues the card's task.
    void spokenFollowUp()
    {
        AgentCardsRig cards;
        ExposedCompanion &companion = *cards.companion;
        const SavedAgentTask task = cards.save(1);
        companion.reopenSavedAgentTask(task);
        AgentResultPanelController *card = cards.card(task);
        QVERIFY(QTest::qWaitForWindowExposed(card->panel(), test::realTimeBound(5000)));

        // Ignored while the companion is thinking.
        companion.setVoiceState(CompanionVoiceState::Processing);
        m_pointer.click(globalCentreOf(card, QStringLiteral("followUpButton")));
        QTest::qWait(100);
        QVERIFY(!card->model()->isFollowUpListening());
        QCOMPARE(cards.rig.provider->openCount, 0);
        companion.setVoiceState(CompanionVoiceState::Idle);

        m_pointer.click(globalCentreOf(card, QStringLiteral("followUpButton")));
        QTRY_VERIFY(card->model()->isFollowUpListening());
        QTRY_VERIFY(companion.dictationManager()->isRecordingFromMicrophoneButton());
        QCOMPARE(cards.rig.provider->openCount, 1);
        auto *text = card->panel()->rootObject()->findChild<QQuickItem *>(QStringLiteral("followUpText"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("Listening… tap to send"));

        // The second press stops the recording rather than starting another.
        m_pointer.click(globalCentreOf(card, QStringLiteral("followUpButton")));
        QTRY_COMPARE(cards.rig.provider->lastSession()->requestFinalCount, 1);
        QCOMPARE(cards.rig.provider->openCount, 1);
        localbackend::LocalBackend::ChatTurn reply;
        reply.text = QStringLiteral("Booked a taxi to the station for six.");
        cards.rig.backend.queueChatTurn(reply);
        cards.rig.provider->lastSession()->reportFinal(QStringLiteral("and book a taxi to the station"));
        QTRY_VERIFY(!card->model()->isFollowUpListening());
        QCOMPARE(text->property("text").toString(), QStringLiteral("Follow up with agent"));
        // Handed on to request routing: the interaction starts with the card's words.
        QTRY_VERIFY(cards.rig.newLogLines().join(QLatin1Char('\n')).contains(QStringLiteral("and book a taxi to the station")));

        // One request to the local backend with the card's words; the task gains the exchange and
        // the open card shows the new summary in place.
        QTRY_COMPARE(cards.rig.chatBodies().size(), 1);
        QVERIFY(QJsonDocument(cards.rig.chatBodies().first()).toJson().contains("and book a taxi to the station"));
        // The reply is spoken first; the card is refreshed once the voice has finished.
        auto speechEndsWithNewSummary = [&] {
            *cards.rig.isSpeechPlaying = false;
            cards.rig.clock.clock.advance(0.5);
            return card->model()->summary() == QStringLiteral("Booked a taxi to the station for six.");
        };
        QTRY_VERIFY(speechEndsWithNewSummary());
        const std::optional<SavedAgentTask> saved = cards.store->task(task.id);
        QVERIFY(saved);
        QCOMPARE(saved->summary, QStringLiteral("Booked a taxi to the station for six."));
        QVERIFY(!saved->history.isEmpty());
        QCOMPARE(saved->history.last().userTranscript, QStringLiteral("and book a taxi to the station"));
        QCOMPARE(saved->history.last().assistantResponse, QStringLiteral("Booked a taxi to the station for six."));
        QCOMPARE(cards.card(task), card);
        QCOMPARE(card->panel()->geometry(), slotFrame(0));
        QVERIFY(card->model()->isExpanded());
        QVERIFY(!card->model()->isFollowUpListening());
        QCOMPARE(cards.companion->agentCardOrder(), QList<QUuid>{task.id});
    }
};

QTEST_MAIN(TestCompanionAgentCardFollowUpDesktop)
#include "tst_companionagentcardfollowupdesktop.moc"
