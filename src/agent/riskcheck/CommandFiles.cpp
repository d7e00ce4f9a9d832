#include "agent/riskcheck/CommandPlan.h"
#include "core/LookClock.h"
#include "agent/riskcheck/ProcessPaths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

namespace {

// A name a folder entry can have: not empty, and not the folder itself or the one above.
bool isEntryName(QStringView text)
{
    return !text.isEmpty() && text != u"." && text != u"..";
}

} // namespace

// Not a file: writing there replaces nothing. (Another descriptor, "/dev/fd/3", is whatever the
// command opened it on: a file the check cannot tell.)
bool isStreamDevice(const QString &path)
{
    return path == u"/dev/null" || path == u"/dev/tty" || standardStreamOf(path) >= 0 || path.startsWith(u"/dev/tcp/")
        || path.startsWith(u"/dev/udp/");
}

bool isDiskDevice(const QString &path)
{
    if (path.startsWith(u"/dev/disk/"))
        return true;
    static const QStringList prefixes = {QStringLiteral("/dev/sd"), QStringLiteral("/dev/hd"),
                                         QStringLiteral("/dev/vd"), QStringLiteral("/dev/xvd"),
                                         QStringLiteral("/dev/nvme"), QStringLiteral("/dev/mmcblk")};
    for (const QString &prefix : prefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

// The files `tee` writes, and whether it appends.
Words teeFiles(const CommandView &view, bool *appends)
{
    *appends = false;
    Words files;
    bool isAfterDashes = false;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (!isAfterDashes && text == u"--") {
            isAfterDashes = true;
        } else if (!isAfterDashes && text == u"--append") {
            *appends = true;
        } else if (!isAfterDashes && isShortOptionCluster(text)) {
            if (text.contains(u'a'))
                *appends = true;
        } else if (!isAfterDashes && text.startsWith(u"--")) {
        } else {
            files.append(word);
        }
    }
    return files;
}

QString urlFileName(const QString &url)
{
    QString path = url.section(u'?', 0, 0).section(u'#', 0, 0);
    if (path.contains(u"://") && path.count(u'/') < 3)
        return QString(); // a host without a path
    return baseName(path);
}

QString normalizedPath(QString path)
{
    while (path.startsWith(u"./"))
        path = path.mid(2);
    return path;
}

// The files a downloader writes: its output options, its URL's name with -O/--remote-name
// (curl) or without an output option (wget), and its output redirections.
QStringList downloadedFiles(const CommandView &view)
{
    QStringList files;
    const bool isCurl = !view.isReadBy(ProgramReader::namesDownloadAfterUrl);
    const QChar outputLetter = isCurl ? u'o' : u'O';
    const QString outputLong = isCurl ? QStringLiteral("--output") : QStringLiteral("--output-document");
    bool hasOutputOption = false;
    bool usesRemoteName = !isCurl;
    QStringList urls;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        QString output;
        if (text == outputLong || (isShortOptionCluster(text) && text.endsWith(outputLetter))) {
            if (isCurl && text != outputLong && text.size() > 2 && text.contains(u'O') && !text.contains(u'o'))
                continue;
            hasOutputOption = true;
            if (i + 1 < arguments.size())
                output = arguments[++i]->text;
        } else if (text.startsWith(outputLong + u'=')) {
            hasOutputOption = true;
            output = text.mid(outputLong.size() + 1);
        } else if (text.startsWith(u'-') && text.size() > 2 && text[1] == outputLetter) {
            hasOutputOption = true;
            output = text.mid(2);
        } else if (isShortOptionCluster(text) && text.indexOf(outputLetter) > 1) {
            hasOutputOption = true; // -sLo$HOME/x: the rest of the cluster is the file
            output = text.mid(text.indexOf(outputLetter) + 1);
        } else if (isCurl && (text == u"-O" || text == u"--remote-name"
                              || (isShortOptionCluster(text) && text.contains(u'O')))) {
            usesRemoteName = true;
        } else if (text.contains(u"://")) {
            urls.append(text);
        }
        if (!output.isEmpty() && output != u"-")
            files.append(normalizedPath(output));
    }
    if (usesRemoteName && !hasOutputOption) {
        for (const QString &url : urls) {
            const QString name = urlFileName(url);
            if (!name.isEmpty())
                files.append(name);
        }
    }
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append)
            files.append(normalizedPath(redirect.target.text));
    }
    return files;
}

