#include "agent/riskcheck/ProgramTable.h"

#include <QHash>
#include <algorithm>
#include <utility>
#include <QSet>

#include "agent/riskcheck/ProgramRows.h"

namespace olto {

namespace {

// Where the table is reading, and the lines it could not read as written: a row the table would
// misread must fail the table's test, not change a verdict in silence. A line in error is read
// on the safe side where it is read at all (an unknown effect asks, an unknown power makes the
// block strict).
struct RowErrors {
    QString file;
    int line = 0;
    QString text;
    QList<ProgramRowError> found;

    void add(const QString &message) { found.append({file, line, message, text}); }
};

// "delete,upload" → what a use does that a rule asks about. An unknown name is an error, and
// counts as "could not be checked".
UseEffects parseEffects(QStringView text, RowErrors &errors)
{
    static const QHash<QString, UseEffect> names = {
        {QStringLiteral("delete"), UseEffect::deletes},
        {QStringLiteral("rmdir"), UseEffect::removesDirectory},
        {QStringLiteral("admin"), UseEffect::administrator},
        {QStringLiteral("disk"), UseEffect::disk},
        {QStringLiteral("erase"), UseEffect::erases},
        {QStringLiteral("perms"), UseEffect::recursivePermissions},
        {QStringLiteral("built"), UseEffect::runsBuiltCode},
        {QStringLiteral("netshell"), UseEffect::networkShell},
        {QStringLiteral("upload"), UseEffect::uploads},
        {QStringLiteral("later"), UseEffect::changesRunLater},
        {QStringLiteral("secret"), UseEffect::readsSecrets},
        {QStringLiteral("power"), UseEffect::powerControl},
        {QStringLiteral("stop"), UseEffect::stopsPrograms},
        {QStringLiteral("discard"), UseEffect::discardsWork},
        {QStringLiteral("replace"), UseEffect::replacesFile},
        {QStringLiteral("destroy"), UseEffect::destroys},
        {QStringLiteral("ask"), UseEffect::uncheckable},
        {QStringLiteral("request"), UseEffect::changesRemotely}};
    UseEffects effects;
    const QList<QStringView> listed = text.split(u',', Qt::SkipEmptyParts);
    if (listed.isEmpty())
        errors.add(u"a \"!\" that names no effect"_qs);
    for (QStringView name : listed) {
        const auto it = names.constFind(name.toString());
        if (it == names.constEnd())
            errors.add(u"\"%1\" is not an effect the rules know"_qs.arg(name));
        effects |= it != names.constEnd() ? *it : UseEffect::uncheckable;
    }
    return effects;
}

// "--output=" takes a value; "--output=OUT" writes the file its value names; "-C=DIR" moves the
// program into the folder its value names before it opens files; "-i[=]" takes only
// an attached value; "clone:-u=" and "log,show:--stat" hold only after those subcommands.
QList<ProgramOption> parseOptions(const char *text, RowErrors &errors)
{
    QList<ProgramOption> options;
    for (const QString &token : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
        ProgramOption option;
        QString spelling = token;
        if (const qsizetype bang = spelling.indexOf(u'!', 1); bang > 0) {
            option.effects = parseEffects(QStringView(spelling).mid(bang + 1), errors);
            spelling.truncate(bang);
        }
        const qsizetype colon = spelling.indexOf(u':');
        if (colon > 0 && !spelling.startsWith(u'-')) {
            option.subcommands = spelling.left(colon).split(u',', Qt::SkipEmptyParts);
            spelling = spelling.mid(colon + 1);
        }
        // The marks a spelling may end with, and what each says of the option.
        struct Mark {
            QStringView text;
            bool takesValue, takesAttachedValue, writesValue, endsOptions, takesCommand, changesFolder;
        };
        static constexpr Mark marks[] = {
            {u"=CMD", false, false, false, false, true, false}, {u"=END", true, false, false, true, false, false},
            {u"[=]", false, true, false, false, false, false},  {u"=OUT", true, false, true, false, false, false},
            {u"=DIR", true, false, false, false, false, true},  {u"=", true, false, false, false, false, false}};
        for (const Mark &mark : marks) {
            if (spelling.size() <= mark.text.size() + 1 || !spelling.endsWith(mark.text))
                continue;
            option.takesValue = mark.takesValue;
            option.takesAttachedValue = mark.takesAttachedValue;
            option.writesValue = mark.writesValue;
            option.endsOptions = mark.endsOptions;
            option.takesCommand = mark.takesCommand;
            option.changesFolder = mark.changesFolder;
            spelling.chop(mark.text.size());
            break;
        }
        option.spelling = spelling;
        options.append(option);
    }
    return options;
}

ProgramPowers parsePowers(const char *text, KnownProgram &program, RowErrors &errors)
{
    ProgramPowers powers;
    for (QString token : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
        // "write?": a power the program has only through uses its row does not list, which ask.
        const bool onlyUnlisted = token.endsWith(u'?');
        if (onlyUnlisted)
            token.chop(1);
        const ProgramPowers before = powers;
        bool isKnown = true;
        if (token == u"write")
            powers |= ProgramPower::writesFiles;
        else if (token == u"delete")
            powers |= ProgramPower::deletes;
        else if (token == u"run")
            powers |= ProgramPower::runsCode;
        else if (token == u"net")
            powers |= ProgramPower::network;
        else if (token.startsWith(u"net:") && !onlyUnlisted) {
            powers |= ProgramPower::network;
            program.networkSubcommands = token.mid(4).split(u',', Qt::SkipEmptyParts);
        }
        else if (token == u"later")
            powers |= ProgramPower::runsLater;
        else if (token == u"system")
            powers |= ProgramPower::system;
        else if (token == u"cmd")
            powers |= ProgramPower::runsCommand;
        else if (onlyUnlisted)
            isKnown = false; // only a power may be had through unlisted uses alone
        else if (token == u"shell")
            program.isShell = true;
        else if (token == u"rules")
            program.isReadByRules = true;
        else if (token == u"strict")
            program.listsItsUses = true;
        else if (token == u"chain")
            program.chainsCommands = true;
        else if (token == u"chain;")
            program.chainsAfterSemicolon = true;
        else if (token == u"optsknown")
            program.takesOnlyListedOptions = true;
        else if (token == u"nooperands")
            program.takesNoOperands = true;
        else if (token == u"desktop")
            program.usesDesktop = true;
        else if (token == u"optsfirst")
            program.optionsBeforeOperands = true;
        else if (token == u"@file")
            program.readsResponseFiles = true;
        else if (token.startsWith(u"lang:")) {
            static const QHash<QString, ProgramLanguage> languages = {
                {QStringLiteral("python"), ProgramLanguage::python},
                {QStringLiteral("perl"), ProgramLanguage::perl},
                {QStringLiteral("ruby"), ProgramLanguage::ruby},
                {QStringLiteral("node"), ProgramLanguage::node},
                {QStringLiteral("php"), ProgramLanguage::php},
                {QStringLiteral("lua"), ProgramLanguage::lua},
                {QStringLiteral("awk"), ProgramLanguage::awk}};
            if (!languages.contains(token.mid(5)))
                errors.add(u"\"%1\" is not a language the check reads"_qs.arg(token.mid(5)));
            program.hasLanguage = true;
            program.language = languages.value(token.mid(5));
        } else {
            isKnown = false;
        }
        if (!isKnown) {
            errors.add(u"\"%1\" is not a power"_qs.arg(token + (onlyUnlisted ? u"?"_qs : QString())));
            program.listsItsUses = true;
        }
        if (onlyUnlisted)
            program.powersOnlyUnlisted |= powers & ~before;
    }
    return powers;
}

// "log~" only reads and prints; "config/view" is a subcommand of "config".
void addSubcommands(KnownProgram &program, const QString &text)
{
    for (QString token : text.split(u' ', Qt::SkipEmptyParts)) {
        if (token.endsWith(u'^')) {
            token.chop(1);
            program.passingSubcommands.append(token);
        }
        if (token.endsWith(u'~')) {
            token.chop(1);
            program.readingSubcommands.append(token);
        }
        if (!program.subcommands.contains(token))
            program.subcommands.append(token);
        // "compose/up" lists "compose" too, which then takes only the deeper ones listed.
        for (qsizetype slash = token.indexOf(u'/'); slash > 0; slash = token.indexOf(u'/', slash + 1)) {
            if (!program.subcommands.contains(token.left(slash)))
                program.subcommands.append(token.left(slash));
        }
    }
}

// One option or subcommand line of a block, added to a program: a use listed again keeps what
// it was and gains the effects named there.
void addUse(KnownProgram &program, const QString &line, RowErrors &errors)
{
    const bool isHook = line.startsWith(u"ask ");
    const bool isSubcommand = line.startsWith(u"sub ");
    const QString text = isHook || isSubcommand ? line.mid(4).trimmed() : line;
    const QByteArray latin = text.toLatin1();
    const QList<ProgramOption> parsed = parseOptions(latin.constData(), errors);
    if (parsed.size() != 1) {
        errors.add(u"a use line holds one use"_qs);
        return;
    }
    const ProgramOption &option = parsed.first();
    if (isSubcommand) {
        if (option.effects) {
            QString path = option.spelling;
            while (path.endsWith(u'~') || path.endsWith(u'^'))
                path.chop(1);
            program.subcommandEffects[path] |= option.effects;
        }
        addSubcommands(program, option.spelling);
        return;
    }
    if (!option.spelling.startsWith(u'-') && !option.spelling.startsWith(u'+')) {
        errors.add(u"an option line without a dash (a subcommand takes \"sub\")"_qs);
        return;
    }
    if (option.spelling.endsWith(u'*')) {
        (isHook ? program.hookFamilies : program.optionFamilies).append(option.spelling.chopped(1));
        return;
    }
    auto sameIn = [&](QList<ProgramOption> &list) {
        return std::find_if(list.begin(), list.end(), [&](const ProgramOption &listed) {
            return listed.spelling == option.spelling && listed.subcommands == option.subcommands;
        });
    };
    // An option that is a hook keeps asking, and gains the reason its effect gives.
    if (auto hook = sameIn(program.hooks); hook != program.hooks.end()) {
        hook->effects |= option.effects;
        return;
    }
    if (isHook) {
        program.hooks.append(option);
        return;
    }
    QList<ProgramOption> &list = option.takesValue || option.takesAttachedValue ? program.valuedOptions : program.flags;
    if (auto same = sameIn(list); same != list.end()) {
        const UseEffects effects = same->effects | option.effects;
        *same = option;
        same->effects = effects;
    } else {
        list.append(option);
    }
}

struct Table {
    QHash<QString, KnownProgram> programs;
    QList<ProgramRowError> errors;
};

// Reads the blocks of one text of rows (ProgramRows.h) into the table.
void readRows(Table &t, const ProgramRowsText &rows)
{
    RowErrors errors;
    errors.file = rows.name;
    KnownProgram block;
    QStringList names;
    QList<ProgramRowError> nameLines; // where each name is given
    bool isProgram = false;
    bool hasPowers = false;
    ProgramRowError doesLine; // where "does … unless" is given
    auto finish = [&] {
        if (!isProgram)
            return;
        // "-t=TARGETS" names an option given that value, so the option must take one.
        const auto checkListed = [&](const QStringList &entries, const char *word) {
            for (const QString &entry : entries) {
                const QString spelling = entry.section(u'=', 0, 0);
                const auto listed = [&spelling](const ProgramOption &option) { return option.spelling == spelling; };
                if ((entry.contains(u'=') || std::none_of(block.flags.cbegin(), block.flags.cend(), listed))
                    && std::none_of(block.valuedOptions.cbegin(), block.valuedOptions.cend(), listed)) {
                    errors.found.append(doesLine);
                    errors.found.last().message =
                        u"\"%1\" after %2 is not an option its block lists"_qs.arg(entry, QLatin1String(word));
                }
            }
        };
        checkListed(block.effectsUnless, "unless");
        checkListed(block.effectsWith, "with");
        if (block.powers.testFlag(ProgramPower::runsCommand) || block.hasLanguage)
            block.optionsBeforeOperands = true;
        for (qsizetype k = 0; k < names.size(); ++k) {
            block.name = names[k];
            if (t.programs.contains(block.name)) {
                errors.found.append(nameLines[k]);
                errors.found.last().message = u"\"%1\" already has a block before this one"_qs.arg(block.name);
            } else {
                t.programs.insert(block.name, block);
            }
        }
    };
    auto addNames = [&](const QString &text) {
        for (const QString &name : text.split(u' ', Qt::SkipEmptyParts)) {
            names.append(name);
            nameLines.append({errors.file, errors.line, QString(), errors.text});
            if (!isProgram && !t.programs.contains(name))
                errors.add(u"uses of \"%1\", which has no block before them"_qs.arg(name));
        }
    };
    const QStringList lines = QString::fromLatin1(rows.text).split(u'\n');
    for (const QString &raw : lines) {
        ++errors.line;
        errors.text = raw;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype blank = line.indexOf(u' ');
        const QStringView keyword = QStringView(line).left(blank < 0 ? line.size() : blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        const bool opensBlock = keyword == u"program" || keyword == u"uses";
        if (opensBlock && raw != line)
            errors.add(u"a block's first line starts at the margin"_qs);
        if (!opensBlock && !(raw.startsWith(u"    ") && raw.size() > 4 && raw[4] != u' '))
            errors.add(u"a line of a block is indented by four blanks"_qs);
        if (opensBlock) {
            finish();
            block = KnownProgram();
            isProgram = keyword == u"program";
            hasPowers = false;
            names.clear();
            nameLines.clear();
            addNames(rest);
            if (names.isEmpty())
                errors.add(u"a block names no program"_qs);
        } else if (names.isEmpty()) {
            errors.add(u"a line outside any block"_qs);
        } else if (keyword == u"also") {
            addNames(rest);
        } else if (keyword == u"powers") {
            if (!isProgram)
                errors.add(u"powers belong to a program's own block, not to its uses"_qs);
            else if (hasPowers)
                errors.add(u"a second powers line in one block"_qs);
            hasPowers = true;
            if (isProgram)
                block.powers = parsePowers(rest.toLatin1().constData(), block, errors);
        } else if (keyword == u"does") {
            if (!isProgram)
                errors.add(u"what every use does belongs to a program's own block, not to its uses"_qs);
            doesLine = {errors.file, errors.line, QString(), errors.text};
            // "does EFFECTS [with OPTIONS] [unless OPTIONS]"
            QString text = rest;
            if (const qsizetype unless = text.indexOf(u" unless "); unless >= 0) {
                block.effectsUnless += text.mid(unless + 8).split(u' ', Qt::SkipEmptyParts);
                text.truncate(unless);
            }
            if (const qsizetype with = text.indexOf(u" with "); with >= 0) {
                block.effectsWith += text.mid(with + 6).split(u' ', Qt::SkipEmptyParts);
                text.truncate(with);
            }
            block.effects |= parseEffects(text, errors);
        } else if (keyword == u"why") {
            if (!isProgram)
                errors.add(u"a why belongs to a program's own block, not to its uses"_qs);
            block.why = block.why.isEmpty() ? rest : block.why + u' ' + rest;
        } else if (isProgram) {
            addUse(block, line, errors);
        } else {
            for (const QString &name : std::as_const(names)) {
                auto it = t.programs.find(name);
                if (it != t.programs.end())
                    addUse(*it, line, errors);
            }
        }
    }
    finish();
    t.errors += errors.found;
}

// The programs a reader follows have rows, and the powers it reads are power words.
void readReaderRows(Table &t)
{
    RowErrors errors;
    errors.file = u"ProgramReaders.cpp"_qs;
    for (const ProgramReaderRow &row : programReaderRows()) {
        errors.text = QString::fromLatin1(row.names);
        for (const QString &name : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts)) {
            auto it = t.programs.find(name);
            if (it == t.programs.end()) {
                errors.add(u"a reader of \"%1\", which has no row"_qs.arg(name));
                continue;
            }
            it->readers.set(size_t(row.reader));
            KnownProgram read;
            it->powersReadByReaders |= parsePowers(row.powers, read, errors);
            if (read.isShell || read.isReadByRules || read.listsItsUses || read.takesNoOperands
                || read.optionsBeforeOperands || read.readsResponseFiles || read.hasLanguage
                || read.powersOnlyUnlisted != ProgramPowers())
                errors.add(u"a reader reads only powers (write delete run net later system cmd)"_qs);
        }
    }
    t.errors += errors.found;
}

Table readTable(const QList<ProgramRowsText> &texts)
{
    Table t;
    for (const ProgramRowsText &rows : texts)
        readRows(t, rows);
    readReaderRows(t);
    for (KnownProgram &program : t.programs) {
            for (const QList<ProgramOption> *list : {&program.hooks, &program.valuedOptions, &program.flags}) {
                for (const ProgramOption &option : *list) {
                    program.hasScopedOptions = program.hasScopedOptions || !option.subcommands.isEmpty();
                program.optionIndex[option.spelling].append({&option, list == &program.hooks});
            }
        }
    }
    return t;
}

const Table &table()
{
    static const Table built = [] {
        Table t = readTable(ProgramTable::shippedRows());
        for (const ProgramRowError &error : std::as_const(t.errors))
            qWarning("program table: %s line %d: %s", qPrintable(error.file), error.line, qPrintable(error.message));
        return t;
    }();
    return built;
}

// "python3.11" → "python3", "perl5.36.0" → "perl", "lua5.4" → "lua": a known interpreter and a
// version made of digits and dots.
QStringView withoutVersion(QStringView name)
{
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1].isDigit() || name[end - 1] == u'.'))
        --end;
    return name.left(end);
}

