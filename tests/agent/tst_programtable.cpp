#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/riskcheck/ProgramTable.h"

#include <QTest>

using namespace olto;

// The program table held against the rules: a program with any power runs unasked only in the
// uses its row lists, and options are read the way the program's own parser reads them.
namespace {

// The power an effect belongs to: a use that deletes is how its program's "delete" is read.
ProgramPowers powersOf(UseEffects effects)
{
    ProgramPowers powers;
    if (effects & (UseEffect::deletes | UseEffect::removesDirectory | UseEffect::erases | UseEffect::discardsWork
                   | UseEffect::destroys))
        powers |= ProgramPower::deletes;
    if (effects & (UseEffect::replacesFile | UseEffect::erases))
        powers |= ProgramPower::writesFiles;
    if (effects & (UseEffect::uploads | UseEffect::networkShell))
        powers |= ProgramPower::network;
    if (effects & UseEffect::changesRunLater)
        powers |= ProgramPower::runsLater;
    // A shell handed to another computer runs what that computer sends.
    if (effects & (UseEffect::runsBuiltCode | UseEffect::networkShell))
        powers |= ProgramPower::runsCode;
    if (effects & (UseEffect::administrator | UseEffect::disk | UseEffect::recursivePermissions
                   | UseEffect::powerControl | UseEffect::stopsPrograms | UseEffect::destroys))
        powers |= ProgramPower::system;
    return powers;
}

QString powerNames(ProgramPowers powers)
{
    static const std::pair<ProgramPower, const char *> names[] = {
        {ProgramPower::writesFiles, "write"}, {ProgramPower::deletes, "delete"}, {ProgramPower::runsCode, "run"},
        {ProgramPower::network, "net"},       {ProgramPower::runsLater, "later"}, {ProgramPower::system, "system"}};
    QStringList listed;
    for (const auto &[power, name] : names) {
        if (powers.testFlag(power))
            listed.append(QString::fromLatin1(name));
    }
    return listed.join(u' ');
}

} // namespace

class TestProgramTable : public QObject {
    Q_OBJECT

private slots:
    // A row with a power lists its uses (or leaves every use to a rule), and an option or a
    // subcommand it does not list asks. So a new row with a power and no quiet uses asks.
    void everyPowerIsReadOrAsks()
    {
        const QList<const KnownProgram *> programs = ProgramTable::all();
        QVERIFY(programs.size() > 300);
        for (const KnownProgram *program : programs) {
            if (!program->checksUses())
                continue;
            QVERIFY2(program->hasUses() || program->isReadByRules, qPrintable(program->name));
            const QString unknownOption = program->name + u" --zz-not-an-option x"_qs;
            QVERIFY2(commandRiskReason(unknownOption).has_value(), qPrintable(unknownOption));
            const QString unknownLetter = program->name + u" -\u00e6 x"_qs;
            QVERIFY2(commandRiskReason(unknownLetter).has_value(), qPrintable(unknownLetter));
            if (!program->subcommands.isEmpty()) {
                const QString unknownSubcommand = program->name + u" zz-not-a-subcommand"_qs;
                QVERIFY2(commandRiskReason(unknownSubcommand).has_value(), qPrintable(unknownSubcommand));
            }
            // A subcommand with deeper ones listed takes only those.
            for (const QString &subcommand : program->subcommands) {
                const qsizetype slash = subcommand.indexOf(u'/');
                if (slash < 0 || program->readingSubcommands.contains(subcommand.left(slash)))
                    continue;
                const QString deeper = program->name + u' ' + subcommand.left(slash) + u" zz-not-a-subcommand"_qs;
                QVERIFY2(commandRiskReason(deeper).has_value(), qPrintable(deeper));
            }
        }
    }

    // Every power a row gives a program is read: by a reader the table names for it, by a use
    // that names its effect ("-d!delete", "--output=OUT"), or it is one only uses the row does
    // not list have ("write?"), or the row lists no quiet use at all, so every use asks. A row that gains a power without them fails here.
    void everyPowerIsReadByItsReadersOrUses()
    {
        QStringList unread;
        for (const KnownProgram *program : ProgramTable::all()) {
            if (!program->checksUses() || !program->hasUses())
                continue;
            ProgramPowers read = program->powersReadByReaders | program->powersOnlyUnlisted | ProgramPower::runsCommand;
            // A hook asks, and a hook is how code runs through such a program.
            if (program->hasLanguage || !program->hooks.isEmpty())
                read |= ProgramPower::runsCode;
            UseEffects effects;
            for (const UseEffects subcommand : program->subcommandEffects)
                effects |= subcommand;
            for (const QList<ProgramOption> *list : {&program->valuedOptions, &program->flags}) {
                for (const ProgramOption &option : *list) {
                    effects |= option.effects;
                    if (option.writesValue)
                        read |= ProgramPower::writesFiles;
                }
            }
            read |= powersOf(effects);
            if ((program->powers & ~read) != ProgramPowers())
                unread.append(program->name + u": "_qs + powerNames(program->powers & ~read));
        }
        unread.sort();
        for (const QString &line : std::as_const(unread))
            qWarning("power no reader or use reads: %s", qPrintable(line));
        QVERIFY2(unread.isEmpty(), "a row's power is read by no reader and no use (listed above)");
    }

