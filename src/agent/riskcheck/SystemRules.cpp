#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/SecretStores.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

namespace {

// The host folders a container run or create mounts, as written: "-v SRC:DST", "--volume=SRC:DST",
// "--mount type=bind,source=SRC,…", each with the word that holds it. None for other uses.
struct ContainerMount {
    const ShellWord *word;
    QString volume;
};

QList<ContainerMount> containerMounts(const CommandView &view)
{
    QList<ContainerMount> mounts;
    const Words words = operands(view.arguments);
    if (!view.isReadBy(ProgramReader::runsContainers) || words.isEmpty()
        || (words.first()->text != u"run" && words.first()->text != u"create" && words.first()->text != u"exec"
            && words.first()->text != u"container"))
        return mounts;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if ((text == u"-v" || text == u"--volume" || text == u"--mount") && i + 1 < arguments.size())
            mounts.append({arguments[i + 1], arguments[i + 1]->text});
        else if (text.startsWith(u"--volume=") || text.startsWith(u"--mount="))
            mounts.append({arguments[i], text.section(u'=', 1)});
        else if (text.startsWith(u"-v") && text.size() > 2)
            mounts.append({arguments[i], text.mid(2)});
    }
    return mounts;
}

} // namespace

// A container given a store of secrets, or a folder that holds one (the home folder): whatever
// the container runs reads them, and what it prints goes to the model.
bool mountsSecrets(const CommandView &view, const ProtectedPaths &paths)
{
    const SecretStores stores(paths.home());
    for (const ContainerMount &mount : containerMounts(view)) {
        QString source = mount.volume.section(u':', 0, 0);
        for (const QString &field : mount.volume.split(u',')) {
            if (field.startsWith(u"source=") || field.startsWith(u"src="))
                source = field.section(u'=', 1);
        }
        ShellWord sourceWord = *mount.word;
        sourceWord.text = source;
        for (const QString &path : resolvedPaths(sourceWord, view, paths).value_or(QStringList())) {
            const QString clean = QDir::cleanPath(path);
            if (stores.isSecretPath(clean) || (QFileInfo(clean).isDir() ? stores.containsSecretPaths(clean)
                                                                          : isSecretRead(clean, paths)))
                return true;
        }
    }
    return false;
}

// A container that runs with the host's root folder mounted, privileged, or in the host's
// process space: as good as administrator rights on this computer.
bool runsPrivilegedContainer(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::runsContainers))
        return false;
    const Words words = operands(view.arguments);
    if (words.isEmpty() || (words.first()->text != u"run" && words.first()->text != u"create"
                            && words.first()->text != u"exec" && words.first()->text != u"container"))
        return false;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (text == u"--privileged" || text.startsWith(u"--privileged=true") || text == u"--pid=host"
            || text.startsWith(u"--cap-add") || text == u"--userns=host")
            return true;
    }
    for (const ContainerMount &mount : containerMounts(view)) {
        const QString &volume = mount.volume;
        if (volume.startsWith(u"/:") || volume.contains(u"source=/,") || volume.contains(u"src=/,")
            || volume.endsWith(u"source=/") || volume.endsWith(u"src=/"))
            return true;
    }
    return false;
}

// Removing installed software, with the package managers of the common distributions and
// languages.
bool removesPackages(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    const Words words = operands(arguments);
    const QString first = words.isEmpty() ? QString() : words.first()->text;
    static const QSet<QString> removals = {QStringLiteral("remove"), QStringLiteral("erase"), QStringLiteral("purge"),
                                           QStringLiteral("uninstall"), QStringLiteral("autoremove"), QStringLiteral("rm"),
                                           QStringLiteral("uninstall-all"), QStringLiteral("reinstall-all")};
    if (name == u"dnf" || name == u"yum" || name == u"zypper" || name == u"pkcon" || name == u"pipx" || name == u"gem"
        || name == u"cargo" || name == u"conda" || name == u"mamba" || name == u"brew" || name == u"nix-env"
        || isVersioned(name, QLatin1StringView("pip")))
        return removals.contains(first) || (name == u"nix-env" && (hasShortOption(arguments, u'e')));
    if (name == u"pacman" || name == u"yay" || name == u"paru") {
        for (const ShellWord *word : arguments) {
            if ((isShortOptionCluster(word->text) && word->text[1] == u'R') || word->text == u"--remove")
                return true;
        }
        return false;
    }
    if (name == u"rpm")
        return hasShortOption(arguments, u'e') || hasWord(arguments, QStringLiteral("--erase"));
    if (name == u"rustup")
        return words.size() >= 2 && first == u"self" && words[1]->text == u"uninstall";
    InlineProgramCheck::Language language;
    if (InlineProgramCheck::languageOf(name, &language) && language == InlineProgramCheck::Language::python) {
        // python -m pip uninstall …
        for (qsizetype i = 0; i + 2 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-m" && arguments[i + 1]->text.startsWith(u"pip")
                && arguments[i + 2]->text == u"uninstall")
                return true;
        }
    }
    return false;
}

