#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ShellVariables.h"

#include <QDir>

namespace olto::riskcheck {

namespace {

// Variables that change how a program looks or counts, never what it loads, runs, reads or
// writes: locale and time zone, colour and terminal size, log levels, build modes and targets.
bool isInertVariable(const QString &name)
{
    static const QSet<QString> names = {
        // Locale, time, the terminal.
        QStringLiteral("LANG"), QStringLiteral("LANGUAGE"), QStringLiteral("TZ"), QStringLiteral("TERM"),
        QStringLiteral("COLORTERM"), QStringLiteral("COLUMNS"), QStringLiteral("LINES"), QStringLiteral("NO_COLOR"),
        QStringLiteral("CLICOLOR"), QStringLiteral("CLICOLOR_FORCE"), QStringLiteral("FORCE_COLOR"),
        QStringLiteral("TIME_STYLE"), QStringLiteral("BLOCK_SIZE"), QStringLiteral("LS_COLORS"), QStringLiteral("GREP_COLORS"),
        QStringLiteral("GCC_COLORS"), QStringLiteral("POSIXLY_CORRECT"), QStringLiteral("SOURCE_DATE_EPOCH"),
        // The shell's own word splitting and option parsing: the check never assumes a value of
        // an expansion anyway.
        QStringLiteral("IFS"), QStringLiteral("OPTIND"), QStringLiteral("OPTERR"), QStringLiteral("REPLY"),
        // Modes, levels and switches of everyday builds and runs.
        QStringLiteral("CI"), QStringLiteral("DEBUG"), QStringLiteral("VERBOSE"), QStringLiteral("V"), QStringLiteral("QUIET"),
        QStringLiteral("LOG_LEVEL"), QStringLiteral("LOGLEVEL"), QStringLiteral("NODE_ENV"), QStringLiteral("BABEL_ENV"),
        QStringLiteral("RAILS_ENV"), QStringLiteral("RACK_ENV"), QStringLiteral("MIX_ENV"), QStringLiteral("APP_ENV"),
        QStringLiteral("PORT"), QStringLiteral("NODE_NO_WARNINGS"), QStringLiteral("NEXT_TELEMETRY_DISABLED"),
        QStringLiteral("DOTNET_CLI_TELEMETRY_OPTOUT"), QStringLiteral("DO_NOT_TRACK"), QStringLiteral("DEBIAN_FRONTEND"),
        QStringLiteral("RUST_LOG"), QStringLiteral("RUST_BACKTRACE"), QStringLiteral("RUST_LIB_BACKTRACE"),
        QStringLiteral("RUST_TEST_THREADS"), QStringLiteral("RUST_MIN_STACK"), QStringLiteral("CARGO_TERM_COLOR"),
        QStringLiteral("CARGO_INCREMENTAL"), QStringLiteral("CARGO_BUILD_JOBS"), QStringLiteral("GOOS"),
        QStringLiteral("GOARCH"), QStringLiteral("GOARM"), QStringLiteral("GOAMD64"), QStringLiteral("CGO_ENABLED"),
        QStringLiteral("GO111MODULE"), QStringLiteral("GOMAXPROCS"), QStringLiteral("PYTHONUNBUFFERED"),
        QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("PYTHONIOENCODING"), QStringLiteral("PYTHONHASHSEED"),
        QStringLiteral("PYTHONUTF8"), QStringLiteral("PYTHONFAULTHANDLER"), QStringLiteral("PIP_DISABLE_PIP_VERSION_CHECK"),
        QStringLiteral("PIP_NO_INPUT"), QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("MKL_NUM_THREADS"),
        QStringLiteral("OPENBLAS_NUM_THREADS"), QStringLiteral("RAYON_NUM_THREADS"), QStringLiteral("UV_THREADPOOL_SIZE"),
        QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"), QStringLiteral("CMAKE_BUILD_TYPE"), QStringLiteral("CTEST_OUTPUT_ON_FAILURE"),
        QStringLiteral("CTEST_PARALLEL_LEVEL"), QStringLiteral("TF_CPP_MIN_LOG_LEVEL"), QStringLiteral("CUDA_VISIBLE_DEVICES"),
        QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("TRANSFORMERS_OFFLINE"),
        // Which display and which of Qt's own plugins, by name.
        QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"),
        QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("GDK_BACKEND"),
        // Who a commit is by, and git's prompts and locks.
        QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("GIT_AUTHOR_DATE"),
        QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("GIT_COMMITTER_DATE"),
        QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("GIT_OPTIONAL_LOCKS")};
    return names.contains(name) || name.startsWith(u"LC_");
}

// Variables whose value a program runs as a command: read as one, through the whole check.
bool namesProgram(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("CC"), QStringLiteral("CXX"), QStringLiteral("CPP"), QStringLiteral("LD"), QStringLiteral("AR"),
        QStringLiteral("AS"), QStringLiteral("NM"), QStringLiteral("RANLIB"), QStringLiteral("STRIP"),
        QStringLiteral("OBJCOPY"), QStringLiteral("OBJDUMP"), QStringLiteral("FC"), QStringLiteral("F77"),
        QStringLiteral("HOSTCC"), QStringLiteral("MAKE"), QStringLiteral("SHELL"), QStringLiteral("TERMINAL"),
        QStringLiteral("FCEDIT"), QStringLiteral("SUDO_ASKPASS"), QStringLiteral("RUSTC_WRAPPER"),
        QStringLiteral("CMAKE_C_COMPILER_LAUNCHER"), QStringLiteral("CMAKE_CXX_COMPILER_LAUNCHER")};
    return names.contains(name) || isCommandVariable(name);
}

// Options a build or a test runner hands to a program: read as that program's options, through
// its row, so a plugin or a wrapper among them asks and -O2 -g or -x stays quiet. The program
// they belong to, or none.
QString programOfOptions(const QString &name)
{
    if (name == u"CFLAGS" || name == u"CXXFLAGS" || name == u"CPPFLAGS" || name == u"LDFLAGS")
        return QStringLiteral("cc");
    if (name == u"PYTEST_ADDOPTS")
        return QStringLiteral("pytest");
    if (name == u"RUSTFLAGS")
        return QStringLiteral("rustc");
    return QString();
}

bool holdsCompilerOptions(const QString &name)
{
    return !programOfOptions(name).isEmpty();
}

} // namespace