// "$HOME/…" or "${HOME}/…" and nothing else expanded: as good as a literal path.
bool isHomeRelativeWord(const ShellWord &word)
{
    if (!word.hasExpansion || word.hasPattern || word.isUnresolved || !word.innerListIDs.isEmpty())
        return false;
    QStringView rest = word.text;
    if (rest.startsWith(u"${HOME}"))
        rest = rest.mid(7);
    else if (rest.startsWith(u"$HOME") && (rest.size() == 5 || !isNameCharacter(rest[5])))
        rest = rest.mid(5);
    else
        return false;
    return !rest.contains(u'$') && !rest.contains(u'`');
}

bool isPlainPathWord(const ShellWord &word)
{
    return (isLiteralWord(word) || isHomeRelativeWord(word)) && !isStandardInputPath(word.text);
}

// The absolute path a word names, read as bash reads it from the folder the command runs in;
// empty when the shell's state decides it (see `ProtectedPaths::shellTargetPath`).
namespace {

// date's +FORMAT as strftime reads it, for the conversions a file name is written with; none
// for another conversion, which only running can tell.
std::optional<QString> formattedDate(const QString &format, const QDateTime &now)
{
    QString text;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            text += format[i];
            continue;
        }
        if (++i >= format.size())
            return std::nullopt;
        const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
        const QDate date = now.date();
        const QTime time = now.time();
        switch (format[i].unicode()) {
        case 'Y': text += QString::number(date.year()); break;
        case 'y': text += two(date.year() % 100); break;
        case 'm': text += two(date.month()); break;
        case 'd': text += two(date.day()); break;
        case 'H': text += two(time.hour()); break;
        case 'M': text += two(time.minute()); break;
        case 'S': text += two(time.second()); break;
        case 'F': text += now.toString(QStringLiteral("yyyy-MM-dd")); break;
        case 'T': text += now.toString(QStringLiteral("HH:mm:ss")); break;
        case 's': text += QString::number(now.toSecsSinceEpoch()); break;
        case '%': text += u'%'; break;
        default: return std::nullopt;
        }
    }
    return text;
}

} // namespace

// A file named after the date or time it is made ("notes-$(date +%F).txt"): each substitution
// of the word is one date command with a format, which prints the date the shell will use now.
// None when a substitution is anything else.
std::optional<QString> spelledOutDates(const ShellWord &word, const ShellScript &script)
{
    static const QString placeholder = QStringLiteral("$(\u2026)");
    QString text = word.text;
    for (const int listID : word.innerListIDs) {
        const ShellSimpleCommand *date = nullptr;
        for (const ShellSimpleCommand &command : script.commands) {
            if (command.listID != listID)
                continue;
            if (date)
                return std::nullopt;
            date = &command;
        }
        if (!date || !date->redirects.isEmpty() || !date->subshellListIDs.isEmpty())
            return std::nullopt;
        const QList<ShellWord> &words = date->words;
        bool utc = false;
        QString format;
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!isLiteralWord(words[i]))
                return std::nullopt;
            if (i == 0 && words[i].text != u"date")
                return std::nullopt;
            else if (i > 0 && words[i].text == u"-u")
                utc = true;
            else if (i > 0 && words[i].text.startsWith(u'+') && format.isEmpty())
                format = words[i].text.mid(1);
            else if (i > 0)
                return std::nullopt;
        }
        const std::optional<QString> formatted
            = formattedDate(format, utc ? QDateTime::currentDateTimeUtc() : QDateTime::currentDateTime());
        const qsizetype at = text.indexOf(placeholder);
        if (format.isEmpty() || !formatted || at < 0)
            return std::nullopt;
        text.replace(at, placeholder.size(), *formatted);
    }
    return text;
}

QString shellPathOf(const QString &wordText, bool hasExpansion, const CommandView &view, const ProtectedPaths &paths)
{
    QString text = wordText;
    const bool isAnchored = text.startsWith(u'/') || text.startsWith(u'~') || text.startsWith(u"$HOME")
        || text.startsWith(u"${HOME}");
    if (!isAnchored) {
        if (view.workingDirectory.isEmpty())
            return QString();
        text = view.workingDirectory + u'/' + text;
    }
    const QString path = paths.shellTargetPath(text, hasExpansion);
    return leadsToProcessPath(path) ? QString() : path;
}

