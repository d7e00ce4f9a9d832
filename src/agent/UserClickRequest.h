#pragma once

#include <QString>
#include <optional>

namespace olto {

// How a guided step ends: the user clicks the target, or says (or presses) that they are done.
enum class UserStepWaitMode { click, userSaysContinue };

// A guided step waiting for the user. Coordinates are pixels of the latest screenshot as the
// model read them (origin top-left).
struct UserClickRequest {
    double x = 0;
    double y = 0;
    QString label;
    std::optional<double> toX; // a drag's destination; none for a plain click
    std::optional<double> toY;
    UserStepWaitMode waitFor = UserStepWaitMode::click;

    bool operator==(const UserClickRequest &other) const = default;
};

} // namespace olto