// Python's module search path: quiet when every folder in it is the user's own (the project's
// src), never a download or a temporary folder, whose modules would be imported first.
bool addsUntrustedModuleFolder(const QString &value, const CommandView &view, const ProtectedPaths &paths)
{
    for (const QString &element : value.split(u':')) {
        if (element.isEmpty() || element.contains(u'$') || element.contains(u'`'))
            return true;
        QString path = element.startsWith(u'~') ? paths.home() + element.mid(1) : element;
        if (!QDir::isAbsolutePath(path)) {
            if (view.workingDirectory.isEmpty())
                return true;
            path = QDir(view.workingDirectory).absoluteFilePath(path);
        }
        path = QDir::cleanPath(path);
        if (!isAtOrBelow(path, paths.home()) || codeOriginOf(path, paths) != CodeOrigin::user)
            return true;
    }
    return false;
}

namespace {

// Variables the shell itself reads while it runs the rest of the text, exported or not.
bool isReadByShell(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("PATH"), QStringLiteral("HOME"), QStringLiteral("CDPATH"), QStringLiteral("PS1"),
        QStringLiteral("PS2"), QStringLiteral("PS3"), QStringLiteral("PS4"), QStringLiteral("PROMPT_COMMAND"),
        QStringLiteral("GLOBIGNORE"), QStringLiteral("EXECIGNORE"), QStringLiteral("BASH_ENV"), QStringLiteral("ENV"),
        QStringLiteral("BASH_XTRACEFD"), QStringLiteral("HISTFILE"), QStringLiteral("TMOUT"), QStringLiteral("MAILPATH"),
        QStringLiteral("BASH_COMPAT"), QStringLiteral("BASH_LOADABLES_PATH"), QStringLiteral("SHELLOPTS"),
        QStringLiteral("BASHOPTS"), QStringLiteral("TMPDIR"), QStringLiteral("FUNCNEST"), QStringLiteral("INPUTRC")};
    return names.contains(name);
}

