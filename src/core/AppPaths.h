#pragma once

#include <QString>

namespace olto {

// Where Olto keeps its files, following the XDG base directories:
// data ~/.local/share/Olto, logs ~/.local/state/Olto/Logs, config ~/.config/Olto.
namespace AppPaths {
QString dataDir();     // the app's data folder ("Application Support/Olto")
QString logsDir();     // the debug log folder
QString configDir();   // user defaults and the user's Info.ini
QString autostartDir(); // ~/.config/autostart

// Creates `path` (and its parents, each new one synced into the folder above it) with owner-only
// access; true when it exists afterwards.
bool ensurePrivateDir(const QString &path);
} // namespace AppPaths

} // namespace olto
