#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/riskcheck/ProjectFolders.h"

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
// default programs, automount and autorun). The idle delay is the one key of the session's
// schema judged by its value: a delay of up to an hour only sets when the screen blanks, and
// locks where locking is on; 0 (never idle) or a longer one turns the lock away.
bool isLookAndFeelSetting(const QString &schema, const QString &key, const QString &value)
{
    if (schema == u"org.gnome.desktop.session" && key == u"idle-delay") {
        static const QRegularExpression delay(QStringLiteral("^(uint32\\s+)?([0-9]{1,4})$"));
        const QRegularExpressionMatch match = delay.match(value.trimmed());
        const int seconds = match.hasMatch() ? match.captured(2).toInt() : 0;
        return seconds > 0 && seconds <= 3600;
    }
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
        // gsettings names a schema ("org.gnome.desktop.interface"), then the key and the value;
        // dconf a path ("/org/gnome/desktop/interface/gtk-theme") that ends in the key, then the
        // value: both as a dotted schema.
        QString schema = first(1);
        QString key = first(2);
        QString value = first(3);
        if (schema.startsWith(u'/')) {
            key = schema.section(u'/', -1);
            value = first(2);
            schema = schema.mid(1).section(u'/', 0, -2).replace(u'/', u'.');
        }
        if (schema.contains(u':'))
            schema = schema.section(u':', 0, 0); // a relocatable schema's path
        return !isLookAndFeelSetting(schema, key, value);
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

namespace {

// What a command adds to the files it writes, where the plan can tell: the words it prints, the
// here-document it passes on, the replacements of a sed script that only substitutes, nothing
// for a file it only makes or lays out again. None when what lands there cannot be told.
std::optional<QString> addedText(const CommandView &view)
{
    if (view.isReadBy(ProgramReader::printsItsWords)) {
        QStringList words;
        for (const ShellWord *word : view.arguments) {
            if (word->hasExpansion)
                return std::nullopt;
            words.append(word->text);
        }
        return words.join(u' ').replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    }
    if (view.isReadBy(ProgramReader::printsFiles) && operands(view.arguments).isEmpty())
        return hereDocumentInput(view);
    // A formatter lays out again what is there, and makes nothing new.
    if (view.isReadBy(ProgramReader::makesEntries) || view.isReadBy(ProgramReader::formatsInPlace))
        return QString();
    if (view.isReadBy(ProgramReader::editsByScript) && !view.sed.hasExpandedScript && !view.sed.script.isUnreadable
        && !view.sed.script.runsCommands) {
        // a, i and c add text of their own; only substitutions are read.
        static const QRegularExpression addsLines(QStringLiteral("(^|[;{}\\s/,$0-9!])[aic](\\\\|\\s|$)"));
        if (addsLines.match(view.sed.text).hasMatch())
            return std::nullopt;
        QStringList replacements;
        for (const SedScript::Substitution &substitution : view.sed.script.substitutions)
            replacements.append(substitution.replacement);
        return replacements.join(u'\n');
    }
    return std::nullopt;
}

// A substitution's replacement, as a piece of the line it lands in: it adds no word the pattern
// did not hold but options and numbers ("s/-o app/-o app -O2/", "s/1.0.0/1.0.1/").
bool addsOnlyOptionsTo(const SedScript::Substitution &substitution)
{
    static const QRegularExpression separators(QStringLiteral("[\\s\"',]+"));
    static const QRegularExpression number(QStringLiteral("^[0-9][0-9.]*$"));
    const QStringList held = QString(substitution.pattern).remove(u'\\').split(separators, Qt::SkipEmptyParts);
    const QStringList added = QString(substitution.replacement).remove(u'\\').split(separators, Qt::SkipEmptyParts);
    return std::all_of(added.cbegin(), added.cend(), [&](const QString &word) {
        return held.contains(word) || word.startsWith(u'-') || number.match(word).hasMatch();
    });
}

// Whether a place a setting's value names is one code that is not the user's comes from, or one
// the plan cannot tell: a temporary or download folder, the home folder's own files, a variable.
bool namesForeignPlace(const QString &value, const ProtectedPaths &paths)
{
    static const QRegularExpression pieces(QStringLiteral("[\\s,=:\"'()]+"));
    const ProjectFolders projects(paths.home());
    for (QString piece : value.split(pieces, Qt::SkipEmptyParts)) {
        // An option's attached path ("-B/tmp/x", "-I~/Downloads") is a path all the same.
        if (piece.startsWith(u'-')) {
            static const QRegularExpression pathStart(QStringLiteral("[/~$]"));
            const qsizetype at = piece.indexOf(pathStart);
            if (at > 0)
                piece = piece.mid(at);
        }
        if (piece.startsWith(u'$') || piece.startsWith(u'~') || piece.contains(u"/.."))
            return true;
        if (piece.startsWith(u'/') && (projects.isUntrusted(QDir::cleanPath(piece)) || isAtOrBelow(piece, paths.home())))
            return true;
    }
    return false;
}

// A setting's value of several words that is a command (a package script's "jest --ci"): quiet
// only as the check would let it run itself from the project's folder, where the project's tools
// run it. Read one level deep.
bool isQuietCommandValue(const QString &value, const QString &folder)
{
    thread_local int depth = 0;
    if (depth > 0)
        return false;
    ++depth;
    const bool isQuiet = !commandVerdict(value, folder).reason.has_value();
    --depth;
    return isQuiet;
}

// Plain data for a project's build or tool file: lines that set a name to a value (NAME = VALUE,
// NAME += VALUE, "key": "value", key: value), section headers and comments. A value of several
// words is only options ("-O2 -Wall") or a command the check lets run; one word may name a
// program, as a script or a wrapper setting does, but no value names a temporary or download
// folder, a place in the home folder or a variable, or holds a substitution, a function call or a
// shell operator. Anything else is code.
bool isPlainSettingData(const QString &text, const ProtectedPaths &paths, const QString &folder)
{
    static const QRegularExpression setting(QStringLiteral(
        "^[\"']?[A-Za-z_][\\w.-]*[\"']?\\s*(\\+=|\\?=|:=|=|:)\\s*(.*?)\\s*,?$"));
    static const QRegularExpression runs(QStringLiteral("`|\\$\\([^)]*\\s|\\$\\{[^}]*\\s|[;|&<>]"));
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u"//")
            || (line.startsWith(u'[') && line.endsWith(u']')) || line == u"{" || line == u"}" || line == u"},")
            continue;
        const QRegularExpressionMatch match = setting.match(line);
        if (!match.hasMatch())
            return false;
        QString value = match.captured(2);
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value[0]))
            value = value.mid(1, value.size() - 2);
        if (value.contains(runs) || namesForeignPlace(value, paths))
            return false;
        const QStringList words = value.split(u' ', Qt::SkipEmptyParts);
        if (words.size() > 1 && !std::all_of(words.cbegin(), words.cend(), [](const QString &word) { return word.startsWith(u'-'); })
            && !isQuietCommandValue(value, folder))
            return false;
    }
    return true;
}