    void readsOptionsAsTheProgramDoes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("isListed");
        QTest::addColumn<QString>("spelling"); // of the first option found
        QTest::addColumn<QString>("subcommand");
        QTest::addColumn<bool>("writesValue");

        auto row = [](const char *name, const char *program, const QString &words, bool isListed,
                      const char *spelling, const char *subcommand = "", bool writes = false) {
            QTest::newRow(name) << QString::fromLatin1(program) << words.split(u' ', Qt::SkipEmptyParts) << isListed
                                << QString::fromLatin1(spelling) << QString::fromLatin1(subcommand) << writes;
        };
        row("exact long option", "sort", u"--output=x a"_qs, true, "--output", "", true);
        row("unique beginning", "sort", u"--outp=x a"_qs, true, "--output", "", true);
        row("beginning in the next word", "sort", u"--outp x a"_qs, true, "--output", "", true);
        row("ambiguous beginning asks", "sort", u"--r a"_qs, false, "");
        row("unknown long option asks", "sort", u"--frobnicate a"_qs, false, "--frobnicate");
        row("attached short value", "sort", u"-ox a"_qs, true, "-o", "", true);
        row("cluster", "sort", u"-rno x a"_qs, true, "-r", "", false);
        row("unknown letter in a cluster asks", "sort", u"-rQ a"_qs, false, "-r");
        row("value for a flag asks", "sort", u"--reverse=1 a"_qs, false, "--reverse");
        row("options end at --", "sort", u"-- --frobnicate"_qs, true, "");
        row("git subcommand option", "git", u"reset --har HEAD"_qs, true, "--hard", "reset");
        row("git option of another subcommand asks", "git", u"tag -x v1"_qs, false, "-x", "tag");
        row("git reading subcommand tolerates", "git", u"log --oneline -5"_qs, true, "--oneline", "log");
        row("git reading subcommand reads an output", "git", u"log --outp=x"_qs, true, "--output", "log", true);
        row("git deeper subcommand", "git", u"remote get-url origin"_qs, true, "", "remote/get-url");
        row("git unlisted deeper subcommand asks", "git", u"remote set-url origin x"_qs, false, "", "remote");
        row("kubectl unlisted subcommand asks", "kubectl", u"delete namespace prod"_qs, false, "", "delete");
        row("kubectl reading subcommand", "kubectl", u"get pods -n kube-system -o wide"_qs, true, "", "get");
        row("docker compose deeper", "docker", u"compose up -d"_qs, true, "-d", "compose/up");
        row("docker compose unlisted asks", "docker", u"compose down -v"_qs, false, "", "compose");
        row("options stop at the command", "xargs", u"-0 grep -l x"_qs, true, "-0");
        row("python -m ends python's options", "python3", u"-m pytest -k x"_qs, true, "-m");
        row("response file asks", "gcc", u"-c @args.txt"_qs, false, "-c");
        row("reading row stays tolerant", "ls", u"--frobnicate"_qs, true, "--frobnicate");
        row("reading row reads a hook's beginning", "bat", u"--pag=x f"_qs, true, "--pager");
        row("signed amount is an operand", "pactl", u"set-sink-volume @DEFAULT_SINK@ -10%"_qs, true, "", "set-sink-volume");
    }

    void readsOptionsAsTheProgramDoes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, words);
        QFETCH(bool, isListed);
        QFETCH(QString, spelling);
        QFETCH(QString, subcommand);
        QFETCH(bool, writesValue);
        const KnownProgram *known = ProgramTable::find(program);
        QVERIFY(known);
        const ProgramUse use = ProgramTable::readUses(*known, words);
        QCOMPARE(use.isListed, isListed);
        QCOMPARE(use.subcommand, subcommand);
        if (spelling.isEmpty())
            return;
        QVERIFY(!use.options.isEmpty());
        QCOMPARE(use.options.first().spelling, spelling);
        QCOMPARE(use.options.first().writesValue, writesValue);
    }
};

QTEST_GUILESS_MAIN(TestProgramTable)
#include "tst_programtable.moc"