// GNU sed's long options; like getopt, sed takes any unambiguous beginning of one.
QString sedLongOption(QStringView written)
{
    static const QStringList names = {
        QStringLiteral("expression"), QStringLiteral("file"), QStringLiteral("line-length"),
        QStringLiteral("in-place"), QStringLiteral("quiet"), QStringLiteral("silent"), QStringLiteral("null-data"),
        QStringLiteral("zero-terminated"), QStringLiteral("separate"), QStringLiteral("sandbox"),
        QStringLiteral("unbuffered"), QStringLiteral("regexp-extended"), QStringLiteral("posix"),
        QStringLiteral("debug"), QStringLiteral("follow-symlinks"), QStringLiteral("binary"),
        QStringLiteral("help"), QStringLiteral("version")};
    QString found;
    for (const QString &name : names) {
        if (name == written)
            return name;
        if (name.startsWith(written)) {
            if (!found.isEmpty())
                return QString(); // ambiguous: sed stops
            found = name;
        }
    }
    return found;
}

// A script file's text as sed would read it, or nothing where that cannot be told here: standard
// input, a name the shell's state decides, anything but a small regular file, or past what one
// check reads in all (`budget`).
std::optional<QString> readScriptFile(const ShellWord &word, const QString &name, const CommandView &view,
                                         const ProtectedPaths &paths, qsizetype *budget)
{
    if (word.hasPattern || isStandardInputPath(name))
        return std::nullopt;
    const QString path = shellPathOf(name, word.hasExpansion, view, paths);
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxSedScriptFileSize || info.size() > *budget)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxSedScriptFileSize + 1);
    *budget -= bytes.size();
    if (bytes.size() > maxSedScriptFileSize || *budget < 0)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Reads a sed command's words as GNU sed does (options anywhere, up to "--"; -e, -f and -l take
// a value, attached or in the next word; -i takes an attached suffix) and its scripts as one.
SedInvocation readSedInvocation(const CommandView &view, const ProtectedPaths &paths, qsizetype *fileBudget)
{
    SedInvocation sed;
    QString script;
    bool hasScriptOption = false;
    bool isUnreadable = false;
    bool editsInPlace = false;
    auto addScript = [&](const ShellWord &word, const QString &text) {
        if (hasScriptOption)
            script += u'\n';
        hasScriptOption = true;
        script += text;
        sed.hasExpandedScript = sed.hasExpandedScript || word.hasExpansion;
        if (word.isOnlyExpansion || word.isUnresolved)
            isUnreadable = true; // the script is whatever the shell's state holds
    };
    auto addScriptFile = [&](const ShellWord &word, const QString &name) {
        const std::optional<QString> text = readScriptFile(word, name, view, paths, fileBudget);
        if (!text)
            isUnreadable = true;
        if (hasScriptOption)
            script += u'\n';
        hasScriptOption = true;
        script += text.value_or(QString());
    };
    // An option's value: the rest of its word, or the next word.
    auto valueOf = [&](qsizetype &i, qsizetype start) -> const ShellWord * {
        const Words &arguments = view.arguments;
        if (start < arguments[i]->text.size())
            return arguments[i];
        return i + 1 < arguments.size() ? arguments[++i] : nullptr;
    };
    Words operandWords;
    bool isAfterDashes = false;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const ShellWord &word = *arguments[i];
        const QString &text = word.text;
        if (isAfterDashes || !text.startsWith(u'-') || text == u"-") {
            operandWords.append(&word);
        } else if (text == u"--") {
            isAfterDashes = true;
        } else if (text.startsWith(u"--")) {
            const qsizetype equals = text.indexOf(u'=');
            const QString option = sedLongOption(QStringView(text).mid(2, equals < 0 ? -1 : equals - 2));
            const bool takesValue = option == u"expression" || option == u"file" || option == u"line-length";
            const ShellWord *valueWord = &word;
            QString value = equals < 0 ? QString() : text.mid(equals + 1);
            if (takesValue && equals < 0) {
                valueWord = i + 1 < arguments.size() ? arguments[++i] : nullptr;
                value = valueWord ? valueWord->text : QString();
            }
            if (option == u"in-place")
                editsInPlace = true;
            else if (option == u"quiet" || option == u"silent")
                sed.isQuiet = true;
            else if (option == u"expression" && valueWord)
                addScript(*valueWord, value);
            else if (option == u"file" && valueWord)
                addScriptFile(*valueWord, value);
        } else {
            for (qsizetype k = 1; k < text.size(); ++k) {
                const QChar letter = text[k];
                if (letter == u'i') {
                    editsInPlace = true;
                    break; // the rest is the backup suffix
                }
                if (letter == u'n')
                    sed.isQuiet = true;
                if (letter != u'e' && letter != u'f' && letter != u'l')
                    continue;
                const qsizetype start = k + 1;
                const ShellWord *valueWord = valueOf(i, start);
                const QString value = !valueWord ? QString() : valueWord == &word ? text.mid(start) : valueWord->text;
                if (letter == u'e' && valueWord)
                    addScript(*valueWord, value);
                else if (letter == u'f' && valueWord)
                    addScriptFile(*valueWord, value);
                break;
            }
        }
    }
    if (!hasScriptOption && !operandWords.isEmpty()) {
        const ShellWord *first = operandWords.takeFirst();
        addScript(*first, first->text);
    }
    if (editsInPlace)
        sed.editedFiles = operandWords;
    // "#n" on the script's first line is -n too.
    sed.isQuiet = sed.isQuiet || script.startsWith(u"#n\n") || script == u"#n";
    sed.text = script;
    sed.script = SedScriptReader::read(script);
    sed.script.isUnreadable = sed.script.isUnreadable || isUnreadable;
    return sed;
}