// A copy or move whose sources all lie in a project, none of it from a temporary or download
// folder: what it puts in place is the project's own.
bool copiesProjectOwnFiles(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.isReadBy(ProgramReader::copiesToTarget) && !view.isReadBy(ProgramReader::movesOperands))
        return false;
    const Words files = operands(view.arguments);
    if (files.size() < 2)
        return false;
    const ProjectFolders projects(paths.home());
    for (qsizetype i = 0; i + 1 < files.size(); ++i) {
        const QString source = placeOf(*files[i], view, paths);
        if (source.isEmpty() || !projects.isInRepository(source) || projects.isUntrusted(source))
            return false;
    }
    return true;
}

// The places a command's writes land that it only takes a file from: a move's sources.
bool isMovedAway(const QString &path, const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.isReadBy(ProgramReader::movesOperands))
        return false;
    const Words files = operands(view.arguments);
    for (qsizetype i = 0; i + 1 < files.size(); ++i) {
        if (placeOf(*files[i], view, paths) == QDir::cleanPath(path))
            return true;
    }
    return false;
}

} // namespace

// A write into a project's own run-later files (its build files, package scripts, tool
// settings, test set-up, virtual environment, installed packages) that adds more than plain
// data, or whose content cannot be told.
bool plantsInProject(const CommandView &view, const ProtectedPaths &paths)
{
    QString folder; // where the project's tools run what the file holds
    for (const WriteTarget &target : writeTargets(view)) {
        QStringList resolved;
        resolveWriteTarget(target, view, paths, &resolved); // else it asks as unknown
        for (const QString &path : resolved) {
            const QString clean = QDir::cleanPath(path);
            if (folder.isEmpty() && ProtectedPaths::isProjectRunLaterPath(clean) && !isMovedAway(clean, view, paths))
                folder = QFileInfo(clean).absolutePath();
        }
    }
    if (folder.isEmpty() || copiesProjectOwnFiles(view, paths))
        return false;
    // A substitution may change only a piece of a line: each is plain as a line or as a piece.
    if (view.isReadBy(ProgramReader::editsByScript) && addedText(view)) {
        const QList<SedScript::Substitution> &substitutions = view.sed.script.substitutions;
        return !std::all_of(substitutions.cbegin(), substitutions.cend(), [&](const SedScript::Substitution &substitution) {
            static const QRegularExpression runs(QStringLiteral("`|\\$\\(|\\$\\{|[;|&<>]"));
            return !substitution.replacement.contains(runs)
                && !namesForeignPlace(QString(substitution.replacement).remove(u'\\'), paths)
                && (isPlainSettingData(substitution.replacement, paths, folder) || addsOnlyOptionsTo(substitution));
        });
    }
    const std::optional<QString> added = addedText(view);
    return !added || !isPlainSettingData(*added, paths, folder);
}

