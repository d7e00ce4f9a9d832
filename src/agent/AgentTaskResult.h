#pragma once

#include <QString>
#include <QUuid>

namespace olto {

// What a result card shows of a saved agent task.
struct AgentTaskResult {
    QUuid id;     // new for every result built
    QUuid taskID; // the saved task the card shows and a follow-up continues
    QString title;
    QString summary;

    bool operator==(const AgentTaskResult &) const = default;
};

} // namespace olto
