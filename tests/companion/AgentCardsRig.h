#pragma once

// The companion's result cards on the desktop: a companion on fakes whose cards are real
// windows, with tasks saved in the companion's own store, and the helpers the card tests share.

#include "CompanionRig.h"
#include "agent/AgentResultCardModel.h"
#include "agent/AgentResultPanelController.h"
#include "agent/AgentTaskStore.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace olto::test {

inline QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

inline QRect slotFrame(int slot, bool expanded = true)
{
    return AgentResultPanelController::frameFor(availableArea(), expanded, slot);
}

inline void finishMove(AgentResultPanelController *controller)
{
    QPropertyAnimation *animation = controller->frameAnimation();
    if (animation->state() == QAbstractAnimation::Running)
        animation->setCurrentTime(animation->duration());
}

inline QQuickItem *cardItem(AgentResultPanelController *controller, const QString &name)
{
    return controller->panel()->rootObject()->findChild<QQuickItem *>(name);
}

inline QPoint globalCentreOf(AgentResultPanelController *controller, const QString &name)
{
    QQuickItem *item = cardItem(controller, name);
    return item ? item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
}

struct AgentCardsRig {
    CompanionRig rig;
    // Made in the rig's home and handed to the companion: a follow-up's exchange is saved where
    // the test reads it.
    std::unique_ptr<AgentTaskStore> store = std::make_unique<AgentTaskStore>();
    ExposedCompanion *companion = nullptr;
    QList<QPointer<AgentResultPanelController>> made;

    AgentCardsRig()
    {
        rig.probe.grant(true, true, true);
        rig.agentTaskStore = store.get();
        companion = &rig.make();
        companion->setAgentResultPanelControllerFactory([this](std::function<void(QUuid)> onFollowUp) {
            auto *controller = new AgentResultPanelController(std::move(onFollowUp));
            made.append(controller);
            return controller;
        });
    }
    ~AgentCardsRig() { rig.companion.reset(); }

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

} // namespace olto::test
