#include "agent/riskcheck/ProcessPaths.h"

#include "core/PathsBelow.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace olto {

namespace {

// /dev/fd, /dev/stdin …, /proc/self, /proc/thread-self, /proc/PID.
bool isProcessRoot(QStringView top, QStringView name)
{
    if (top == u"dev")
        return name == u"fd" || name == u"stdin" || name == u"stdout" || name == u"stderr";
    if (top != u"proc")
        return false;
    return name == u"self" || name == u"thread-self"
        || (!name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); }));
}

} // namespace

bool isProcessPath(QStringView absolutePath)
{
    if (!absolutePath.startsWith(u'/'))
        return false;
    // Read step by step as written: "/dev/fd/3/../.." leaves the descriptor's folder, which only
    // the process that has it open can tell.
    QList<QStringView> parts;
    bool stepsBack = false;
    bool reachesProcess = false;
    for (QStringView part : absolutePath.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            stepsBack = true;
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
        if (parts.size() == 2 && isProcessRoot(parts[0], parts[1]))
            reachesProcess = true;
    }
    if (!reachesProcess)
        return false;
    // A process's environment is what its name says in every process, the login shell's tokens
    // among it: judged by that name, never opened.
    const bool namesEnvironment = !stepsBack && parts.last() == u"environ"
        && (parts.size() == 3 || (parts.size() == 5 && parts[2] == u"task"));
    return !namesEnvironment;
}

namespace {
// A process's environment named as written, with no step back.
bool namesProcessEnvironment(QStringView absolutePath)
{
    return absolutePath.startsWith(u"/proc/") && absolutePath.endsWith(u"/environ") && !isProcessPath(absolutePath);
}
} // namespace

bool leadsToProcessPath(const QString &absolutePath)
{
    if (!absolutePath.startsWith(u'/'))
        return false;
    if (isProcessPath(absolutePath))
        return true;
    if (namesProcessEnvironment(absolutePath))
        return false;
    constexpr int maxFollowedLinks = 40; // as the kernel
    QStringList pending = absolutePath.split(u'/', Qt::SkipEmptyParts);
    std::reverse(pending.begin(), pending.end());
    QString resolved; // empty: the root
    // How many parts `resolved` has. Only its first two can make it a process path (see
    // isProcessPath), so it is asked only while it is that short: a path of thousands of parts is
    // read in one pass, not once for each of them.
    int depth = 0;
    int followed = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeLast();
        if (part == u".")
            continue;
        if (part == u"..") {
            resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf(u'/')));
            depth = std::max(0, depth - 1);
            continue;
        }
        const qsizetype before = resolved.size();
        resolved += u'/';
        resolved += part;
        if (depth < 2 && isProcessPath(resolved))
            return true;
        const QStringView parent = QStringView(resolved).left(before);
        const bool isSystemFolder = isAtOrBelow(parent, u"/proc") || isAtOrBelow(parent, u"/etc") || isAtOrBelow(parent, u"/dev");
        struct stat status {};
        char target[PATH_MAX];
        ssize_t length = -1;
        // Past PATH_MAX the system looks nothing up, so no link there leads anywhere.
        if (!isSystemFolder && resolved.size() < PATH_MAX) {
            const QByteArray native = QFile::encodeName(resolved);
            if (::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode))
                length = ::readlink(native.constData(), target, sizeof target);
        }
        if (length <= 0 || length >= ssize_t(sizeof target) || ++followed > maxFollowedLinks) {
            ++depth;
            continue;
        }
        resolved.truncate(before);
        const QString text = QFile::decodeName(QByteArray(target, length));
        if (text.startsWith(u'/')) {
            resolved.clear();
            depth = 0;
        }
        QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
        std::reverse(parts.begin(), parts.end());
        pending += parts;
    }
    return false;
}

int standardStreamOf(QStringView path)
{
    static constexpr QStringView names[] = {u"/dev/stdin", u"/dev/stdout", u"/dev/stderr"};
    for (int stream = 0; stream < 3; ++stream) {
        if (path == names[stream])
            return stream;
    }
    for (QStringView folder : {QStringView(u"/dev/fd/"), QStringView(u"/proc/self/fd/"), QStringView(u"/proc/thread-self/fd/")}) {
        if (path.size() == folder.size() + 1 && path.startsWith(folder) && path.back() >= u'0' && path.back() <= u'2')
            return path.back().unicode() - u'0';
    }
    return -1;
}

} // namespace olto
