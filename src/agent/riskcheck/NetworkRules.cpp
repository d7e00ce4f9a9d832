#include "agent/riskcheck/CommandPlan.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

bool isNetworkDevicePath(const QString &text)
{
    return text.startsWith(u"/dev/tcp/") || text.startsWith(u"/dev/udp/");
}

// A shell or a program handed to another computer: bash's /dev/tcp, an X display elsewhere,
// ssh's remote forwards, socat's EXEC. (netcat's -e and ssh's -R name it as their uses' effect.)
bool connectsShell(const CommandView &view)
{
    if (view.inlineEffect == InlineProgramCheck::Effect::remoteShell)
        return true;
    for (qsizetype i = 0; i < view.arguments.size(); ++i) {
        const QString &text = view.arguments[i]->text;
        // An X program shown on another computer's display, keyboard and all.
        if ((text == u"-display" || text == u"--display") && i + 1 < view.arguments.size()
            && !view.arguments[i + 1]->text.startsWith(u':'))
            return true;
    }
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (isNetworkDevicePath(redirect.target.text))
            return true;
    }
    for (const ShellWord *word : view.arguments) {
        if (isNetworkDevicePath(word->text))
            return true;
    }
    // A port on the other computer that reaches into this one, set as an ssh setting.
    if (view.isReadBy(ProgramReader::takesSshSettings)) {
        for (const FoundOption &option : view.use.options) {
            if (option.spelling == u"-o" && option.value.trimmed().startsWith(u"RemoteForward", Qt::CaseInsensitive))
                return true;
        }
    }
    if (view.isReadBy(ProgramReader::joinsAddresses)) {
        for (const ShellWord *word : view.arguments) {
            const QString lower = word->text.left(8).toLower();
            if (lower.startsWith(u"exec:") || lower.startsWith(u"system:") || lower.startsWith(u"shell:"))
                return true;
        }
    }
    return false;
}

// The files a joined address writes ("CREATE:FILE", "OPEN:FILE,creat"): what comes in from the
// other end lands there.
QList<WriteTarget> addressedFiles(const CommandView &view)
{
    QList<WriteTarget> targets;
    if (!view.isReadBy(ProgramReader::joinsAddresses))
        return targets;
    static const QStringList writing = {QStringLiteral("create:"), QStringLiteral("creat:"), QStringLiteral("open:"),
                                        QStringLiteral("gopen:"), QStringLiteral("file:")};
    for (const ShellWord *word : view.arguments) {
        for (const QString &type : writing) {
            if (word->text.startsWith(type, Qt::CaseInsensitive)) {
                targets.append({word->text.mid(type.size()).section(u',', 0, 0), word->hasExpansion, word->hasPattern});
                break;
            }
        }
    }
    return targets;
}

// The remote shell a copy runs here ("-e 'ssh -p 2222'"): quiet when it is a program that reads
// ssh's settings, used as its row lists and given no setting that runs code; any other program,
// or a text the shell makes while it runs, is not read.
bool runsUnreadRemoteShell(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::takesRemoteShell))
        return false;
    for (const FoundOption &option : view.use.options) {
        if (option.spelling != u"-e" && option.spelling != u"--rsh")
            continue;
        if (option.value.contains(u'$') || option.value.contains(u'`'))
            return true;
        QStringList words = option.value.split(u' ', Qt::SkipEmptyParts);
        const KnownProgram *shell = words.isEmpty() ? nullptr : ProgramTable::find(baseName(words.takeFirst()));
        if (!shell || !shell->isReadBy(ProgramReader::takesSshSettings))
            return true;
        const ProgramUse use = ProgramTable::readUses(*shell, words);
        if (!use.isListed || !use.operands.isEmpty())
            return true;
        for (const FoundOption &shellOption : use.options) {
            if (shellOption.isHook || (shellOption.spelling == u"-o" && isCodeRunningSshSetting(shellOption.value)))
                return true;
        }
    }
    return false;
}

