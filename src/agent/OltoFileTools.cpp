#include "agent/OltoFileTools.h"

#include "agent/AgentToolInput.h"
#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/riskcheck/ProtectedPaths.h"
#include "agent/riskcheck/SecretStores.h"
#include "agent/riskcheck/WriteLocation.h"
#include "app/TextGraphemes.h"
#include "core/CancellableTask.h"
#include "core/Scheduler.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrentRun>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olto {

namespace {

struct ReadOutcome {
    QString text;
    std::optional<QString> failure;
};

QString errnoText(int error)
{
    return qt_error_string(error);
}

// The path of what an open descriptor refers to, links resolved; empty when the system cannot say.
QString openedPath(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (size <= 0 || size >= target.size())
        return QString();
    target.truncate(size);
    return QFile::decodeName(target);
}

QString secretNotAllowedText()
{
    return QStringLiteral("the path now leads to a place that needs the user's confirmation first; nothing was read");
}

// Reads the start of a regular file; never opens anything that could block. A store of secrets
// is read only when `secretsAllowed`: what is checked is the file actually opened, so a link
// swapped in after the question cannot lead the read into one.
ReadOutcome readRegularFile(const QString &path, const SecretStores &stores, bool secretsAllowed, qsizetype maxBytes,
                            int maxCharacters)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {QString(), errnoText(errno)};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return {QString(), errnoText(error)};
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return {QString(), QStringLiteral("not a regular file")};
    }
    if (!secretsAllowed) {
        // Without /proc the path was checked as found before the read, which has to do.
        const QString opened = openedPath(fd);
        if (!opened.isEmpty() && stores.isSecretPath(opened)) {
            ::close(fd);
            return {QString(), secretNotAllowedText()};
        }
    }
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(status.st_size, maxBytes)));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return {QString(), errnoText(error)};
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    bytes.truncate(filled);
    // What the file turned out to hold counts too: a private key under any name, or one that a
    // link swapped in after the question led to.
    if (!secretsAllowed && SecretStores::startsWithPrivateKey(bytes))
        return {QString(), secretNotAllowedText()};
    qint64 notReadBytes = std::max<qint64>(0, status.st_size - filled);
    if (notReadBytes > 0) {
        // Do not end inside a character: its first bytes count as not read.
        const qsizetype size = bytes.size();
        for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
            const uchar byte = uchar(bytes[size - back]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const int length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
            if (length > back) {
                bytes.chop(back);
                notReadBytes += back;
            }
            break;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {QString(), QStringLiteral("the file is not valid UTF-8 text")};
    const qint64 total = TextGraphemes::count(text) + notReadBytes;
    if (total <= maxCharacters)
        return {text, std::nullopt};
    return {TextGraphemes::prefix(text, maxCharacters) + QStringLiteral("\n\n[file truncated — ")
                + QString::number(total) + QStringLiteral(" chars total, showing first ")
                + QString::number(maxCharacters) + u']',
            std::nullopt};
}

} // namespace

OltoFileTools::OltoFileTools(QString homePath) : m_homePath(std::move(homePath)) {}

QString OltoFileTools::home() const
{
    return m_homePath.isEmpty() ? QDir::homePath() : m_homePath;
}

QString OltoFileTools::expandedPath(const QString &path) const
{
    if (path == u"~" || path.startsWith(u"~/"))
        return home() + path.mid(1);
    if (path.startsWith(u'~')) {
        const qsizetype slash = path.indexOf(u'/');
        const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
        const QByteArray userName = user.toLocal8Bit();
        // The reentrant lookup: the risk checks that expand paths run off the GUI thread.
        passwd record {};
        passwd *entry = nullptr;
        QByteArray buffer(16 * 1024, Qt::Uninitialized);
        if (::getpwnam_r(userName.constData(), &record, buffer.data(), size_t(buffer.size()), &entry) == 0 && entry
            && entry->pw_dir) {
            const QString userHome = QFile::decodeName(entry->pw_dir);
            return slash < 0 ? userHome : userHome + path.mid(slash);
        }
        // An unknown user: the path stays as written, taken from the home folder like any relative one.
    }
    if (QDir::isRelativePath(path))
        return home() + u'/' + path;
    return path;
}

QString OltoFileTools::writtenPath(const QString &path) const
{
    // Not cleaned: ".." is applied where the links before it lead, as the kernel applies it.
    return QDir(home()).absoluteFilePath(expandedPath(path));
}

std::optional<QString> OltoFileTools::riskReason(const QString &absolutePath, const WriteLocation &location,
                                                 const QString &content) const
{
    switch (ProtectedPaths(home()).classifyWrite(absolutePath, location)) {
    case ProtectedPaths::Kind::runsLater:
        return CommandRiskReasons::writesRunLaterFile();
    case ProtectedPaths::Kind::outsideHome:
        return CommandRiskReasons::writesOutsideHome();
    case ProtectedPaths::Kind::ordinary:
        break;
    }
    // A project's own run-later file (its build file, package scripts, hooks …) is judged by what
    // it will hold, as a shell write that adds the same text there is.
    const QString landing = QDir::cleanPath(location.path().isEmpty() ? absolutePath : location.path());
    if (ProtectedPaths::isProjectRunLaterPath(landing) && !isPlainProjectFileText(content, landing, home()))
        return CommandRiskReasons::writesRunLaterFile();
    return std::nullopt;
}