ProgramUse useOf(const CommandView &view)
{
    if (view.hasUse)
        return view.use;
    const KnownProgram *program = ProgramTable::find(view.name);
    return program ? ProgramTable::readUses(*program, wordTexts(view.arguments)) : ProgramUse();
}

// The files that options write, as the program's row names them ("--output=OUT"): a value
// attached to its option ("-ofile", "--output=file") carries the option word's expansions.
namespace {

// The word that holds an option's value: its own, when the value is attached ("-Cdir",
// "--dir=x"), else the next one.
qsizetype valueWordIndex(const Words &arguments, const FoundOption &option)
{
    const qsizetype index = option.wordIndex;
    if (index + 1 < arguments.size() && arguments[index + 1]->text == option.value
        && !arguments[index]->text.endsWith(option.value))
        return index + 1;
    return index;
}

} // namespace

WriteTarget placedInProgramFolder(const CommandView &view, const QString &text, bool hasExpansion, bool hasPattern)
{
    // The folder the program moves into before it opens files ("git -C a -C b"), each option's
    // value taken from the one before.
    QString folder;
    bool isFolderExpanded = false;
    const auto isAnchored = [](const QString &path) {
        return path.startsWith(u'/') || path.startsWith(u'~') || path.startsWith(u"$HOME") || path.startsWith(u"${HOME}");
    };
    const Words &arguments = view.arguments;
    for (const FoundOption &option : useOf(view).options) {
        if (!option.hasValue || !option.changesFolder)
            continue;
        const ShellWord *word = arguments[valueWordIndex(arguments, option)];
        const bool anchored = isAnchored(option.value);
        isFolderExpanded = word->hasExpansion || word->isProcessSubstitution || (!anchored && isFolderExpanded);
        folder = anchored || folder.isEmpty() ? option.value : folder + u'/' + option.value;
    }
    if (folder.isEmpty() || isAnchored(text))
        return {text, hasExpansion, hasPattern};
    return {folder + u'/' + text, hasExpansion || isFolderExpanded, hasPattern};
}

QList<WriteTarget> optionWrittenFiles(const CommandView &view)
{
    QList<WriteTarget> targets;
    const Words &arguments = view.arguments;
    for (const FoundOption &option : useOf(view).options) {
        if (!option.writesValue || !option.hasValue)
            continue;
        const ShellWord *word = arguments[valueWordIndex(arguments, option)];
        if (!word->isProcessSubstitution)
            targets.append(placedInProgramFolder(view, option.value, word->hasExpansion, word->hasPattern));
    }
    return targets;
}