// Whether a plain assignment, not exported here, still reaches the programs the text runs: the
// variable is one the shell reads, or one the environment most likely holds already (so that
// assigning it changes the exported value).
bool reachesPrograms(const QString &name)
{
    static const QStringList families = {
        QStringLiteral("LD_"), QStringLiteral("GIT_"), QStringLiteral("XDG_"), QStringLiteral("PYTHON"),
        QStringLiteral("NODE_"), QStringLiteral("NPM_"), QStringLiteral("npm_config_"), QStringLiteral("PERL"),
        QStringLiteral("RUBY"), QStringLiteral("BASH_"), QStringLiteral("MAKE"), QStringLiteral("SSH_"),
        QStringLiteral("GNUPG"), QStringLiteral("GPG_"), QStringLiteral("DOCKER_"), QStringLiteral("JAVA_"),
        QStringLiteral("CARGO_"), QStringLiteral("RUSTUP_"), QStringLiteral("GO"), QStringLiteral("PIP_"),
        QStringLiteral("DBUS_"), QStringLiteral("KUBE")};
    if (isReadByShell(name) || namesProgram(name) || name.endsWith(u"_proxy") || name.endsWith(u"_PROXY")
        || qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
        return true;
    return std::any_of(families.begin(), families.end(), [&name](const QString &family) { return name.startsWith(family); });
}

// A folder added to PATH is trusted only where nothing lands unasked: the system's own folders,
// and the home folder's places the check guards against writes (~/.local/bin, ~/bin …).
bool isTrustedSearchFolder(const QString &element, const ProtectedPaths &paths)
{
    if (element == u"$PATH" || element == u"${PATH}")
        return true;
    const bool hasExpansion = element.contains(u'$');
    const QString path = paths.shellTargetPath(element, hasExpansion);
    if (path.isEmpty() || (!element.startsWith(u'/') && !element.startsWith(u'~') && !hasExpansion))
        return false; // relative: whatever folder the program happens to run in
    const QString folder = QDir::cleanPath(path);
    static const QStringList systemFolders = {QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
                                              QStringLiteral("/opt"), QStringLiteral("/snap/bin"),
                                              QStringLiteral("/var/lib/flatpak/exports/bin")};
    for (const QString &system : systemFolders) {
        if (isAtOrBelow(folder, system))
            return true;
    }
    return isAtOrBelow(folder, paths.home()) && folder != paths.home() && paths.isRunLaterPath(folder);
}

bool addsUntrustedSearchFolder(const QString &value, bool appends, const ProtectedPaths &paths)
{
    const QStringList elements = value.split(u':');
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (appends && i == 0 && elements[i].isEmpty())
            continue; // PATH+=:dir
        if (!isTrustedSearchFolder(elements[i], paths))
            return true; // an empty element is the folder the program runs in
    }
    return false;
}

struct VariableAssignment {
    QString name;
    QString value;
    bool hasValue = true;
    bool appends = false;   // NAME+=value
    bool isExported = true; // a prefix, export, declare -x, env
    bool isNameReference = false;
    bool isNameComputed = false;
};

bool hasComputedName(const ShellWord &word);

std::optional<VariableAssignment> parseAssignment(const QString &text)
{
    const qsizetype equals = text.indexOf(u'=');
    VariableAssignment assignment;
    QString name = equals < 0 ? text : text.left(equals);
    if (name.endsWith(u'+')) {
        name.chop(1);
        assignment.appends = true;
    }
    if (name.isEmpty() || name[0].isDigit() || !std::all_of(name.begin(), name.end(), isNameCharacter))
        return std::nullopt;
    assignment.name = name;
    assignment.hasValue = equals >= 0;
    assignment.value = equals < 0 ? QString() : text.mid(equals + 1);
    return assignment;
}

// Every assignment a simple command makes: before its command word (its environment, or the
// shell's variables when there is no command), and through export, declare, typeset, local and
// readonly.
QList<VariableAssignment> assignmentsOf(const CommandView &view)
{
    QList<VariableAssignment> found;
    if (view.isNamedInWords)
        return found;
    for (const ShellWord &word : view.command->words) {
        if (&word == view.commandWord)
            break;
        if (!isAssignment(word))
            continue;
        if (std::optional<VariableAssignment> assignment = parseAssignment(word.text)) {
            assignment->isExported = view.commandWord != nullptr;
            found.append(*assignment);
        }
    }
    // make's NAME=VALUE operands set its variables, which its recipes and their programs get.
    if (view.isReadBy(ProgramReader::takesVariableOperands)) {
        for (const qsizetype index : useOf(view).operands) {
            const ShellWord &word = *view.arguments[index];
            if (!isAssignment(word))
                continue;
            if (std::optional<VariableAssignment> assignment = parseAssignment(word.text))
                found.append(*assignment);
        }
    }
    if (!view.isReadBy(ProgramReader::declaresVariables))
        return found;
    const bool isExport = view.isReadBy(ProgramReader::exportsVariables);
    bool exports = isExport;
    bool isNameReference = false;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if ((text.startsWith(u'-') || text.startsWith(u'+')) && text.size() > 1 && !text.contains(u'=')) {
            const bool sets = text.startsWith(u'-');
            if (text.contains(u'f') || (isExport && text.contains(u'n') && sets))
                return found; // functions, or taking names out of the environment
            if (text.contains(u'x'))
                exports = sets;
            if (text.contains(u'n') && sets)
                isNameReference = true;
            continue;
        }
        if (std::optional<VariableAssignment> assignment = parseAssignment(text)) {
            assignment->isExported = exports;
            assignment->isNameReference = isNameReference;
            found.append(*assignment);
        } else if (hasComputedName(*word)) {
            // `export $(cat .env)`, `declare "$n=$v"`: names only running can tell.
            VariableAssignment computed;
            computed.isNameComputed = true;
            found.append(computed);
        }
    }
    return found;
}

