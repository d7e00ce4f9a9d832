#include "agent/riskcheck/CommandPlan.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

// A write whose target cannot be told before the command runs.
bool hasUnresolvableWriteTarget(const CommandView &view, const ProtectedPaths &paths)
{
    for (const WriteTarget &target : writeTargets(view)) {
        QStringList resolved;
        if (!resolveWriteTarget(target, view, paths, &resolved))
            return true;
    }
    return false;
}

namespace {

// Desktop settings that change how the desktop looks and how the pointer and keys feel, and
// nothing it runs, shares, locks or lets in: every other schema's keys ask (the screen lock,
// idle and power, remote desktop, proxies, custom key bindings that run commands, extensions,
// default programs, automount and autorun).
bool isLookAndFeelSetting(const QString &schema, const QString &key)
{
    static const QSet<QString> schemas = {
        QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("org.gnome.desktop.background"),
        QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("org.gnome.desktop.wm.keybindings"),
        QStringLiteral("org.gnome.desktop.peripherals.mouse"), QStringLiteral("org.gnome.desktop.peripherals.touchpad"),
        QStringLiteral("org.gnome.desktop.peripherals.keyboard"), QStringLiteral("org.gnome.desktop.sound"),
        QStringLiteral("org.gnome.desktop.input-sources"), QStringLiteral("org.gnome.mutter"),
        QStringLiteral("org.gnome.settings-daemon.plugins.color"), QStringLiteral("org.gnome.nautilus.preferences"),
        QStringLiteral("org.gnome.desktop.a11y.magnifier"), QStringLiteral("org.gnome.desktop.a11y.interface")};
    // The dock's list of favourites names launchers that are already installed.
    return schemas.contains(schema) || (schema == u"org.gnome.shell" && key == u"favorite-apps");
}

} // namespace

// Settings that reroute later traffic or weaken the desktop: git's url., http., credential. and
// protocol. keys and a remote's address, and desktop keys outside the looks and feel of the
// desktop. (A package manager's registry or index changed is an
// effect of its use.)
bool changesTrafficOrDesktopSetting(const CommandView &view)
{
    const Words words = operands(view.arguments);
    auto first = [&words](qsizetype k) { return k < words.size() ? words[k]->text : QString(); };
    if (view.isReadBy(ProgramReader::repositorySettings)) {
        const GitCommand git = gitCommand(view);
        if (git.subcommand != u"config" || hasWordStartingWith(git.arguments, QStringLiteral("--get"))
            || hasWord(git.arguments, QStringLiteral("--list")) || hasWord(git.arguments, QStringLiteral("-l")))
            return false;
        const Words settings = operands(git.arguments);
        if (settings.isEmpty())
            return false;
        const QString key = settings.first()->text.toLower();
        static const QRegularExpression remoteAddress(QStringLiteral("^remote\\..*\\.(url|pushurl|proxy)$"));
        return key.startsWith(u"url.") || key.startsWith(u"http.") || key.startsWith(u"https.")
            || key.startsWith(u"credential.") || key.startsWith(u"protocol.") || remoteAddress.match(key).hasMatch();
    }
    if (view.isReadBy(ProgramReader::readsDesktopKeys)) {
        if (first(0) != u"set" && first(0) != u"write")
            return false; // a reset puts back what the desktop shipped with
        // gsettings names a schema ("org.gnome.desktop.interface"), dconf a path
        // ("/org/gnome/desktop/interface/gtk-theme"): both as a dotted schema.
        QString schema = first(1);
        if (schema.startsWith(u'/'))
            schema = schema.mid(1).section(u'/', 0, -2).replace(u'/', u'.');
        if (schema.contains(u':'))
            schema = schema.section(u':', 0, 0); // a relocatable schema's path
        return !isLookAndFeelSetting(schema, first(2));
    }
    return false;
}

// Git settings that run programs run later. (Services enabled and default programs changed are
// effects of their uses.)
bool setsUpLaterRuns(const CommandView &view)
{
    if (view.isReadBy(ProgramReader::repositorySettings)) {
        const GitCommand git = gitCommand(view);
        if (git.subcommand != u"config" || hasWordStartingWith(git.arguments, QStringLiteral("--get"))
            || hasWord(git.arguments, QStringLiteral("--list")) || hasWord(git.arguments, QStringLiteral("-l")))
            return false;
        const Words words = operands(git.arguments);
        if (words.isEmpty())
            return false;
        QString setting = words.first()->text;
        if (words.size() >= 2)
            setting += u'=' + words[1]->text;
        return isCodeRunningGitSetting(setting) || !words.first()->innerListIDs.isEmpty();
    }
    return false;
}

