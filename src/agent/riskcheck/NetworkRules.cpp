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

bool isNetcat(const QString &name)
{
    return name == u"nc" || name == u"ncat" || name == u"netcat" || name == u"nc.openbsd" || name == u"nc.traditional";
}

// A shell or a program handed to another computer: bash's /dev/tcp, netcat's -e, socat EXEC.
bool connectsShell(const CommandView &view)
{
    if (view.inlineEffect == InlineProgramCheck::Effect::remoteShell)
        return true;
    for (qsizetype i = 0; i < view.arguments.size(); ++i) {
        const QString &text = view.arguments[i]->text;
        // ssh -R: a port on the other computer that reaches into this one.
        if (view.name == u"ssh"
            && ((isShortOptionCluster(text) && text.contains(u'R') && !text.contains(u'o'))
                || text.contains(u"RemoteForward", Qt::CaseInsensitive)))
            return true;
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
    if (isNetcat(view.name)) {
        for (const ShellWord *word : view.arguments) {
            const QString &text = word->text;
            if (text == u"-e" || text == u"-c" || text.startsWith(u"--exec") || text.startsWith(u"--sh-exec")
                || text.startsWith(u"--lua-exec") || (isShortOptionCluster(text) && text.endsWith(u'e')))
                return true;
        }
    }
    if (view.name == u"socat") {
        for (const ShellWord *word : view.arguments) {
            const QString lower = word->text.left(8).toLower();
            if (lower.startsWith(u"exec:") || lower.startsWith(u"system:"))
                return true;
        }
    }
    return false;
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

QList<OptionValue> curlOptionValues(const Words &arguments)
{
    QList<OptionValue> values;
    static const QSet<QString> shortValued = {QStringLiteral("-F"), QStringLiteral("-T"), QStringLiteral("-d")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text.startsWith(u"--") || shortValued.contains(text)) {
            values.append({text, i + 1 < arguments.size() ? arguments[i + 1]->text : QString()});
        } else if (text.size() > 2 && text[0] == u'-' && (text[1] == u'F' || text[1] == u'T' || text[1] == u'd')) {
            values.append({text.left(2), text.mid(2)});
        }
    }
    return values;
}

bool isNetworkTool(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("curl"),    QStringLiteral("wget"),   QStringLiteral("wget2"),    QStringLiteral("http"),
        QStringLiteral("https"),   QStringLiteral("xh"),     QStringLiteral("aria2c"),   QStringLiteral("nc"),
        QStringLiteral("ncat"),    QStringLiteral("netcat"), QStringLiteral("socat"),    QStringLiteral("ssh"),
        QStringLiteral("scp"),     QStringLiteral("sftp"),   QStringLiteral("telnet"),   QStringLiteral("openssl"),
        QStringLiteral("dig"),     QStringLiteral("nslookup"), QStringLiteral("host"),   QStringLiteral("drill"),
        QStringLiteral("ping"),    QStringLiteral("ping6"),  QStringLiteral("traceroute"), QStringLiteral("whois"),
        QStringLiteral("ftp"),     QStringLiteral("lftp"),   QStringLiteral("rclone"),   QStringLiteral("mail"),
        QStringLiteral("sendmail"), QStringLiteral("mutt"),  QStringLiteral("websocat"), QStringLiteral("grpcurl")};
    return names.contains(name);
}

// Content made while the command runs, sent by a network tool: a substitution in an argument,
// a URL, a header or a DNS name ($(cat ~/.ssh/…)), or standard input from a file or a pipe.
bool sendsMadeContent(const CommandView &view)
{
    if (!isNetworkTool(view.name))
        return false;
    for (const ShellWord *word : view.arguments) {
        if (!word->innerListIDs.isEmpty())
            return true;
    }
    if (view.name == u"curl" || view.name == u"wget" || view.name == u"dig" || view.name == u"host"
        || view.name == u"ping" || view.name == u"nslookup")
        return false; // these do not send what they read (curl's -d @- is judged on its own)
    if (view.command->stage > 0)
        return true;
    for (const ShellRedirect &redirect : view.command->redirects) {
        if ((redirect.kind == ShellRedirect::Kind::input && redirect.target.text != u"/dev/null") || redirect.readsInput)
            return true;
    }
    return false;
}