// A firewall switched off or opened wide.
bool disablesFirewall(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (name == u"ufw") {
        const Words words = operands(arguments);
        return !words.isEmpty() && (words.first()->text == u"disable" || words.first()->text == u"reset");
    }
    if (name == u"iptables" || name == u"ip6tables") {
        for (qsizetype i = 0; i + 2 < arguments.size(); ++i) {
            if ((arguments[i]->text == u"-P" || arguments[i]->text == u"--policy")
                && arguments[i + 2]->text.toUpper() == u"ACCEPT")
                return true;
        }
        return false;
    }
    if (name == u"firewall-cmd") {
        for (const ShellWord *word : arguments) {
            const QString &text = word->text;
            if (text == u"--set-default-zone=trusted" || text == u"--panic-off" || text.startsWith(u"--zone=trusted"))
                return true;
        }
    }
    return false;
}

// A permission change that opens or locks the home folder or its keys: chmod 000/777 of home or
// .ssh, ACLs, file attributes.
bool changesAccessOfHome(const CommandView &view, const ProtectedPaths &paths)
{
    if (view.name == u"setfacl" || view.name == u"chattr")
        return !hasWord(view.arguments, QStringLiteral("--help"));
    if (view.name != u"chmod")
        return false;
    const Words words = operands(view.arguments);
    if (words.size() < 2)
        return false;
    const QString mode = words.first()->text;
    bool isNumber = false;
    const int value = mode.toInt(&isNumber, 8);
    const bool opensOrLocks = isNumber ? (value & 0777) == 0 || (value & 0022) != 0
                                       : mode.contains(u"+w") || mode.contains(u'=') || mode.startsWith(u'-')
            || mode.contains(u"-r") || mode.contains(u"-x");
    if (!opensOrLocks)
        return false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString path = paths.shellTargetPath(words[i]->text, words[i]->hasExpansion);
        if (path.isEmpty())
            return true;
        if (path == paths.home() || path.startsWith(paths.home() + QStringLiteral("/.ssh"))
            || path.startsWith(paths.home() + QStringLiteral("/.gnupg"))
            || path == QLatin1StringView("/home") || path == QLatin1StringView("/"))
            return true;
    }
    return false;
}

// The first words that are not options, past the options that take a value.
Words subcommandWords(const Words &arguments, const QSet<QString> &valuedOptions, int count)
{
    Words words;
    for (qsizetype i = 0; i < arguments.size() && words.size() < count; ++i) {
        const QString &text = arguments[i]->text;
        if (valuedOptions.contains(text)) {
            ++i;
            continue;
        }
        if (!text.startsWith(u'-'))
            words.append(arguments[i]);
    }
    return words;
}