bool holdsAfter(const ProgramOption &option, const QString &subcommand)
{
    if (option.subcommands.isEmpty())
        return true;
    for (const QString &listed : option.subcommands) {
        if (listed == subcommand || subcommand.startsWith(listed + u'/'))
            return true;
    }
    return false;
}

// "-10%", "-0.5": an amount given to the program, not options.
bool isSignedAmount(const QString &word)
{
    if (!word.endsWith(u'%') && !word.contains(u'.'))
        return false;
    for (qsizetype k = 1; k < word.size(); ++k) {
        if (!word[k].isDigit() && word[k] != u'.' && !(k == word.size() - 1 && word[k] == u'%'))
            return false;
    }
    return true;
}

struct Match {
    const ProgramOption *option = nullptr;
    bool isHook = false;
    bool isAbbreviated = false;
    bool isAmbiguous = false;
};

Match findExactly(const KnownProgram &program, QStringView spelling, const QString &subcommand)
{
    const auto it = program.optionIndex.constFind(spelling.toString());
    if (it == program.optionIndex.constEnd())
        return {};
    for (const KnownProgram::IndexEntry &entry : *it) {
        if (holdsAfter(*entry.option, subcommand))
            return {entry.option, entry.isHook, false, false};
    }
    return {};
}

// A long option as getopt reads it: its whole name, or a beginning that only one of the
// program's long options has. A beginning that a hook or a written value shares counts as that
// option even where others share it too: the program may read it so.
Match findLong(const KnownProgram &program, QStringView name, const QString &subcommand)
{
    Match match = findExactly(program, name, subcommand);
    if (match.option || name.size() < 3)
        return match;
    for (const QList<ProgramOption> *list : {&program.hooks, &program.valuedOptions, &program.flags}) {
        for (const ProgramOption &option : *list) {
            if (!option.spelling.startsWith(u"--") || !option.spelling.startsWith(name) || !holdsAfter(option, subcommand))
                continue;
            const bool isActing = list == &program.hooks || option.writesValue;
            if (match.option && match.option->spelling != option.spelling) {
                match.isAmbiguous = true;
                const bool matchIsActing = match.isHook || match.option->writesValue;
                if (matchIsActing || !isActing)
                    continue;
            }
            if (!match.option || isActing)
                match = {&option, list == &program.hooks, true, match.isAmbiguous};
        }
    }
    return match;
}


} // namespace

