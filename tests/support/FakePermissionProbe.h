#pragma once

#include "core/OltoError.h"
#include "core/OneShot.h"
#include "platform/PermissionProbe.h"

#include <QList>
#include <QPointer>

namespace olto::test {

// The desktop's permission answers as the test sets them, and a screen grab that gives an
// image, none (no screen) or a failure.
class FakePermissionProbe : public PermissionProbe {
public:
    PermissionSnapshot snapshot;
    int checks = 0;
    // What the grab gives: an image, none (no screen), or a failure with this message.
    std::optional<QImage> grabResult = QImage(320, 240, QImage::Format_RGB32);
    std::optional<QString> grabFailure;
    QSize lastGrabSize;
    int grabs = 0;
    // Set: each grab waits for it, as a real grab takes its time.
    std::optional<OneShot<void>> grabGate;

    // Set: the probe says it hears every change, and `announceChange` tells its watchers.
    bool reportsChanges = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;

    bool watchChanges(QObject *context, std::function<void()> onChange) override
    {
        if (!reportsChanges)
            return false;
        watchers.append({context, std::move(onChange)});
        return true;
    }
    void announceChange()
    {
        const auto current = watchers;
        for (const auto &[context, onChange] : current)
            if (context)
                onChange();
    }

    PermissionSnapshot check() override
    {
        ++checks;
        return snapshot;
    }
    QCoro::Task<std::optional<QImage>> grabFirstScreen(QSize size) override
    {
        lastGrabSize = size;
        ++grabs;
        if (grabGate) {
            OneShot<void> gate = *grabGate;
            co_await gate.wait();
        }
        if (grabFailure)
            throw OltoError(QStringLiteral("CompanionScreenCapture"), 2, *grabFailure);
        co_return grabResult;
    }

    void grant(bool accessibility, bool screenRecording, bool microphone)
    {
        snapshot.hasAccessibility = accessibility;
        snapshot.hasScreenRecording = screenRecording;
        snapshot.hasMicrophone = microphone;
        snapshot.accessibilityProblem = accessibility ? QString() : QStringLiteral("the accessibility bus is off");
    }
};

} // namespace olto::test