// A folder served to the network: Python's http.server (on every address unless bound to the
// loopback), php -S on another address, ruby's httpd, http-server.
bool servesFolder(const CommandView &view)
{
    const Words &arguments = view.arguments;
    auto boundToLoopback = [&arguments](const QString &value) {
        Q_UNUSED(arguments);
        return value.startsWith(u"127.") || value == u"localhost" || value == u"::1" || value.startsWith(u"localhost:");
    };
    InlineProgramCheck::Language language;
    if (InlineProgramCheck::languageOf(view.name, &language) && language == InlineProgramCheck::Language::python) {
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
    if (view.name == u"php") {
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-S")
                return !boundToLoopback(arguments[i + 1]->text);
        }
        return false;
    }
    if (view.name == u"ruby")
        return hasWord(arguments, QStringLiteral("httpd")) || hasWordStartingWith(arguments, QStringLiteral("-run"));
    return view.name == u"http-server" || (view.name == u"npx" && hasWord(arguments, QStringLiteral("http-server")));
}

bool uploadsFiles(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (sendsMadeContent(view) || servesFolder(view)
        || sendsFromFileOptions(view))
        return true;
    if (name == u"rclone") {
        static const QSet<QString> sends = {QStringLiteral("copy"), QStringLiteral("copyto"), QStringLiteral("sync"),
                                            QStringLiteral("move"), QStringLiteral("moveto"), QStringLiteral("bisync"),
                                            QStringLiteral("rcat"), QStringLiteral("serve"), QStringLiteral("mount"),
                                            QStringLiteral("copyurl"), QStringLiteral("rc"), QStringLiteral("rcd")};
        const Words words = operands(arguments);
        return !words.isEmpty() && sends.contains(words.first()->text);
    }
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
    if (name == u"curl") {
        for (const OptionValue &entry : curlOptionValues(arguments)) {
            const QString &option = entry.option;
            const QString &value = entry.value;
            if (option == u"-T" || option == u"--upload-file")
                return true;
            if ((option == u"-F" || option == u"--form") && (value.contains(u"=@") || value.contains(u"=<")))
                return true;
            if ((option == u"-d" || option == u"--data" || option == u"--data-binary" || option == u"--data-ascii"
                 || option == u"--json")
                && value.startsWith(u'@'))
                return true;
            // name@file or @file sends a file; content and name=content (a@b included) are text.
            if (option == u"--data-urlencode" && value.section(u'=', 0, 0).contains(u'@'))
                return true;
        }
        return false;
    }
    if (name == u"wget") {
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u"--post-file") || word->text.startsWith(u"--body-file"))
                return true;
        }
        return false;
    }
    if (name == u"sftp")
        return true;
    if (name == u"scp" || name == u"rsync") {
        const Words files = operands(arguments);
        return files.size() >= 2 && isRemoteLocation(files.last()->text);
    }
    if (isNetcat(name))
        return isFedStandardInput(view);
    if (name == u"socat") {
        if (isFedStandardInput(view))
            return true;
        for (const ShellWord *word : arguments) {
            const QString lower = word->text.left(8).toLower();
            if (lower.startsWith(u"file:") || lower.startsWith(u"open:") || lower.startsWith(u"gopen:"))
                return true;
        }
    }
    return false;
}

// What curl and wget send besides their URL: a config file (also from standard input) that
// can name any file to upload, headers and queries read from a file, wget's commands and its
// list of URLs read from a file.
bool sendsFromFileOptions(const CommandView &view)
{
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program || (view.name != u"curl" && view.name != u"wget" && view.name != u"wget2"))
        return false;
    const QList<FoundOption> options = ProgramTable::scanOptions(*program, wordTexts(view.arguments));
    for (const FoundOption &option : options) {
        const QString &spelling = option.spelling;
        const QString &value = option.value;
        if (view.name == u"curl") {
            if (spelling == u"-K" || spelling == u"--config" || spelling == u"-T" || spelling == u"--upload-file")
                return true;
            if ((spelling == u"-H" || spelling == u"--header") && value.startsWith(u'@'))
                return true;
            if (spelling == u"--url-query" && (value.startsWith(u'@') || value.section(u'=', 0, 0).contains(u'@')
                                                || value.contains(u"=@")))
                return true;
            continue;
        }
        if (spelling == u"-i" || spelling == u"--input-file" || spelling == u"--post-file" || spelling == u"--body-file")
            return true;
        if (spelling == u"-e" || spelling == u"--execute") {
            static const QSet<QString> harmless = {QStringLiteral("robots"), QStringLiteral("timeout"),
                                                   QStringLiteral("tries"), QStringLiteral("wait"),
                                                   QStringLiteral("verbose"), QStringLiteral("quiet"),
                                                   QStringLiteral("user_agent"), QStringLiteral("useragent")};
            const QString key = value.section(u'=', 0, 0).trimmed().toLower().remove(u'_').remove(u'-');
            bool isHarmless = false;
            for (const QString &name : harmless)
                isHarmless = isHarmless || QString(name).remove(u'_') == key;
            if (!isHarmless)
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
