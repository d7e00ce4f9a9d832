#include "agent/riskcheck/ProgramTable.h"

#include <QHash>
#include <algorithm>
#include <QSet>

#include "agent/riskcheck/ProgramRows.h"

namespace olto {

namespace {

// "delete,upload" → what a use does that a rule asks about. An unknown name stops the table from
// being built in a debug build, and counts as "could not be checked" otherwise.
UseEffects parseEffects(QStringView text)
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
        {QStringLiteral("ask"), UseEffect::uncheckable}};
    UseEffects effects;
    for (QStringView name : text.split(u',', Qt::SkipEmptyParts)) {
        const auto it = names.constFind(name.toString());
        Q_ASSERT_X(it != names.constEnd(), "ProgramTable", "an effect the rules do not know");
        effects |= it != names.constEnd() ? *it : UseEffect::uncheckable;
    }
    return effects;
}

// "--output=" takes a value; "--output=OUT" writes the file its value names; "-i[=]" takes only
// an attached value; "clone:-u=" and "log,show:--stat" hold only after those subcommands.
QList<ProgramOption> parseOptions(const char *text)
{
    QList<ProgramOption> options;
    for (const QString &token : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
        ProgramOption option;
        QString spelling = token;
        if (const qsizetype bang = spelling.indexOf(u'!', 1); bang > 0) {
            option.effects = parseEffects(QStringView(spelling).mid(bang + 1));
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
            bool takesValue, takesAttachedValue, writesValue, endsOptions, takesCommand;
        };
        static constexpr Mark marks[] = {
            {u"=CMD", false, false, false, false, true}, {u"=END", true, false, false, true, false},
            {u"[=]", false, true, false, false, false},  {u"=OUT", true, false, true, false, false},
            {u"=", true, false, false, false, false}};
        for (const Mark &mark : marks) {
            if (spelling.size() <= mark.text.size() + 1 || !spelling.endsWith(mark.text))
                continue;
            option.takesValue = mark.takesValue;
            option.takesAttachedValue = mark.takesAttachedValue;
            option.writesValue = mark.writesValue;
            option.endsOptions = mark.endsOptions;
            option.takesCommand = mark.takesCommand;
            spelling.chop(mark.text.size());
            break;
        }
        option.spelling = spelling;
        options.append(option);
    }
    return options;
}