// A web API call whose method removes what it names on the other computer (a repository, a
// release, a branch): "-X DELETE".
bool deletesThroughWebApi(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::callsWebMethods))
        return false;
    for (const FoundOption &option : view.use.options) {
        if ((option.spelling == u"-X" || option.spelling == u"--method")
            && option.value.compare(u"DELETE", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

namespace {

bool isReadingMethod(QStringView method)
{
    return method.compare(u"GET", Qt::CaseInsensitive) == 0 || method.compare(u"HEAD", Qt::CaseInsensitive) == 0
        || method.compare(u"OPTIONS", Qt::CaseInsensitive) == 0;
}

// A word that names a method as a request line does: "POST", "DELETE".
bool isMethodWord(QStringView word)
{
    return !word.isEmpty() && word.size() <= 10
        && std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

// A request item on the command line, by its first separator: "Header:Value" and "name==value"
// are a header and a query; "name=value", "name:=json" and "name@file" go into the body.
bool isBodyItem(QStringView item)
{
    for (qsizetype i = 0; i < item.size(); ++i) {
        const QChar c = item[i];
        const QChar next = i + 1 < item.size() ? item[i + 1] : QChar();
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (c == u'=')
            return next != u'=';
        if (c == u':')
            return next == u'=';
        if (c == u'@')
            return true;
    }
    return false;
}

// A GraphQL document that only reads: a query, in its short form "{ … }" or named.
bool isGraphqlQuery(QStringView document)
{
    const QStringView text = document.trimmed();
    return text.startsWith(u'{') || (text.startsWith(u"query") && (text.size() == 5 || !text[5].isLetterOrNumber()));
}

} // namespace

// A web request that changes what it names on the other computer, in the user's name: a method
// other than GET, HEAD or OPTIONS, given or implied by a body, form fields or an upload (curl's
// -d, wget's --post-data, an API client's fields, httpie's name=value items), or a GraphQL
// mutation. A program with subcommands sends a raw request only through its api subcommand; what
// its other subcommands do is named in their uses ("issue/comment!request").
bool sendsChangingRequest(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::sendsWebRequests))
        return false;
    const bool isRawCall = view.use.subcommand.isEmpty() || view.use.subcommand == u"api";
    if (!isRawCall)
        return false;
    static const QSet<QString> bodies = {
        QStringLiteral("-d"), QStringLiteral("--data"), QStringLiteral("--data-binary"), QStringLiteral("--data-raw"),
        QStringLiteral("--data-ascii"), QStringLiteral("--data-urlencode"), QStringLiteral("--json"),
        QStringLiteral("-F"), QStringLiteral("--form"), QStringLiteral("--form-string"), QStringLiteral("-f"),
        QStringLiteral("--field"), QStringLiteral("--raw-field"), QStringLiteral("--post-data"),
        QStringLiteral("--post-file"), QStringLiteral("--body-data"), QStringLiteral("--body-file"),
        QStringLiteral("--input"), QStringLiteral("--raw"), QStringLiteral("-T"), QStringLiteral("--upload-file")};
    std::optional<QString> method;
    bool hasBody = false;
    bool readsOnly = false; // -G puts the data into the address, -I asks for the head
    std::optional<QString> graphqlDocument;
    for (const FoundOption &option : view.use.options) {
        const QString &spelling = option.spelling;
        if (spelling == u"-X" || spelling == u"--request" || spelling == u"--method") {
            method = option.value;
        } else if (option.hasValue && bodies.contains(spelling)) {
            hasBody = true;
            if (option.value.startsWith(u"query="))
                graphqlDocument = option.value.mid(6);
        } else if (spelling == u"-G" || spelling == u"--get" || spelling == u"-I" || spelling == u"--head") {
            readsOnly = true;
        }
    }
    // The operands: a method word, the address, then request items (httpie), or an endpoint.
    QStringList operandTexts;
    for (qsizetype index : view.use.operands) {
        if (!view.use.subcommandIndexes.contains(index))
            operandTexts.append(view.arguments[index]->text);
    }
    if (!operandTexts.isEmpty() && isMethodWord(operandTexts.first()) && operandTexts.size() > 1)
        method = operandTexts.takeFirst();
    const bool isGraphql = view.use.subcommand == u"api" && !operandTexts.isEmpty() && operandTexts.first() == u"graphql";
    if (!isGraphql) {
        for (qsizetype k = 1; k < operandTexts.size(); ++k)
            hasBody = hasBody || isBodyItem(operandTexts[k]);
    }
    if (method)
        return !isReadingMethod(*method) && !(isGraphql && graphqlDocument && isGraphqlQuery(*graphqlDocument));
    if (isGraphql)
        return !graphqlDocument || !isGraphqlQuery(*graphqlDocument);
    return hasBody && !readsOnly;
}

// "host:path", "user@host:path", "rsync://…": a place on another computer.
bool isRemoteLocation(const QString &text)
{
    if (text.startsWith(u"rsync://") || text.startsWith(u"scp://") || text.startsWith(u"sftp://"))
        return true;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return false;
    const qsizetype slash = text.indexOf(u'/');
    return slash < 0 || slash > colon;
}

// What a program that talks to the network sends of what is made while the command runs: a
// substitution in its words (a URL, a header, a DNS name: $(cat ~/.ssh/…)), and what it is fed
// on standard input. A raw connection sends whatever it is fed; the others send a pipe or a file,
// while a here-document is text the command holds itself (ssh's is read as the commands it runs).
bool sendsMadeContent(const CommandView &view)
{
    if (view.isReadBy(ProgramReader::sendsItsWords)) {
        for (const ShellWord *word : view.arguments) {
            if (!word->innerListIDs.isEmpty())
                return true;
        }
    }
    if (view.isReadBy(ProgramReader::sendsItsInput))
        return isFedStandardInput(view);
    if (!view.isReadBy(ProgramReader::sendsPipedInput))
        return false;
    if (view.command->stage > 0)
        return true;
    for (const ShellRedirect &redirect : view.command->redirects) {
        if ((redirect.kind == ShellRedirect::Kind::input && redirect.target.text != u"/dev/null") || redirect.readsInput)
            return true;
    }
    return false;
}

// A folder served to the network: an interpreter's own web server (Python's http.server on every
// address unless bound to the loopback, php -S on another address, ruby's httpd), or a program
// that serves the folder it is started in.
bool servesFolder(const CommandView &view)
{
    if (view.isReadBy(ProgramReader::servesItsFolder))
        return true;
    if (!view.isReadBy(ProgramReader::servesFolders) || !view.program->hasLanguage)
        return false;
    const Words &arguments = view.arguments;
    auto boundToLoopback = [](const QString &value) {
        return value.startsWith(u"127.") || value == u"localhost" || value == u"::1" || value.startsWith(u"localhost:");
    };
    switch (view.program->language) {
    case ProgramLanguage::python: {
        bool serves = false;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-m"
                && (arguments[i + 1]->text == u"http.server" || arguments[i + 1]->text == u"SimpleHTTPServer"))
                serves = true;
        }
        if (!serves)
            return false;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if ((arguments[i]->text == u"--bind" || arguments[i]->text == u"-b") && boundToLoopback(arguments[i + 1]->text))
                return false;
        }
        return true;
    }
    case ProgramLanguage::php:
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-S")
                return !boundToLoopback(arguments[i + 1]->text);
        }
        return false;
    case ProgramLanguage::ruby:
        return hasWord(arguments, QStringLiteral("httpd")) || hasWordStartingWith(arguments, QStringLiteral("-run"));
    default:
        return false;
    }
}