QList<WriteTarget> writeTargets(const CommandView &view)
{
    QList<WriteTarget> targets;
    auto add = [&targets](const ShellWord *word) {
        if (!word->isProcessSubstitution)
            targets.append({word->text, word->hasExpansion, word->hasPattern});
    };
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append
            || redirect.writesInPlace)
            add(&redirect.target);
    }
    targets += optionWrittenFiles(view);
    targets += addressedFiles(view);
    const Words &arguments = view.arguments;
    // Writes that cannot hurt through a name the shell's state decides (an empty file, a
    // screenshot, a reformatted source) are read where the words name a place.
    auto addPlain = [&targets](const ShellWord *word) {
        if (isPlainPathWord(*word) && !word->hasPattern)
            targets.append({word->text, word->hasExpansion, false});
    };
    // A target that is a folder receives each source under its own name ("cp x/.bashrc ~").
    auto addIntoFolder = [&targets](const Words &files) {
        const ShellWord *target = files.size() >= 2 ? files.last() : nullptr;
        if (!target || !isPlainPathWord(*target) || target->hasPattern || standardStreamOf(target->text) >= 0)
            return;
        for (qsizetype i = 0; i + 1 < files.size(); ++i) {
            const QString sourceName = baseName(files[i]->text);
            if (isPlainPathWord(*files[i]) && !files[i]->hasPattern && isEntryName(sourceName))
                targets.append({target->text + u'/' + sourceName, target->hasExpansion, false});
        }
    };
    if (view.isReadBy(ProgramReader::teesInput)) {
        bool appends = false;
        for (const ShellWord *file : teeFiles(view, &appends))
            add(file);
    } else if (view.isReadBy(ProgramReader::copiesToTarget) || view.isReadBy(ProgramReader::copiesAcrossComputers)
               || view.isReadBy(ProgramReader::makesLinks)) {
        bool hasTarget = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if ((text == u"-t" || text == u"--target-directory") && i + 1 < arguments.size()) {
                add(arguments[++i]);
                hasTarget = true;
            } else if (text.startsWith(u"--target-directory=")) {
                targets.append({text.mid(19), arguments[i]->hasExpansion});
                hasTarget = true;
            } else if (text.startsWith(u"-t") && text.size() > 2) {
                targets.append({text.mid(2), arguments[i]->hasExpansion});
                hasTarget = true;
            }
        }
        const Words files = operands(arguments);
        if (view.isReadBy(ProgramReader::makesLinks)) {
            for (const ShellWord *file : files)
                add(file); // a link into a run-later place, or one placed there
        } else if (!hasTarget && files.size() >= 2) {
            add(files.last());
            addIntoFolder(files);
        }
    } else if (view.isReadBy(ProgramReader::movesOperands)) {
        const Words files = operands(arguments);
        for (const ShellWord *file : files)
            add(file); // moving a file away changes its place too
        addIntoFolder(files);
    } else if (view.isReadBy(ProgramReader::editsByScript)) {
        for (const ShellWord *file : view.sed.editedFiles)
            add(file);
        // The w files its script names. sed opens them as written, expanding no tilde or
        // variable (only the shell may have, in the script word); a name that starts like the
        // home folder ("~/…", "$HOME/…") is taken both as written and as the home folder it was
        // likely meant to be.
        for (const QString &file : view.sed.script.writtenFiles) {
            if (file == u"/dev/stdout" || file == u"/dev/stderr")
                continue; // sed's own names for its output streams
            const bool isExpanded = view.sed.hasExpandedScript && (file.contains(u'$') || file.contains(u'`'));
            const bool readsAsHome = file.startsWith(u'~') || file.startsWith(u'$');
            targets.append({file, isExpanded || file.startsWith(u'$'), false});
            if (!isExpanded && readsAsHome)
                targets.append({QStringLiteral("./") + file, false, false});
        }
    } else if (view.isReadBy(ProgramReader::erasesOperands) || view.isReadBy(ProgramReader::changesFileRanges)) {
        for (const ShellWord *file : operands(arguments))
            add(file);
    } else if (view.isReadBy(ProgramReader::copiesByOperands)) {
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u"of="))
                targets.append({word->text.mid(3), word->hasExpansion});
        }
    } else if (isDownloader(view)) {
        for (const QString &file : downloadedFiles(view))
            targets.append({file, file.contains(u'$'), file.contains(u'*')});
        // The folder it saves into: wget -P, curl --output-dir.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if ((text == u"-P" || text == u"--directory-prefix" || text == u"--output-dir") && i + 1 < arguments.size())
                add(arguments[++i]);
            else if (text.startsWith(u"--directory-prefix=") || text.startsWith(u"--output-dir="))
                targets.append({text.section(u'=', 1), arguments[i]->hasExpansion, arguments[i]->hasPattern});
            else if (text.startsWith(u"-P") && text.size() > 2 && view.isReadBy(ProgramReader::namesDownloadAfterUrl))
                targets.append({text.mid(2), arguments[i]->hasExpansion, arguments[i]->hasPattern});
        }
    } else if (view.isReadBy(ProgramReader::writesOperands) || view.isReadBy(ProgramReader::makesEntries)
               || (view.isReadBy(ProgramReader::formatsInPlace) && formatsInPlace(view))) {
        for (qsizetype index : useOf(view).operands)
            addPlain(arguments[index]);
    } else if (view.isReadBy(ProgramReader::writesLastOperand) || view.isReadBy(ProgramReader::writesSecondOperand)) {
        QStringList ignored; // what it writes is a copy of what it reads, wherever that lands
        targets += replacedFiles(view, &ignored);
    } else if (view.isReadBy(ProgramReader::desktopFileLayer)) {
        targets += desktopLayerWrites(view);
    }
    // An archive named after the day it is made ("backup-$(date +%F).tgz") is the name it has today.
    if (const ShellWord *archive = archiveMade(view);
        archive && (isPlainPathWord(*archive) || (view.script && spelledOutDates(*archive, *view.script))))
        add(archive);
    targets += namedOutputs(view);
    // The archive zip and 7z make or add to: the first operand after the subcommand.
    if (view.isReadBy(ProgramReader::packsIntoFirstOperand)) {
        const ProgramUse use = useOf(view);
        for (qsizetype index : use.operands) {
            if (!use.subcommandIndexes.contains(index)) {
                add(arguments[index]);
                break;
            }
        }
    }
    if (view.isReadBy(ProgramReader::editsInPlaceByProgram)) {
        for (const ShellWord *file : inPlaceEditedFiles(view))
            add(file);
    }
    return targets;
}