// A word of export or declare whose name part the shell computes.
bool hasComputedName(const ShellWord &word)
{
    if (!word.innerListIDs.isEmpty() || word.isUnresolved)
        return true;
    const QString name = word.text.section(u'=', 0, 0);
    return name.contains(u'$') || name.contains(u'`');
}

} // namespace

QStringList assignedCommandTexts(const CommandView &view)
{
    QStringList texts;
    // cmake -DNAME[:TYPE]=VALUE: a compiler or a launcher the build will run.
    if (view.isReadBy(ProgramReader::takesVariableOptions) && !view.isNamedInWords) {
        for (const FoundOption &option : useOf(view).options) {
            const QString name = option.value.section(u'=', 0, 0).section(u':', 0, 0);
            if (option.spelling == u"-D" && option.value.contains(u'=')
                && (namesProgram(name) || name.endsWith(u"_COMPILER") || name.endsWith(u"_COMPILER_LAUNCHER")))
                texts.append(option.value.section(u'=', 1));
        }
    }
    for (const VariableAssignment &assignment : assignmentsOf(view)) {
        if (assignment.hasValue && namesProgram(assignment.name))
            texts.append(assignment.value);
        else if (assignment.hasValue && holdsCompilerOptions(assignment.name))
            texts.append(programOfOptions(assignment.name) + u' ' + assignment.value);
    }
    for (const BuiltinAssignment &assignment : builtinAssignments(view)) {
        if (assignment.isValueKnown && namesProgram(assignment.name))
            texts.append(assignment.value);
    }
    return texts;
}

// The environment is an allow-list: an assignment that reaches the programs the command runs is
// quiet only for an inert variable, a program variable (whose command is checked), or a PATH
// that gains no folder outside the trusted ones.
bool setsUncheckedEnvironment(const CommandView &view, const ProtectedPaths &paths)
{
    const bool exportsAll = view.variables && view.variables->exportsAll();
    // Builtins that set a variable from their input, a format or a default: the same allow-list.
    for (const BuiltinAssignment &assignment : builtinAssignments(view)) {
        if (!assignment.isNameKnown)
            return true;
        if (!(exportsAll || reachesPrograms(assignment.name)) || isInertVariable(assignment.name))
            continue;
        if (!assignment.isValueKnown)
            return true;
        if (namesProgram(assignment.name))
            continue; // its command is checked as one
        if (assignment.name != u"PATH" || addsUntrustedSearchFolder(assignment.value, false, paths))
            return true;
    }
    for (const VariableAssignment &assignment : assignmentsOf(view)) {
        if (assignment.isNameReference || assignment.isNameComputed)
            return true; // a later assignment to the reference sets whatever it names
        const bool reaches = assignment.isExported || exportsAll || reachesPrograms(assignment.name);
        if (!reaches || isInertVariable(assignment.name) || namesProgram(assignment.name)
            || holdsCompilerOptions(assignment.name))
            continue;
        QStringList values;
        if (assignment.hasValue) {
            values.append(assignment.value);
        } else if (view.variables) {
            // `export NAME` of a value set earlier in the text: that value is exported now.
            const std::optional<QStringList> before = view.variables->valuesBefore(assignment.name, view.command);
            if (!before && view.variables->isAssignedBefore(assignment.name, view.command))
                return true; // a value read from input or made while the text runs
            values = before.value_or(QStringList());
            if (values.isEmpty())
                continue; // the environment's own value, exported as it was
        }
        if (assignment.name == u"PYTHONPATH" && assignment.hasValue && !assignment.appends) {
            if (addsUntrustedModuleFolder(assignment.value, view, paths))
                return true;
            continue;
        }
        if (assignment.name != u"PATH")
            return true;
        for (const QString &value : std::as_const(values)) {
            if (addsUntrustedSearchFolder(value, assignment.appends, paths))
                return true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
