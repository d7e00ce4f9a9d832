#pragma once

#include "core/Scheduler.h"

#include <QNetworkReply>
#include <QObject>
#include <functional>

namespace olto::test {

// When the upload of a reply last moved, on the Scheduler's clock: for tests that check an idle
// bound counted from the last byte sent. An ended reply reports its progress once more with no
// new bytes; that is not movement.
class UploadMovement : public QObject {
public:
    explicit UploadMovement(QNetworkReply *reply) : m_lastMovedAt(Scheduler::shared().now())
    {
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent) {
            if (sent <= m_sent)
                return;
            m_sent = sent;
            m_lastMovedAt = Scheduler::shared().now();
        });
    }
    double lastMovedAt() const { return m_lastMovedAt; }
    // The body bytes the reply has reported sent.
    qint64 sent() const { return m_sent; }
    // Moves `clock` on by `step` until `isDone` (at most a hundred steps); returns how long the
    // upload had been still by then.
    double stillWhenDone(ManualScheduler &clock, double step, const std::function<bool()> &isDone) const
    {
        for (int steps = 0; steps < 100 && !isDone(); ++steps)
            clock.advance(step);
        return clock.now() - m_lastMovedAt;
    }

private:
    double m_lastMovedAt;
    qint64 m_sent = 0;
};

} // namespace olto::test