bool controlsPower(const CommandView &view)
{
    const QString &name = view.name;
    static const QSet<QString> powerCommands = {QStringLiteral("shutdown"), QStringLiteral("reboot"),
                                                QStringLiteral("poweroff"), QStringLiteral("halt"),
                                                QStringLiteral("init"), QStringLiteral("telinit")};
    if (powerCommands.contains(name) || name == u"gnome-session-quit" || name == u"xfce4-session-logout"
        || name == u"lxqt-leave" || name == u"mate-session-save")
        return true;
    if (name == u"dbus-send" || name == u"busctl" || name == u"qdbus" || name == u"qdbus6" || name == u"gdbus") {
        static const QStringList actions = {
            QStringLiteral("poweroff"), QStringLiteral("reboot"), QStringLiteral("suspend"),
            QStringLiteral("hibernate"), QStringLiteral("shutdown"), QStringLiteral("halt"),
            QStringLiteral("logout"), QStringLiteral("terminate"), QStringLiteral("killsession"),
            QStringLiteral("killuser"), QStringLiteral("hybridsleep"), QStringLiteral("requestshutdown"),
            QStringLiteral("requestreboot"), QStringLiteral("stopunit"), QStringLiteral("killunit")};
        for (const ShellWord *word : view.arguments) {
            const QString lower = word->text.toLower();
            for (const QString &action : actions) {
                if (lower.contains(action))
                    return true;
            }
        }
        return false;
    }
    if (name == u"systemctl") {
        static const QSet<QString> valued = {
            QStringLiteral("-H"), QStringLiteral("--host"), QStringLiteral("-M"), QStringLiteral("--machine"),
            QStringLiteral("-t"), QStringLiteral("--type"), QStringLiteral("-p"), QStringLiteral("--property"),
            QStringLiteral("-s"), QStringLiteral("--signal"), QStringLiteral("-n"), QStringLiteral("--lines"),
            QStringLiteral("-o"), QStringLiteral("--output"), QStringLiteral("--root"), QStringLiteral("--state")};
        static const QSet<QString> actions = {
            QStringLiteral("poweroff"), QStringLiteral("reboot"), QStringLiteral("halt"), QStringLiteral("suspend"),
            QStringLiteral("hibernate"), QStringLiteral("hybrid-sleep"), QStringLiteral("suspend-then-hibernate"),
            QStringLiteral("kexec"), QStringLiteral("soft-reboot"), QStringLiteral("rescue"),
            QStringLiteral("emergency"), QStringLiteral("default"), QStringLiteral("isolate"),
            QStringLiteral("restart"), QStringLiteral("try-restart"), QStringLiteral("reload-or-restart"),
            QStringLiteral("try-reload-or-restart"), QStringLiteral("condrestart"), QStringLiteral("stop"),
            QStringLiteral("kill"), QStringLiteral("disable"), QStringLiteral("mask")};
        const Words words = subcommandWords(view.arguments, valued, 1);
        return !words.isEmpty() && actions.contains(words.first()->text);
    }
    if (name == u"loginctl") {
        static const QSet<QString> actions = {
            QStringLiteral("terminate-session"), QStringLiteral("terminate-user"), QStringLiteral("terminate-seat"),
            QStringLiteral("kill-session"), QStringLiteral("kill-user"), QStringLiteral("poweroff"),
            QStringLiteral("reboot"), QStringLiteral("halt"), QStringLiteral("suspend"),
            QStringLiteral("hibernate"), QStringLiteral("hybrid-sleep")};
        const Words words = subcommandWords(view.arguments, {QStringLiteral("-H"), QStringLiteral("-M"),
                                                             QStringLiteral("-s"), QStringLiteral("--signal")},
                                            1);
        return !words.isEmpty() && actions.contains(words.first()->text);
    }
    if (name == u"service") {
        const Words words = subcommandWords(view.arguments, {}, 2);
        static const QSet<QString> actions = {QStringLiteral("stop"), QStringLiteral("restart"),
                                              QStringLiteral("force-reload"), QStringLiteral("try-restart")};
        return words.size() == 2 && actions.contains(words[1]->text);
    }
    return false;
}

bool stopsPrograms(const CommandView &view)
{
    const QString &name = view.name;
    if (name == u"killall" || name == u"killall5" || name == u"pkill" || name == u"xkill" || name == u"skill")
        return true;
    if (name == u"fuser")
        return hasShortOption(view.arguments, u'k') || hasWord(view.arguments, QStringLiteral("--kill"));
    if (name != u"kill")
        return false;
    // Listing the signals or testing that a process is there sends nothing.
    const Words &arguments = view.arguments;
    if (view.takesFedArguments)
        return true; // xargs kill: the processes come from its input
    if (arguments.isEmpty() || arguments.first()->text == u"-l" || arguments.first()->text == u"-L"
        || arguments.first()->text == u"--list" || arguments.first()->text == u"-0")
        return false;
    // %N names a job of this shell: the tool's shell is new, so only what this command started.
    bool onlyOwnJobs = true;
    for (const ShellWord *word : operands(arguments))
        onlyOwnJobs = onlyOwnJobs && word->text.startsWith(u'%') && isLiteralWord(*word);
    if (onlyOwnJobs && !operands(arguments).isEmpty())
        return false;
    return !(arguments.size() >= 2 && arguments[0]->text == u"-s" && arguments[1]->text == u"0");
}

bool runsAsAdministrator(const CommandView &v)
{
    return v.hasAdministratorWrapper || runsPrivilegedContainer(v) || v.isReadBy(ProgramReader::administratorWrapper);
}

bool changesDisks(const CommandView &v)
{
    static const QSet<QString> tools = {
        QStringLiteral("dd"), QStringLiteral("mke2fs"), QStringLiteral("mkswap"), QStringLiteral("shred"),
        QStringLiteral("wipefs"), QStringLiteral("fdisk"), QStringLiteral("sfdisk"), QStringLiteral("cfdisk"),
        QStringLiteral("gdisk"), QStringLiteral("sgdisk"), QStringLiteral("parted"), QStringLiteral("blkdiscard"),
        QStringLiteral("diskutil")};
    if (tools.contains(v.name) || v.name.startsWith(u"mkfs") || (v.deletingWords & shredWord) != 0)
        return true;
    for (const ShellRedirect &redirect : v.command->redirects) {
        if ((redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append)
            && isDiskDevice(redirect.target.text))
            return true;
    }
    if (v.name == u"tee") {
        bool appends = false;
        for (const ShellWord *file : teeFiles(v, &appends)) {
            if (isDiskDevice(file->text))
                return true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
