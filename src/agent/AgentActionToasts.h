#pragma once

#include <QString>

namespace olto {

// The short confirmation the service tools show after an action succeeded. The on-screen toast
// presenter sits in a folder above the agent, so whoever makes the tools hands them this.
class AgentActionToasts {
public:
    virtual ~AgentActionToasts() = default;
    // A symbol name, a title and a subtitle.
    virtual void show(const QString &symbolName, const QString &title, const QString &subtitle) = 0;
    // "Added to your calendar" with the event's summary and its start (ISO 8601 text).
    virtual void showCalendarEvent(const QString &summary, const QString &start) = 0;
};

} // namespace olto