const KnownProgram *ProgramTable::find(QStringView name)
{
    const auto &programs = table().programs;
    auto it = programs.constFind(name.toString());
    if (it != programs.constEnd())
        return &*it;
    const QStringView base = withoutVersion(name);
    if (base.size() == name.size() || base.isEmpty())
        return nullptr;
    for (QStringView candidate : {base, QStringView(name).left(base.size() + 1)}) {
        it = programs.constFind(candidate.toString());
        if (it != programs.constEnd() && it->hasLanguage)
            return &*it;
    }
    return nullptr;
}

qsizetype ProgramTable::size()
{
    return table().programs.size();
}

QList<ProgramRowsText> ProgramTable::shippedRows()
{
    return {{u"ProgramRowsReading.cpp"_qs, readingProgramRows()},
            {u"ProgramRowsSearching.cpp"_qs, searchingProgramRows()},
            {u"ProgramRowsSystemState.cpp"_qs, systemStateProgramRows()},
            {u"ProgramRowsArchives.cpp"_qs, archiveProgramRows()},
            {u"ProgramRowsFiles.cpp"_qs, fileProgramRows()},
            {u"ProgramRowsSystem.cpp"_qs, systemProgramRows()},
            {u"ProgramRowsCode.cpp"_qs, codeProgramRows()},
            {u"ProgramRowsBuild.cpp"_qs, buildProgramRows()},
            {u"ProgramRowsPackages.cpp"_qs, packageProgramRows()},
            {u"ProgramRowsNetwork.cpp"_qs, networkProgramRows()},
            {u"ProgramRowsDesktop.cpp"_qs, desktopProgramRows()},
            {u"ProgramRowsEditors.cpp"_qs, editorProgramRows()}};
}

