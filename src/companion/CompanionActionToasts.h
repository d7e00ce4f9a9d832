#pragma once

#include "agent/AgentActionToasts.h"
#include "overlay/OltoActionToastPresenter.h"

namespace olto {

// The agent's service tools showing their confirmations through the on-screen toast presenter.
class CompanionActionToasts : public AgentActionToasts {
public:
    // `presenter` null: the shared one, made when the first toast is shown.
    explicit CompanionActionToasts(OltoActionToastPresenter *presenter = nullptr) : m_presenter(presenter) {}

    void show(const QString &symbolName, const QString &title, const QString &subtitle) override
    {
        presenter().show(symbolName, title, subtitle);
    }
    void showCalendarEvent(const QString &summary, const QString &start) override
    {
        presenter().showCalendarEvent(summary, start);
    }

private:
    OltoActionToastPresenter &presenter() const
    {
        return m_presenter ? *m_presenter : OltoActionToastPresenter::shared();
    }

    OltoActionToastPresenter *m_presenter = nullptr;
};

} // namespace olto
