#include "shell/NotchStatusFormulas.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace olto {

bool NotchStatusFormulas::showsStatus(CompanionVoiceState state, const std::optional<QString> &mission,
                                      bool isRunningAgentTask)
{
    return state != CompanionVoiceState::Idle || mission.has_value() || isRunningAgentTask;
}

QString NotchStatusFormulas::statusLabel(CompanionVoiceState state, const std::optional<QString> &mission)
{
    if (mission && !mission->isEmpty()) {
        if (mission->endsWith(QChar(0x2026)) || mission->endsWith(QStringLiteral("...")))
            return *mission;
        return *mission + QChar(0x2026);
    }
    switch (state) {
    case CompanionVoiceState::Listening:
        return QStringLiteral("Listening");
    case CompanionVoiceState::Processing:
        return QStringLiteral("Thinking");
    case CompanionVoiceState::Responding:
        return QStringLiteral("Speaking");
    case CompanionVoiceState::AwaitingUserStep:
        return QStringLiteral("Your turn");
    case CompanionVoiceState::Idle:
        break;
    }
    return QString();
}

NotchStatusFormulas::IndicatorChoice NotchStatusFormulas::indicator(CompanionVoiceState state,
                                                                    const std::optional<QString> &mission,
                                                                    double audioLevel)
{
    // Presence alone decides here: an empty mission still counts as a mission.
    if (mission.has_value()) {
        if (state == CompanionVoiceState::Responding)
            return {Indicator::EqualizerBars, orangeColor(), speakingAmplitude};
        return {Indicator::ThinkingDots, violetColor(), 0};
    }
    switch (state) {
    case CompanionVoiceState::Listening:
        return {Indicator::EqualizerBars, tealColor(), audioLevel};
    case CompanionVoiceState::Processing:
        return {Indicator::ThinkingDots, violetColor(), 0};
    case CompanionVoiceState::Responding:
        return {Indicator::EqualizerBars, orangeColor(), speakingAmplitude};
    case CompanionVoiceState::AwaitingUserStep:
        return {Indicator::ThinkingDots, goldColor(), 0};
    case CompanionVoiceState::Idle:
        break;
    }
    return {};
}

double NotchStatusFormulas::barLevel(double amplitude)
{
    const double clamped = std::clamp(amplitude, 0.0, 1.0);
    return std::min(1.0, std::sqrt(3 * clamped));
}

double NotchStatusFormulas::barHeight(int index, double amplitude, double weight, double t)
{
    const double level = barLevel(amplitude);
    const double ripple = 0.5 * std::sin(0.85 * index + 9 * t) + 0.5;
    return 15 * weight * level + 3 + ripple * (3 * level + 1.5);
}

double NotchStatusFormulas::dotPhase(int index, double t)
{
    return 0.5 * std::sin(5 * t + 0.6 * index) + 0.5;
}

double NotchStatusFormulas::timelineSeconds()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - referenceDateOffset;
}

} // namespace olto