QList<ProgramRowError> ProgramTable::rowErrors()
{
    return table().errors;
}

QList<ProgramRowError> ProgramTable::rowErrors(const QList<ProgramRowsText> &texts)
{
    return readTable(texts).errors;
}

QList<FoundOption> ProgramTable::scanOptions(const KnownProgram &program, const QStringList &words,
                                             QList<qsizetype> *operands)
{
    ProgramUse use = readUses(program, words);
    if (operands)
        *operands = use.operands;
    return use.options;
}

namespace {

// Whether a use does what every use of the program does ("does EFFECTS with … unless …"): it names
// one of the options after "with" (when there are any), and none after "unless". An entry
// "-t=TARGETS" is that option given that value; given any other value as well, it does not hold.
bool doesEveryUseEffects(const KnownProgram &program, const QList<FoundOption> &options)
{
    const auto names = [&options](const QStringList &entries) {
        bool isNamed = false;
        for (const FoundOption &option : options) {
            bool hasEntry = false;
            bool matches = false;
            for (const QString &entry : entries) {
                const qsizetype equals = entry.indexOf(u'=');
                if (QStringView(entry).left(equals < 0 ? entry.size() : equals) != option.spelling)
                    continue;
                hasEntry = true;
                matches = matches || equals < 0 || QStringView(entry).mid(equals + 1) == option.value;
            }
            if (hasEntry && !matches)
                return false;
            isNamed = isNamed || matches;
        }
        return isNamed;
    };
    return (program.effectsWith.isEmpty() || names(program.effectsWith)) && !names(program.effectsUnless);
}

} // namespace