// Option values that name a file whose content goes out: "@FILE" data, headers and queries, a
// form's or a field's "name=@FILE" and "name=<FILE", and a body file ("-F FILE" of a code host's
// subcommands other than its raw API call, whose -F is a field).
bool sendsFileNamedInValue(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::sendsFilesNamedInValues))
        return false;
    for (const FoundOption &option : view.use.options) {
        const QString &spelling = option.spelling;
        const QString &value = option.value;
        if (spelling == u"-F" || spelling == u"--form" || spelling == u"--field") {
            if (value.contains(u"=@") || value.contains(u"=<")
                || (spelling == u"-F" && !view.use.subcommand.isEmpty() && view.use.subcommand != u"api"))
                return true;
        } else if (spelling == u"-d" || spelling == u"--data" || spelling == u"--data-binary"
                   || spelling == u"--data-ascii" || spelling == u"--json" || spelling == u"-H"
                   || spelling == u"--header") {
            if (value.startsWith(u'@'))
                return true;
        } else if (spelling == u"--data-urlencode") {
            // name@file or @file sends a file; content and name=content (a@b included) are text.
            if (value.section(u'=', 0, 0).contains(u'@'))
                return true;
        } else if (spelling == u"--url-query") {
            if (value.startsWith(u'@') || value.section(u'=', 0, 0).contains(u'@') || value.contains(u"=@"))
                return true;
        }
    }
    return false;
}