ProgramPowers parsePowers(const char *text, KnownProgram &program)
{
    ProgramPowers powers;
    for (QString token : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
        // "write?": a power the program has only through uses its row does not list, which ask.
        const bool onlyUnlisted = token.endsWith(u'?');
        if (onlyUnlisted)
            token.chop(1);
        const ProgramPowers before = powers;
        if (token == u"write")
            powers |= ProgramPower::writesFiles;
        else if (token == u"delete")
            powers |= ProgramPower::deletes;
        else if (token == u"run")
            powers |= ProgramPower::runsCode;
        else if (token == u"net")
            powers |= ProgramPower::network;
        else if (token == u"later")
            powers |= ProgramPower::runsLater;
        else if (token == u"system")
            powers |= ProgramPower::system;
        else if (token == u"cmd")
            powers |= ProgramPower::runsCommand;
        else if (token == u"shell")
            program.isShell = true;
        else if (token == u"rules")
            program.isReadByRules = true;
        else if (token == u"strict")
            program.listsItsUses = true;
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
            program.hasLanguage = true;
            program.language = languages.value(token.mid(5));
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
void addUse(KnownProgram &program, const QString &line)
{
    const bool isHook = line.startsWith(u"ask ");
    const bool isSubcommand = line.startsWith(u"sub ");
    const QString text = isHook || isSubcommand ? line.mid(4).trimmed() : line;
    const QByteArray latin = text.toLatin1();
    const QList<ProgramOption> parsed = parseOptions(latin.constData());
    Q_ASSERT_X(parsed.size() == 1, "ProgramTable", "a use line holds one use");
    if (parsed.size() != 1)
        return;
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
    Q_ASSERT_X(option.spelling.startsWith(u'-') || option.spelling.startsWith(u'+'), "ProgramTable",
               "an option line without a dash (a subcommand takes \"sub\")");
    if (option.spelling.endsWith(u'*') && !isHook) {
        program.optionFamilies.append(option.spelling.chopped(1));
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
};

// Reads the blocks of one text of rows (ProgramRows.h) into the table.
void readRows(Table &t, const char *text)
{
    KnownProgram block;
    QStringList names;
    bool isProgram = false;
    auto finish = [&] {
        if (!isProgram)
            return;
        if (block.powers.testFlag(ProgramPower::runsCommand) || block.hasLanguage)
            block.optionsBeforeOperands = true;
        for (const QString &name : std::as_const(names)) {
            block.name = name;
            Q_ASSERT_X(!t.programs.contains(name), "ProgramTable", "a program listed in two blocks");
            t.programs.insert(name, block);
        }
    };
    const QStringList lines = QString::fromLatin1(text).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype blank = line.indexOf(u' ');
        const QStringView keyword = QStringView(line).left(blank < 0 ? line.size() : blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        if (keyword == u"program" || keyword == u"uses") {
            finish();
            block = KnownProgram();
            isProgram = keyword == u"program";
            names = rest.split(u' ', Qt::SkipEmptyParts);
        } else if (keyword == u"also") {
            names += rest.split(u' ', Qt::SkipEmptyParts);
        } else if (keyword == u"powers") {
            Q_ASSERT_X(isProgram, "ProgramTable", "powers of a uses block");
            block.powers = parsePowers(rest.toLatin1().constData(), block);
        } else if (keyword == u"why") {
            block.why = block.why.isEmpty() ? rest : block.why + u' ' + rest;
        } else if (isProgram) {
            addUse(block, line);
        } else {
            for (const QString &name : std::as_const(names)) {
                auto it = t.programs.find(name);
                Q_ASSERT_X(it != t.programs.end(), "ProgramTable", "uses of a program without a block before them");
                if (it != t.programs.end())
                    addUse(*it, line);
            }
        }
    }
    finish();
}

const Table &table()
{
    static const Table built = [] {
        Table t;
        for (const char *text : {readingProgramRows(), searchingProgramRows(), systemStateProgramRows(),
                                 archiveProgramRows(), fileProgramRows(), systemProgramRows(), codeProgramRows(),
                                 buildProgramRows(), packageProgramRows(), networkProgramRows(), desktopProgramRows(),
                                 editorProgramRows()})
            readRows(t, text);
        for (const ProgramReaderRow &row : programReaderRows()) {
            for (const QString &name : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts)) {
                auto it = t.programs.find(name);
                Q_ASSERT_X(it != t.programs.end(), "ProgramTable", "a reader of a program without a row");
                if (it == t.programs.end())
                    continue;
                it->readers.set(size_t(row.reader));
                KnownProgram ignored;
                it->powersReadByReaders |= parsePowers(row.powers, ignored);
            }
        }
        for (KnownProgram &program : t.programs) {
            for (const QList<ProgramOption> *list : {&program.hooks, &program.valuedOptions, &program.flags}) {
                for (const ProgramOption &option : *list) {
                    program.hasScopedOptions = program.hasScopedOptions || !option.subcommands.isEmpty();
                    program.optionIndex[option.spelling].append({&option, list == &program.hooks});
                }
            }
        }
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

QList<FoundOption> ProgramTable::scanOptions(const KnownProgram &program, const QStringList &words,
                                             QList<qsizetype> *operands)
{
    ProgramUse use = readUses(program, words);
    if (operands)
        *operands = use.operands;
    return use.options;
}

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
    // A row with a power and no uses listed: nothing it does is known to be quiet.
    if (isStrict && !program.hasUses() && !program.isReadByRules)
        use.isListed = false;
    auto restAreOperands = [&](qsizetype from) {
        for (qsizetype k = from; k < words.size(); ++k)
            use.operands.append(k);
    };
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (word == u"--") {
            restAreOperands(i + 1);
            break;
        }
        if (!word.startsWith(u'-') || word.size() < 2 || isSignedAmount(word)) {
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
    if (!program.subcommandEffects.isEmpty() && !subcommand.isEmpty()) {
        // "compose/down" does what "compose" does and what it does itself.
        for (qsizetype slash = subcommand.indexOf(u'/'); slash > 0; slash = subcommand.indexOf(u'/', slash + 1))
            use.effects |= program.subcommandEffects.value(subcommand.left(slash));
        use.effects |= program.subcommandEffects.value(subcommand);
    }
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
