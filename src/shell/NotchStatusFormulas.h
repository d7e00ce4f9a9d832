#pragma once

#include "voice/CompanionVoiceState.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace olto {

// What the notch status display shows, and how its indicators move: pure functions of the
// companion's state and the time, so the views hold no logic and every frame is reproducible.
class NotchStatusFormulas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class Indicator { None, EqualizerBars, ThinkingDots };
    Q_ENUM(Indicator)

    struct IndicatorChoice {
        Indicator kind = Indicator::None;
        QColor color;           // invalid for None
        double amplitude = 0;   // for the bars
        bool operator==(const IndicatorChoice &) const = default;
    };

    // Fixed weights of the five bars.
    static constexpr double barWeights[5] = {0.55, 0.8, 1.0, 0.8, 0.55};
    static constexpr double speakingAmplitude = 0.16;
    // Seconds between the Unix epoch and the date the animation clock counts from (2001-01-01 UTC).
    static constexpr double referenceDateOffset = 978307200.0;

    static QColor surfaceColor() { return QColor::fromRgbF(0.05f, 0.05f, 0.06f); }
    static QColor tealColor() { return QColor::fromRgbF(0.15f, 0.82f, 0.74f); }
    static QColor violetColor() { return QColor::fromRgbF(0.62f, 0.42f, 0.96f); }
    static QColor orangeColor() { return QColor::fromRgbF(1.0f, 0.55f, 0.22f); }
    static QColor goldColor() { return QColor::fromRgbF(1.0f, 0.7f, 0.14f); }

    // Whether the handle gives way to the status display.
    static bool showsStatus(CompanionVoiceState state, const std::optional<QString> &mission, bool isRunningAgentTask);
    static QString statusLabel(CompanionVoiceState state, const std::optional<QString> &mission);
    static IndicatorChoice indicator(CompanionVoiceState state, const std::optional<QString> &mission, double audioLevel);

    // Equalizer: level L = min(1, sqrt(3 * clamp(amplitude, 0, 1))) and the height of bar i.
    Q_INVOKABLE static double barLevel(double amplitude);
    Q_INVOKABLE static double barHeight(int index, double amplitude, double weight, double t);
    // Thinking dots: phase p of dot i, its scale and its opacity.
    Q_INVOKABLE static double dotPhase(int index, double t);
    Q_INVOKABLE static double dotScale(int index, double t) { return 0.55 + 0.55 * dotPhase(index, t); }
    Q_INVOKABLE static double dotOpacity(int index, double t) { return 0.45 + 0.55 * dotPhase(index, t); }
    // The animation clock: seconds since the reference date.
    Q_INVOKABLE static double timelineSeconds();
};

} // namespace olto