// Files a command writes that no option's value names: git's bundle, a download saved under its
// URL's name in the folder it is told (curl -O, wget -N, which replace a file of that name), and
// the numbered pieces an output prefix names (csplit -f PREFIX writes PREFIX00 …).
QList<WriteTarget> namedOutputs(const CommandView &view)
{
    QList<WriteTarget> targets;
    const Words &arguments = view.arguments;
    if (view.isReadBy(ProgramReader::makesBundles)) {
        const GitCommand git = gitCommand(view);
        const Words words = operands(git.arguments);
        if (git.subcommand == u"bundle" && words.size() >= 2 && words.first()->text == u"create")
            targets.append({words[1]->text, words[1]->hasExpansion, words[1]->hasPattern});
    }
    if (isDownloader(view)) {
        const bool isWget = view.isReadBy(ProgramReader::namesDownloadAfterUrl);
        QString folder;
        bool folderHasExpansion = false;
        bool replaces = !isWget;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if ((text == u"-P" || text == u"--directory-prefix" || text == u"--output-dir") && i + 1 < arguments.size()) {
                folder = arguments[++i]->text;
                folderHasExpansion = arguments[i]->hasExpansion;
            } else if (text.startsWith(u"--directory-prefix=") || text.startsWith(u"--output-dir=")) {
                folder = text.section(u'=', 1);
                folderHasExpansion = arguments[i]->hasExpansion;
            } else if (isWget && text.startsWith(u"-P") && text.size() > 2) {
                folder = text.mid(2);
                folderHasExpansion = arguments[i]->hasExpansion;
            } else if (isWget && (text == u"--timestamping" || (isShortOptionCluster(text) && text.contains(u'N')))) {
                replaces = true; // -N replaces an older file of the same name instead of adding ".1"
            }
        }
        if (replaces) {
            for (const QString &file : downloadedFiles(view)) {
                const bool isAnchored = file.startsWith(u'/') || file.startsWith(u'~') || file.startsWith(u'$');
                const bool inFolder = !folder.isEmpty() && !isAnchored;
                targets.append({inFolder ? folder + u'/' + file : file, (inFolder && folderHasExpansion) || file.contains(u'$'),
                                file.contains(u'*')});
            }
        }
    }
    if (view.isReadBy(ProgramReader::writesNumberedPieces)) {
        for (const FoundOption &option : useOf(view).options) {
            if (option.writesValue && option.hasValue)
                targets.append({option.value + QStringLiteral("[0-9]*"), arguments[option.wordIndex]->hasExpansion, true});
        }
    }
    return targets;
}