std::optional<QString> OltoFileTools::writeRiskReason(const QString &path, const QString &content) const
{
    const QString absolutePath = writtenPath(path);
    return riskReason(absolutePath, WriteLocation::find(absolutePath), content);
}

std::optional<QString> OltoFileTools::readRiskReason(const QString &path) const
{
    const QString absolutePath = writtenPath(path);
    const SecretStores stores(home());
    // Found the way the kernel finds it, so a link or a ".." after one leads where it really does;
    // the path as written counts too, for a finding that stopped half way.
    const WriteLocation location = WriteLocation::find(absolutePath);
    if (stores.holdsSecret(absolutePath) || stores.holdsSecret(location.path()))
        return CommandRiskReasons::readsSecrets();
    return std::nullopt;
}

QCoro::Task<AgentToolExecutionResult> OltoFileTools::readFile(AgentParsedToolCall toolCall,
                                                               std::optional<QString> allowedRiskReason) const
{
    const QString toolUseID = toolCall.toolUseID;
    const std::optional<QString> path = AgentToolInput::nonEmptyText(toolCall.inputJSON, u"path");
    if (!path)
        co_return AgentToolExecutionResult{toolUseID, QStringLiteral("Missing 'path' parameter."), std::nullopt, true};
    // Deciding looks at the disk too, so it is done off the GUI thread with the read, on the
    // agent's own workers; a folder that never answers ends the wait at the time limit.
    std::function<QCoro::Task<ReadOutcome>(CancelToken)> read =
        [tools = *this, path = *path, allowedRiskReason](CancelToken) -> QCoro::Task<ReadOutcome> {
        // Awaited as a named future: g++ 12 destroys temporaries of a co_await expression twice.
        QFuture<ReadOutcome> reading = QtConcurrent::run(&AgentCheckPool::pool(), [tools, path, allowedRiskReason] {
            const std::optional<QString> reason = tools.readRiskReason(path);
            const bool secretsAllowed = reason && reason == allowedRiskReason;
            if (reason && !secretsAllowed)
                return ReadOutcome{QString(), secretNotAllowedText()};
            return readRegularFile(tools.expandedPath(path), SecretStores(tools.home()), secretsAllowed, maxReadBytes,
                                   maxReadCharacters);
        });
        co_await reading;
        co_return reading.result();
    };
    std::function<QCoro::Task<ReadOutcome>(CancelToken)> timeLimit = [](CancelToken timer) -> QCoro::Task<ReadOutcome> {
        co_await Scheduler::shared().sleep(readTimeLimit, timer);
        co_return ReadOutcome{QString(), QStringLiteral("the disk or network folder it is on did not answer within %1 "
                                                        "seconds; nothing was read")
                                             .arg(readTimeLimit)};
    };
    const ReadOutcome outcome = co_await race<ReadOutcome>(CancelToken::none(), read, timeLimit);
    AgentToolExecutionResult result{toolUseID, outcome.text, std::nullopt, false};
    if (outcome.failure) {
        result.textContent = QStringLiteral("Could not read ") + *path + QStringLiteral(": ") + *outcome.failure;
        result.isError = true;
    }
    co_return result;
}

QCoro::Task<AgentToolExecutionResult> OltoFileTools::writeFile(AgentParsedToolCall toolCall,
                                                                std::optional<QString> allowedRiskReason) const
{
    const QString toolUseID = toolCall.toolUseID;
    const std::optional<QString> path = AgentToolInput::nonEmptyText(toolCall.inputJSON, u"path");
    const std::optional<QString> content = AgentToolInput::text(toolCall.inputJSON, u"content");
    if (!path || !content)
        co_return AgentToolExecutionResult{toolUseID, QStringLiteral("Missing 'path' or 'content' parameter."),
                                           std::nullopt, true};
    const QString absolutePath = writtenPath(*path);
    // Decided on the very location that is written: what was asked about before may since have
    // changed (a link swapped in by a command still running), and what is found here is held
    // open for the write.
    const WriteLocation location = WriteLocation::find(absolutePath);
    QString failure;
    const std::optional<QString> reason = riskReason(absolutePath, location, *content);
    if (reason && reason != allowedRiskReason) {
        failure = QStringLiteral("the path now leads to a place that needs the user's confirmation first; nothing "
                                 "was written");
    } else if (const std::optional<QString> writeFailure = location.write(content->toUtf8())) {
        failure = *writeFailure;
    }
    if (!failure.isEmpty())
        co_return AgentToolExecutionResult{toolUseID, QStringLiteral("Failed to write ") + *path + QStringLiteral(": ") + failure,
                                           std::nullopt, true};
    co_return AgentToolExecutionResult{toolUseID,
                                       QStringLiteral("File written: ") + *path + QStringLiteral(" (")
                                           + QString::number(TextGraphemes::count(*content))
                                           + QStringLiteral(" characters)"),
                                       std::nullopt, false};
}

} // namespace olto
