#pragma once

#include <QString>

namespace olto {

// How a waiting guided step was ended: with the user's words, or with a click on the target.
struct UserStepResumeOutcome {
    enum class Kind { spoke, clicked };
    Kind kind = Kind::clicked;
    QString words; // what the user said; empty for a click

    static UserStepResumeOutcome spoke(QString words) { return {Kind::spoke, std::move(words)}; }
    static UserStepResumeOutcome clicked() { return {Kind::clicked, QString()}; }

    bool operator==(const UserStepResumeOutcome &other) const = default;
};

} // namespace olto
