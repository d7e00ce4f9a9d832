#pragma once

#include <QString>
#include <optional>

namespace olto {

// Why a shell command needs the user's Allow before it runs, or none for a command that may run
// at once. The rules are deliberately coarse substring tests: a false alarm only costs a click,
// a miss could cost the user's files. Pure.
std::optional<QString> commandRiskReason(const QString &command);

} // namespace olto