bool writesRunLaterFile(const CommandView &view, const ProtectedPaths &paths)
{
    if (setsUpLaterRuns(view) || changesTrafficOrDesktopSetting(view))
        return true;
    for (const WriteTarget &target : writeTargets(view)) {
        QStringList resolved;
        resolveWriteTarget(target, view, paths, &resolved);
        for (const QString &path : resolved) {
            if (paths.classifyWrite(path) == ProtectedPaths::Kind::runsLater)
                return true;
        }
    }
    // Unpacking into the home folder itself can replace its start-up files.
    for (const ShellWord *folder : extractionFolders(view)) {
        QStringList resolved;
        if (!resolveWriteTarget({folder->text, folder->hasExpansion, folder->hasPattern}, view, paths, &resolved))
            return true;
        for (const QString &path : resolved) {
            if (path == paths.home() || paths.isRunLaterPath(path))
                return true;
        }
    }
    // A new key written over an existing one locks out whatever the old one opened.
    if (view.isReadBy(ProgramReader::writesKeyFiles)) {
        const Words &arguments = view.arguments;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text != u"-f" || hasShortOption(arguments, u'l') || hasShortOption(arguments, u'y'))
                continue;
            const WriteTarget key{arguments[i + 1]->text, arguments[i + 1]->hasExpansion, false};
            QStringList resolved;
            if (!resolveWriteTarget(key, view, paths, &resolved) || QFileInfo::exists(resolved.first()))
                return true;
        }
    }
    // A file or "-" replaces the crontab (-e, which edits it, is an effect of its use); with no
    // words it reads the new one from its input. Cancelling a scheduled command changes what runs.
    if (view.isReadBy(ProgramReader::installsCrontab) && view.hasUse)
        return !view.use.operands.isEmpty() || (view.arguments.isEmpty() && isFedStandardInput(view));
    if (view.isReadBy(ProgramReader::cancelsJobs))
        return true;
    // A one-liner that opens such a file for writing.
    const QString program = oneLinerProgram(view);
    if (!program.isEmpty() && ProtectedPaths::mentionsRunLaterLocation(program)) {
        static const QStringList writeMarkers = {
            QStringLiteral("write"), QStringLiteral("append"), QStringLiteral("'w"), QStringLiteral("\"w"),
            QStringLiteral("'a"), QStringLiteral("\"a"), QStringLiteral(">"), QStringLiteral("copy"),
            QStringLiteral("rename"), QStringLiteral("symlink"), QStringLiteral("move"), QStringLiteral("unlink")};
        for (const QString &marker : writeMarkers) {
            if (program.contains(marker))
                return true;
        }
    }
    return false;
}

// The links a command makes: ln, link, cp -s/-l, mount --bind. Each is the name made, which
// leads wherever its target is.
QStringList linksMade(const CommandView &view, const ProtectedPaths &paths)
{
    const Words &arguments = view.arguments;
    static const QSet<QString> copyLinkOptions = {QStringLiteral("-s"), QStringLiteral("-l"),
                                                  QStringLiteral("--symbolic-link"), QStringLiteral("--link")};
    static const QSet<QString> bindOptions = {QStringLiteral("--bind"), QStringLiteral("--rbind"),
                                              QStringLiteral("-B")};
    bool hasLinkOption = false;
    for (const FoundOption &option : view.hasUse ? view.use.options : QList<FoundOption>()) {
        hasLinkOption = hasLinkOption
            || (view.isReadBy(ProgramReader::copiesAsLinks) && copyLinkOptions.contains(option.spelling))
            || (view.isReadBy(ProgramReader::bindsFolders) && bindOptions.contains(option.spelling));
    }
    if (!view.isReadBy(ProgramReader::makesLinks) && !hasLinkOption)
        return {};
    const Words files = operands(arguments);
    if (files.isEmpty())
        return {};
    QString made = placeOf(*files.last(), view, paths);
    if (files.size() == 1) // ln -s TARGET: a link of the same name where it runs
        made = view.workingDirectory.isEmpty() ? QString() : view.workingDirectory + u'/' + baseName(files.first()->text);
    else if (!made.isEmpty() && QFileInfo(made).isDir())
        made += u'/' + baseName(files.first()->text);
    return {made.isEmpty() ? QStringLiteral("/") : made}; // an unknown place could be anywhere
}

bool isAtOrBelow(const QString &path, const QString &place)
{
    return path == place || place == u"/" || path.startsWith(place + u'/');
}

// One command, one plan: a link made by an earlier part leads a later write or run somewhere
// the disk does not show yet.
bool actsThroughNewLinks(const CommandCollector &collector, const ProtectedPaths &paths)
{
    QStringList links;
    for (const CommandView &view : collector.views) {
        if (!links.isEmpty() && !view.isNamedInWords) {
            QStringList places;
            for (const WriteTarget &target : writeTargets(view)) {
                QStringList resolved;
                if (!resolveWriteTarget(target, view, paths, &resolved))
                    return true;
                places += resolved;
            }
            if (view.commandWord && view.commandWord->text.contains(u'/'))
                places.append(placeOf(*view.commandWord, view, paths));
            for (const QString &place : places) {
                for (const QString &link : links) {
                    if (isAtOrBelow(QDir::cleanPath(place), link))
                        return true;
                }
            }
        }
        links += linksMade(view, paths);
    }
    return false;
}

} // namespace olto::riskcheck