ProgramUse ProgramTable::readUses(const KnownProgram &program, const QStringList &words)
{
    ProgramUse use;
    QList<FoundOption> &found = use.options;
    QString &subcommand = use.subcommand;
    const bool hasSubcommands = !program.subcommands.isEmpty() || program.hasScopedOptions;
    bool subcommandDone = !hasSubcommands;
    const bool isStrict = program.checksUses();
    auto isTolerant = [&] { return !isStrict || program.readingSubcommands.contains(subcommand); };
    auto unlisted = [&] {
        if (!isTolerant())
            use.isListed = false;
    };
    // A row with a power and no uses listed: nothing it does is known to be quiet. (One without
    // powers and uses takes no option: "true", "pwd".)
    if (isStrict && !program.hasUses() && !program.isReadByRules && program.powers != ProgramPowers())
        use.isListed = false;
    // "compose/down" does what "compose" does and what it does itself.
    auto effectsOf = [&program](const QString &path) {
        UseEffects effects;
        if (program.subcommandEffects.isEmpty() || path.isEmpty())
            return effects;
        for (qsizetype slash = path.indexOf(u'/'); slash > 0; slash = path.indexOf(u'/', slash + 1))
            effects |= program.subcommandEffects.value(path.left(slash));
        return effects | program.subcommandEffects.value(path);
    };
    // A chain of commands: the one read so far is done, and the next word names another.
    bool chainEnds = false;
    auto startNextCommand = [&] {
        use.effects |= effectsOf(subcommand);
        subcommand.clear();
        subcommandDone = false;
    };
    // A word that could name one of a chaining program's commands ("windowactivate", "key").
    auto couldNameCommand = [](const QString &word) {
        return std::all_of(word.cbegin(), word.cend(), [](QChar c) { return (c >= u'a' && c <= u'z') || c == u'-' || c == u'_'; })
            && !word.isEmpty() && word.front().isLetter();
    };
    auto restAreOperands = [&](qsizetype from) {
        for (qsizetype k = from; k < words.size(); ++k)
            use.operands.append(k);
    };
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString word = words[i];
        if (std::exchange(chainEnds, false))
            startNextCommand();
        if (program.chainsAfterSemicolon && word.endsWith(u';')) {
            chainEnds = true; // "ls;": tmux ends a command at a ";" of its own word, or one at a word's end
            word.chop(1);
            if (word.isEmpty())
                continue;
        }
        if (word == u"--") {
            restAreOperands(i + 1);
            break;
        }
        if (program.chainsCommands && subcommandDone && !subcommand.isEmpty() && !word.startsWith(u'-')
            && (program.subcommands.contains(word) || couldNameCommand(word)))
            startNextCommand();
        // echo's "-x": a word that is not one of its options is one of its operands.
        const bool isUnlistedOption = program.takesOnlyListedOptions && word.startsWith(u'-') && word.size() >= 2
            && !program.optionIndex.contains(word)
            && !std::all_of(word.cbegin() + 1, word.cend(), [&program](QChar letter) {
                   return program.optionIndex.contains(QString(QStringLiteral("-") + letter));
               });
        if (!word.startsWith(u'-') || word.size() < 2 || isSignedAmount(word) || isUnlistedOption) {
            if (program.readsResponseFiles && word.startsWith(u'@'))
                use.isListed = false;
            if (program.optionsBeforeOperands && subcommandDone) {
                restAreOperands(i);
                break;
            }
            if (hasSubcommands && !subcommandDone && !word.startsWith(u'-')) {
                // A subcommand, or a subcommand of the one named so far ("config view").
                const QString path = subcommand.isEmpty() ? word : subcommand + u'/' + word;
                const bool hasDeeper = [&] {
                    for (const QString &listed : program.subcommands) {
                        if (listed.startsWith(path + u'/'))
                            return true;
                    }
                    return false;
                }();
                if (subcommand.isEmpty() || program.subcommands.contains(path)) {
                    subcommand = path;
                    use.subcommandIndexes.append(i);
                    if (!program.subcommands.isEmpty() && !program.subcommands.contains(path)) {
                        use.isListed = false;
                        use.hasUnlistedSubcommand = true;
                    }
                    subcommandDone = !hasDeeper;
                    if (program.passingSubcommands.contains(path)) {
                        use.operands.append(i);
                        restAreOperands(i + 1);
                        break;
                    }
                } else {
                    // A subcommand with deeper ones listed takes only those.
                    if (isStrict && !program.readingSubcommands.contains(subcommand)) {
                        use.isListed = false;
                        use.hasUnlistedSubcommand = true;
                    }
                    subcommandDone = true;
                }
            }
            use.operands.append(i);
            continue;
        }
        bool endsHere = false;
        auto record = [&](const Match &match, QString attached, bool hasAttached) {
            FoundOption entry;
            const ProgramOption *option = match.option;
            entry.spelling = option ? option->spelling : word;
            entry.wordIndex = i;
            entry.isHook = match.isHook;
            entry.isKnown = option != nullptr;
            entry.isAbbreviated = match.isAbbreviated && !match.isAmbiguous; // one option it stands for
            entry.writesValue = option && option->writesValue;
            entry.changesFolder = option && option->changesFolder;
            if (option) {
                entry.effects = option->effects;
                use.effects |= option->effects;
            }
            if (option && (option->takesValue || option->takesAttachedValue)) {
                if (hasAttached) {
                    entry.value = attached;
                    entry.hasValue = true;
                } else if (option->takesValue && i + 1 < words.size()) {
                    entry.value = words[++i];
                    entry.hasValue = true;
                }
            } else if (option && hasAttached) {
                entry.isKnown = false; // "--flag=value" for a flag
            }
            if (!entry.isKnown || match.isAmbiguous)
                unlisted();
            found.append(entry);
            if (option && option->endsOptions && entry.hasValue)
                endsHere = true;
            if (option && option->takesCommand) {
                while (i + 1 < words.size() && words[i + 1] != u";" && words[i + 1] != u"+")
                    ++i;
            }
        };
        if (word.startsWith(u"--")) {
            const qsizetype equals = word.indexOf(u'=');
            const QStringView name = QStringView(word).left(equals < 0 ? word.size() : equals);
            Match match = findLong(program, name, subcommand);
            // Where unknown options are tolerated, only a beginning of a hook or a written
            // value is read as that option.
            if (match.isAbbreviated && isTolerant() && !match.isHook && !match.option->writesValue)
                match = {};
            record(match, equals < 0 ? QString() : word.mid(equals + 1), equals >= 0);
            if (endsHere) {
                restAreOperands(i + 1);
                break;
            }
            continue;
        }
        // A whole word with one dash ("-TT", "-fprint", "-cmd"), its value possibly attached.
        Match whole;
        auto consider = [&](const QString &spelling, bool hasValue) {
            for (const KnownProgram::IndexEntry &entry : program.optionIndex.value(spelling)) {
                const ProgramOption &option = *entry.option;
                if (option.spelling.size() <= 2 || option.spelling.startsWith(u"--") || !holdsAfter(option, subcommand)
                    || (hasValue && !option.takesValue))
                    continue;
                if (!whole.option || option.spelling.size() > whole.option->spelling.size())
                    whole = {&option, entry.isHook, false, false};
            }
        };
        consider(word, false);
        if (const qsizetype equals = word.indexOf(u'='); equals > 2)
            consider(word.left(equals), true);
        if (whole.option) {
            const qsizetype equals = whole.option->spelling == word ? -1 : word.indexOf(u'=');
            record(whole, equals < 0 ? QString() : word.mid(equals + 1), equals >= 0);
            if (endsHere) {
                restAreOperands(i + 1);
                break;
            }
            continue;
        }
        // Options handed on to another program ("-Wl,-plugin,x.so"): what they do there is not read,
        // unless a longer quiet family names the one option handed on, with no other after it
        // ("-Wl,-rpath,DIR").
        const auto isHandedOnQuietly = [&](const QString &hook) {
            return std::any_of(program.optionFamilies.cbegin(), program.optionFamilies.cend(), [&](const QString &family) {
                return family.size() > hook.size() && family.startsWith(hook) && word.size() > family.size()
                    && word.startsWith(family) && !QStringView(word).mid(family.size()).contains(u',');
            });
        };
        if (std::any_of(program.hookFamilies.cbegin(), program.hookFamilies.cend(),
                        [&](const QString &family) { return word.startsWith(family) && !isHandedOnQuietly(family); })) {
            FoundOption entry;
            entry.spelling = word;
            entry.wordIndex = i;
            entry.isHook = true;
            entry.isKnown = true;
            found.append(entry);
            use.isListed = false;
            continue;
        }
        // A family of options ("-fno-exceptions", "-Wshadow"): quiet whatever follows.
        if (std::any_of(program.optionFamilies.cbegin(), program.optionFamilies.cend(),
                        [&](const QString &family) { return word.size() > family.size() && word.startsWith(family); })) {
            FoundOption entry;
            entry.spelling = word;
            entry.wordIndex = i;
            entry.isKnown = true;
            found.append(entry);
            continue;
        }
        // A cluster of letters: a letter that takes a value ends it, the rest being the value.
        bool anyKnown = false;
        for (qsizetype k = 1; k < word.size(); ++k) {
            const Match match = findExactly(program, QString(QStringLiteral("-") + word[k]), subcommand);
            if (!match.option) {
                if (!word[k].isDigit()) // "-9", "-20": a count or a signal, never an effect
                    unlisted();
                continue;
            }
            anyKnown = true;
            const bool hasAttached = k + 1 < word.size();
            const bool takes = match.option->takesValue || match.option->takesAttachedValue;
            record(match, hasAttached && takes ? word.mid(k + 1) : QString(), hasAttached && takes);
            if (takes)
                break;
        }
        if (!anyKnown) {
            FoundOption entry;
            entry.spelling = word;
            entry.wordIndex = i;
            found.append(entry);
        }
        if (endsHere) {
            restAreOperands(i + 1);
            break;
        }
    }
    use.effects |= effectsOf(subcommand);
    if (doesEveryUseEffects(program, use.options))
        use.effects |= program.effects;
    // setxkbmap's operands are the layout it sets: only its printing options are quiet.
    if (program.takesNoOperands && !use.operands.isEmpty())
        use.isListed = false;
    return use;
}

QList<const KnownProgram *> ProgramTable::all()
{
    QList<const KnownProgram *> programs;
    for (const KnownProgram &program : table().programs)
        programs.append(&program);
    return programs;
}

} // namespace olto