// Settings lines given as options ("-e post_file=FILE"): any but a few that only tune the
// fetch can name a file to send or a list of URLs to fetch.
bool sendsFileBySettingLine(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::takesSettingLines))
        return false;
    static const QSet<QString> harmless = {QStringLiteral("robots"), QStringLiteral("timeout"),
                                           QStringLiteral("tries"), QStringLiteral("wait"),
                                           QStringLiteral("verbose"), QStringLiteral("quiet"),
                                           QStringLiteral("useragent")};
    for (const FoundOption &option : view.use.options) {
        if (option.spelling != u"-e" && option.spelling != u"--execute")
            continue;
        const QString key = option.value.section(u'=', 0, 0).trimmed().toLower().remove(u'_').remove(u'-');
        if (!harmless.contains(key))
            return true;
    }
    return false;
}

bool uploadsFiles(const CommandView &view)
{
    if (sendsMadeContent(view) || servesFolder(view) || sendsFileNamedInValue(view) || sendsFileBySettingLine(view))
        return true;
    if (view.isReadBy(ProgramReader::repositoryPushes)) {
        // A push to a URL or a host named on the command line, not to a remote set up before.
        const GitCommand git = gitCommand(view);
        if (git.subcommand != u"push")
            return false;
        for (const ShellWord *word : operands(git.arguments)) {
            if (word->text.contains(u"://") || isRemoteLocation(word->text) || !isLiteralWord(*word))
                return true;
        }
        return false;
    }
    // A session of file commands (from its input or a batch file) can send any file.
    if (view.isReadBy(ProgramReader::runsRemoteFileSession))
        return true;
    if (view.isReadBy(ProgramReader::copiesAcrossComputers)) {
        const QList<qsizetype> &files = view.use.operands;
        return files.size() >= 2 && isRemoteLocation(view.arguments[files.last()]->text);
    }
    if (view.isReadBy(ProgramReader::joinsAddresses)) {
        for (const ShellWord *word : view.arguments) {
            const QString lower = word->text.left(8).toLower();
            if (lower.startsWith(u"file:") || lower.startsWith(u"open:") || lower.startsWith(u"gopen:"))
                return true;
        }
    }
    return false;
}

// A git push to a remote that an earlier part of the same command added, re-pointed or renamed.
bool pushesToNewRemote(const CommandCollector &collector)
{
    QSet<QString> changed;
    bool anyChanged = false;
    for (const CommandView &view : collector.views) {
        if (!view.isReadBy(ProgramReader::repositoryPushes))
            continue;
        const GitCommand git = gitCommand(view);
        const Words words = operands(git.arguments);
        if (git.subcommand == u"push" && anyChanged) {
            const QString remote = words.isEmpty() ? QStringLiteral("origin") : words.first()->text;
            if (changed.contains(remote) || (!words.isEmpty() && !isLiteralWord(*words.first())))
                return true;
        }
        if (git.subcommand == u"remote" && !words.isEmpty()) {
            const QString &action = words.first()->text;
            if ((action == u"add" || action == u"set-url" || action == u"rename") && words.size() >= 2) {
                for (qsizetype k = 1; k < words.size(); ++k)
                    changed.insert(words[k]->text);
                anyChanged = true;
            }
        }
        if (git.subcommand == u"config" && !words.isEmpty() && words.first()->text.toLower().startsWith(u"remote.")) {
            changed.insert(words.first()->text.section(u'.', 1, -2));
            anyChanged = true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
