// olto-test: desktop
#include "CompanionRig.h"
#include "agent/AgentAccentColor.h"
#include "agent/AgentResultCardModel.h"
#include "agent/AgentResultPanelController.h"
#include "agent/AgentTaskStore.h"
#include "app/OltoDebugLog.h"
#include "core/AppBus.h"
#include "support/XTestPointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QtTest>

using namespace olto;
using namespace olto::test;

namespace {
QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QRect slotFrame(int slot, bool expanded = true)
{
    return AgentResultPanelController::frameFor(available(), expanded, slot);
}

void finishMove(AgentResultPanelController *controller)
{
    QPropertyAnimation *animation = controller->frameAnimation();
    if (animation->state() == QAbstractAnimation::Running)
        animation->setCurrentTime(animation->duration());
}

QPoint globalCentreOf(AgentResultPanelController *controller, const QString &name)
{
    QQuickItem *item = controller->panel()->rootObject()->findChild<QQuickItem *>(name);
    return item ? item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
}
} // namespace

// A card's spoken follow-up through the companion, with the task saved in the real store and the
// card's real window.
class TestCompanionAgentCardFollowUpDesktop : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;
    XTestPointer m_pointer;

    struct Cards {
        CompanionRig rig;
        ExposedCompanion *companion = nullptr;
        std::unique_ptr<AgentTaskStore> store;
        QList<QPointer<AgentResultPanelController>> made;

        Cards()
        {
            rig.probe.grant(true, true, true);
            companion = &rig.make();
            store = std::make_unique<AgentTaskStore>();
            companion->setAgentResultPanelControllerFactory([this](std::function<void(QUuid)> onFollowUp) {
                auto *controller = new AgentResultPanelController(std::move(onFollowUp));
                made.append(controller);
                return controller;
            });
        }
        SavedAgentTask save(int n)
        {
            return store->save(QStringLiteral("Task %1").arg(n), QStringLiteral("Summary of task %1").arg(n), {});
        }
        AgentResultPanelController *card(const SavedAgentTask &task) const { return companion->agentCardController(task.id); }
        void finishMoves() const
        {
            for (const QUuid &id : companion->agentCardOrder())
                finishMove(companion->agentCardController(id));
        }
    };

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
        m_pointer.moveTo(QPoint(available().x() + 40, available().y() + 400));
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
        Cards cards;
        ExposedCompanion &companion = *cards.companion;
        const SavedAgentTask task = cards.save(1);
        companion.reopenSavedAgentTask(task);
        AgentResultPanelController *card = cards.card(task);
        QVERIFY(QTest::qWaitForWindowExposed(card->panel()));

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
        cards.rig.provider->lastSession()->reportFinal(QStringLiteral("and book a taxi to the station"));
        QTRY_VERIFY(!card->model()->isFollowUpListening());
        QCOMPARE(text->property("text").toString(), QStringLiteral("Follow up with agent"));
        // Handed on to request routing: the interaction starts with the card's words.
        QTRY_VERIFY(cards.rig.newLogLines().join(QLatin1Char('\n')).contains(QStringLiteral("and book a taxi to the station")));
    }
};

QTEST_MAIN(TestCompanionAgentCardFollowUpDesktop)
#include "tst_companionagentcardfollowupdesktop.moc"