// Whether a formatter rewrites the sources it is given rather than printing them: clang-format
// -i, ruff format (unless it only checks or shows the change), ruff check --fix.
bool formatsInPlace(const CommandView &view)
{
    const Words &arguments = view.arguments;
    if (hasWord(arguments, QStringLiteral("-i")) || hasWord(arguments, QStringLiteral("-w")))
        return true;
    const ProgramUse use = useOf(view);
    const bool onlyShows = hasWord(arguments, QStringLiteral("--check")) || hasWord(arguments, QStringLiteral("--diff"));
    return !onlyShows && (use.subcommand == u"format" || hasWord(arguments, QStringLiteral("--fix")));
}

// What the desktop's file layer changes: `trash` moves its files away, and `mime TYPE HANDLER`
// writes the user's list of default programs.
QList<WriteTarget> desktopLayerWrites(const CommandView &view)
{
    QList<WriteTarget> targets;
    const Words words = operands(view.arguments);
    if (words.isEmpty())
        return targets;
    if (words.first()->text == u"trash") {
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (isPlainPathWord(*words[i]) && !words[i]->hasPattern)
                targets.append({words[i]->text, words[i]->hasExpansion, false});
        }
    } else if (words.first()->text == u"mime" && words.size() >= 3) {
        targets.append({QStringLiteral("~/.config/mimeapps.list"), false, false});
    }
    return targets;
}

// The archive tar makes (-c, --create, or "c" in the old first word): the -f file it writes.
const ShellWord *archiveMade(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::archiveMembers))
        return nullptr;
    const Words &arguments = view.arguments;
    if (arguments.isEmpty())
        return nullptr;
    const QString &first = arguments.first()->text;
    if (!first.startsWith(u'-')) {
        // The old spelling: the letters' values follow in their order (tar cbf 20 FILE …).
        if (!first.contains(u'c') || !first.contains(u'f'))
            return nullptr;
        qsizetype valueIndex = 1;
        for (QChar letter : first) {
            if (letter == u'f')
                break;
            if (QStringView(u"bCgHIKLNTVX").contains(letter))
                ++valueIndex;
        }
        return valueIndex < arguments.size() ? arguments[valueIndex] : nullptr;
    }
    if (!hasShortOption(arguments, u'c') && !hasWord(arguments, QStringLiteral("--create")))
        return nullptr;
    for (const FoundOption &option : useOf(view).options) {
        if ((option.spelling == u"-f" || option.spelling == u"--file") && option.hasValue) {
            const qsizetype index = option.wordIndex;
            const bool isAttached = arguments[index]->text.endsWith(option.value) && arguments[index]->text != option.value;
            const qsizetype valueIndex = isAttached || index + 1 >= arguments.size() ? index : index + 1;
            return arguments[valueIndex]->text == option.value ? arguments[valueIndex] : nullptr;
        }
    }
    return nullptr;
}

