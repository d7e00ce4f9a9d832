#pragma once

#include "agent/AgentActionToasts.h"

#include <QList>
#include <QString>

namespace olto::test {

// Keeps every toast the agent's tools ask for, in order.
class RecordingActionToasts : public AgentActionToasts {
public:
    struct Toast {
        QString symbolName;
        QString title;
        QString subtitle;
        bool operator==(const Toast &) const = default;
    };
    struct CalendarToast {
        QString summary;
        QString start;
        bool operator==(const CalendarToast &) const = default;
    };

    void show(const QString &symbolName, const QString &title, const QString &subtitle) override
    {
        toasts.append({symbolName, title, subtitle});
    }
    void showCalendarEvent(const QString &summary, const QString &start) override
    {
        calendarToasts.append({summary, start});
    }
    bool isEmpty() const { return toasts.isEmpty() && calendarToasts.isEmpty(); }

    QList<Toast> toasts;
    QList<CalendarToast> calendarToasts;
};

} // namespace olto::test
