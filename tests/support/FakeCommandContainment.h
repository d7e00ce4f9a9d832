#pragma once

#include "platform/CommandContainment.h"

#include <QMutex>
#include <QList>
#include <functional>

namespace olto::test {

// A wall as the test sets it: available or not (with the reasons it gives), and a launch that runs
// the shell itself, uncontained, unless the test gives its own. Every request is kept.
class FakeCommandContainment : public CommandContainment {
public:
    std::optional<QString> reason;
    std::function<ContainedLaunch(const ContainmentRequest &)> launcher;

    std::optional<QString> networkReason;

    std::optional<QString> unavailableReason() override { return reason; }
    std::optional<QString> networkUnavailableReason() override { return networkReason; }

    ContainedLaunch launch(const ContainmentRequest &request) override
    {
        {
            const QMutexLocker lock(&m_mutex);
            m_requests.append(request);
        }
        if (launcher)
            return launcher(request);
        return ContainedLaunch{request.program, request.arguments, {}};
    }

    QList<ContainmentRequest> requests()
    {
        const QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    QMutex m_mutex; // launches come from the agent's workers
    QList<ContainmentRequest> m_requests;
};

} // namespace olto::test
