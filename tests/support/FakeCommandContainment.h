#pragma once

#include "platform/CommandContainment.h"
#include "platform/linux/BubblewrapContainment.h"

#include <QMutex>
#include <QList>
#include <functional>

namespace olto::test {

// A wall as the test sets it: available or not (with the reasons it gives), and every request
// kept. A launch contains for real, through bubblewrap, unless the test gives its own launcher;
// a wall that says it is unavailable launches nothing. It never runs a command uncontained while
// it says it contains: a test that wants that says so with `uncontainedLaunch`.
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
        if (reason || (request.reachesNetwork && networkReason))
            return ContainedLaunch{};
        if (launcher)
            return launcher(request);
        return realWall().launch(request);
    }

    QList<ContainmentRequest> requests()
    {
        const QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    // One for the whole test program: each looks at the system once, off the calling thread.
    static BubblewrapContainment &realWall()
    {
        static BubblewrapContainment wall;
        return wall;
    }

    QMutex m_mutex; // launches come from the agent's workers
    QList<ContainmentRequest> m_requests;
};

// The request's shell as it is, outside any wall: for a test about what happens once a command
// has run (what it printed, what the model is told), not about the wall. A launcher, named so
// that no test runs a command uncontained without saying so.
inline ContainedLaunch uncontainedLaunch(const ContainmentRequest &request)
{
    return ContainedLaunch{request.program, request.arguments, {}, {}};
}

} // namespace olto::test
