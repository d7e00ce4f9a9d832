#pragma once

// Whether an archive, once extracted, would write outside the folder it is extracted into: a
// member that is a link pointing out of it (to the root or up with ".."), through which a later
// member lands anywhere, or a member named from the root or with "..". Internal to the risk check.

#include <QString>

namespace olto::riskcheck {

class ArchiveLinks {
public:
    enum class Verdict {
        staysInside,
        pointsOutside,
        unknown, // a format not read, a file past the bounds, or one that could not be opened
    };

    // Reads tar (plain or gzip-compressed) and zip archives by their headers, never more than
    // `maxBytesRead` of a file and `maxBytesInflated` of its unpacked stream.
    static Verdict look(const QString &path);

    static constexpr qint64 maxBytesRead = 1024 * 1024;
    static constexpr qint64 maxBytesInflated = 8 * 1024 * 1024;
};

} // namespace olto::riskcheck