// A file made earlier in the same command (written, downloaded), then copied or moved into a
// project's run-later file: what it holds was never read as data ("echo … > x && mv x Makefile").
bool plantsThroughMadeFile(const CommandCollector &collector, const ProtectedPaths &paths)
{
    QSet<QString> made;
    for (const CommandView &view : collector.views) {
        const Words files = operands(view.arguments);
        const bool copies = view.isReadBy(ProgramReader::copiesToTarget) || view.isReadBy(ProgramReader::movesOperands);
        if (!made.isEmpty() && copies && files.size() >= 2) {
            const bool isFromMade = std::any_of(files.cbegin(), files.cend() - 1, [&](const ShellWord *file) {
                return made.contains(placeOf(*file, view, paths));
            });
            for (const WriteTarget &target : isFromMade ? writeTargets(view) : QList<WriteTarget>()) {
                QStringList resolved;
                resolveWriteTarget(target, view, paths, &resolved);
                for (const QString &path : resolved) {
                    const QString clean = QDir::cleanPath(path);
                    if (ProtectedPaths::isProjectRunLaterPath(clean) && !isMovedAway(clean, view, paths))
                        return true;
                }
            }
        }
        QStringList written;
        for (const WriteTarget &target : writeTargets(view))
            resolveWriteTarget(target, view, paths, &written);
        if (isDownloader(view)) {
            for (const QString &file : downloadedFiles(view))
                written.append(shellPathOf(file, file.contains(u'$'), view, paths));
        }
        for (const QString &path : std::as_const(written)) {
            if (!path.isEmpty())
                made.insert(QDir::cleanPath(path));
        }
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

namespace olto {

bool isPlainProjectFileText(const QString &text, const QString &file, const QString &home)
{
    return riskcheck::isPlainSettingData(text, ProtectedPaths(home), QFileInfo(QDir::cleanPath(file)).absolutePath());
}

} // namespace olto
