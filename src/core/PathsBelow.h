#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>

namespace olto {

// Whether `path` is `folder` or lies in it, by clean absolute paths (no "..", no doubled "/"):
// "/a/bc" is not in "/a/b", and everything is in "/". A folder written with a closing "/" counts
// as the same folder. The one meaning of "below" for the wall and the check alike, so that a
// place one of them holds is the place the other judged.
inline bool isAtOrBelow(QStringView path, QStringView folder)
{
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder == u"/")
        return path.startsWith(u'/');
    return path == folder || (path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/');
}

inline bool isAtOrBelowAny(QStringView path, const QStringList &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(), [path](const QString &folder) { return isAtOrBelow(path, folder); });
}

} // namespace olto