// The folders an archive is unpacked into (tar -x -C DIR, unzip -d DIR), or a folder's contents
// copied into.
Words extractionFolders(const CommandView &view)
{
    Words folders;
    const Words &arguments = view.arguments;
    if (view.isReadBy(ProgramReader::archiveMembers)) {
        bool extracts = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"--extract" || text == u"--get" || (i == 0 && !text.startsWith(u'-') && text.contains(u'x'))
                || (isShortOptionCluster(text) && text.contains(u'x')))
                extracts = true;
            if ((text == u"-C" || text == u"--directory") && i + 1 < arguments.size())
                folders.append(arguments[++i]);
        }
        if (!extracts)
            folders.clear();
    } else if (view.isReadBy(ProgramReader::unpacksIntoFolder)) {
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-d")
                folders.append(arguments[i + 1]);
        }
    } else if (view.isReadBy(ProgramReader::unpacksIntoLastFolder)) {
        const ProgramUse use = useOf(view);
        if (use.subcommand == u"x" || use.subcommand == u"e") {
            const Words words = operands(arguments);
            if (words.size() >= 3 && words.last()->text.endsWith(u'/'))
                folders.append(words.last());
        }
    } else if (view.isReadBy(ProgramReader::copiesToTarget) || view.isReadBy(ProgramReader::copiesAcrossComputers)
               || view.isReadBy(ProgramReader::movesOperands)) {
        // A folder's contents ("dir/.", or "dir/" as rsync reads it) land in the target as they
        // are, like an archive's members: what they are is not listed before it runs. So does a
        // dot-named file or folder ("dotfiles/.config"), which in the home folder is where
        // start-up files live.
        const Words files = operands(arguments);
        for (qsizetype i = 0; i + 1 < files.size(); ++i) {
            const QString &text = files[i]->text;
            const QString sourceName = baseName(text.endsWith(u'/') ? text.chopped(1) : text);
            if (text.endsWith(u"/.") || text.endsWith(u'/') || (sourceName.startsWith(u'.') && isEntryName(sourceName))) {
                folders.append(files.last());
                break;
            }
        }
    }
    return folders;
}

// Where a write target lands: the paths bash would write, from the folder the command runs in
// and with a glob matched against the disk as it is now (and its own text, written when nothing
// matches). False when the target holds an expansion, or a pattern in a folder, that cannot be
// resolved.
bool resolveWriteTarget(const WriteTarget &target, const CommandView &view, const ProtectedPaths &paths,
                        QStringList *resolved)
{
    if (standardStreamOf(target.text) >= 0)
        return true; // prints, and replaces no file
    QString text = target.text;
    bool hasExpansion = target.hasExpansion;
    // A name made with the date (notes-$(date +%F).txt) is the name it has today.
    if (text.contains(QStringLiteral("$(\u2026)")) && view.script) {
        for (const ShellWord &word : view.command->words) {
            if (word.text != target.text || word.innerListIDs.isEmpty())
                continue;
            if (const std::optional<QString> dated = spelledOutDates(word, *view.script)) {
                text = *dated;
                hasExpansion = text.contains(u'$');
            }
            break;
        }
    }
    const QString path = shellPathOf(text, hasExpansion, view, paths);
    if (path.isEmpty())
        return false;
    resolved->append(path);
    if (!target.hasPattern)
        return true;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QString pattern = path.mid(slash + 1);
    static const QRegularExpression patternCharacters(QStringLiteral("[*?\\[{]"));
    if (folder.contains(patternCharacters) || pattern.contains(u'{'))
        return false;
    // The disk is read with a bound: a folder too large to look through in a moment (or one on a
    // mount that stops answering between entries) leaves the target unknown, which asks.
    const QRegularExpression matcher(QRegularExpression::wildcardToRegularExpression(pattern),
                                     QRegularExpression::DontCaptureOption);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const LookClock clock(maxGlobMilliseconds);
    for (qsizetype looked = 0; entries.hasNext(); ++looked) {
        if (looked >= maxGlobEntries || clock.isOver())
            return false;
        const QString name = entries.nextFileInfo().fileName();
        if (matcher.match(name).hasMatch() && (!name.startsWith(u'.') || pattern.startsWith(u'.')))
            resolved->append(folder + u'/' + name);
    }
    return true;
}

// Where a word names a place, as an absolute clean path; empty when the shell's state decides.
QString placeOf(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths)
{
    if (word.hasPattern || word.isProcessSubstitution)
        return QString();
    const QString path = shellPathOf(word.text, word.hasExpansion, view, paths);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace olto::riskcheck
