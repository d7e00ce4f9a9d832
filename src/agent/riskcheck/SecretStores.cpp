#include "agent/riskcheck/SecretStores.h"

#include <QDir>

namespace olto {

namespace CommandRiskReasons {
QString readsSecrets()
{
    return QStringLiteral("This command reads stored passwords or keys, which would be sent to the AI model.");
}
} // namespace CommandRiskReasons

namespace {

// Stores at a fixed place in a home folder: the file, or the folder and all it holds.
constexpr QStringView fixedStores[] = {
    u".gnupg/private-keys-v1.d",
    u".gnupg/secring.gpg",
    u".aws/credentials",
    u".netrc",
    u".git-credentials",
    u".config/gh/hosts.yml",
    u".docker/config.json",
    u".kube/config",
    u".local/share/keyrings",
    u".password-store",
};

// What ~/.ssh holds that is meant to be seen: everything else there is a private key, an agent's
// socket or the like.
bool isPublicSshName(QStringView name)
{
    return name.endsWith(u".pub") || name.startsWith(u"known_hosts") || name == u"config"
        || name == u"authorized_keys";
}

// A browser store keeps its open changes in a file next to it, named after it.
bool isStoreName(QStringView name, std::initializer_list<QStringView> stores)
{
    for (const QStringView store : stores) {
        if (!name.startsWith(store))
            continue;
        const QStringView rest = name.mid(store.size());
        if (rest.isEmpty() || rest == u"-wal" || rest == u"-shm" || rest == u"-journal")
            return true;
    }
    return false;
}

bool isFirefoxStoreName(QStringView name)
{
    return isStoreName(name, {u"logins.json", u"logins-backup.json", u"key4.db", u"key3.db", u"cookies.sqlite",
                              u"signons.sqlite"});
}

bool isChromiumStoreName(QStringView name)
{
    return isStoreName(name, {u"Login Data", u"Login Data For Account", u"Cookies", u"Local State"});
}

bool isChromiumFolder(QStringView name)
{
    return name == u"chromium" || name == u"google-chrome" || name == u"google-chrome-beta"
        || name == u"google-chrome-unstable";
}

bool isSameOrInside(QStringView path, QStringView folder)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/');
}

} // namespace

SecretStores::SecretStores(QString homePath)
    : m_home(QDir::cleanPath(homePath.isEmpty() ? QDir::homePath() : homePath))
{
}

std::optional<QStringView> SecretStores::inHome(QStringView path) const
{
    for (const QStringView home : {QStringView(m_home), QStringView(u"/root")}) {
        if (path == home)
            return path.mid(path.size());
        if (home != u"/" && isSameOrInside(path, home))
            return path.mid(home.size() + 1);
    }
    constexpr QStringView homes = u"/home/";
    if (!path.startsWith(homes) || path.size() == homes.size())
        return std::nullopt;
    const qsizetype slash = path.indexOf(u'/', homes.size());
    if (slash < 0)
        return path.mid(path.size());
    return path.mid(slash + 1);
}

bool SecretStores::isSecretPath(QStringView absolutePath) const
{
    const std::optional<QStringView> inside = inHome(absolutePath);
    if (!inside || inside->isEmpty())
        return false;
    const QList<QStringView> parts = inside->split(u'/');
    if (parts.first() == u".ssh")
        return parts.size() > 1 && !isPublicSshName(parts.at(1));
    for (const QStringView store : fixedStores) {
        if (isSameOrInside(*inside, store))
            return true;
    }
    if (parts.first() == u".mozilla") {
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (isFirefoxStoreName(parts.at(i)))
                return true;
        }
    }
    if (parts.size() > 2 && parts.first() == u".config" && isChromiumFolder(parts.at(1))) {
        for (qsizetype i = 2; i < parts.size(); ++i) {
            if (isChromiumStoreName(parts.at(i)))
                return true;
        }
    }
    return false;
}

bool SecretStores::containsSecretPaths(QStringView absoluteFolder) const
{
    if (absoluteFolder == u"/" || absoluteFolder == u"/home" || m_home.startsWith(absoluteFolder.toString() + u'/'))
        return true;
    if (isSecretPath(absoluteFolder))
        return true;
    const std::optional<QStringView> inside = inHome(absoluteFolder);
    if (!inside)
        return false;
    if (inside->isEmpty())
        return true;
    for (const QStringView store : fixedStores) {
        if (isSameOrInside(store, *inside))
            return true;
    }
    // Folders whose stores are found by name at any depth (browser profiles, keys in ~/.ssh).
    const QList<QStringView> parts = inside->split(u'/');
    if (parts.first() == u".ssh" || parts.first() == u".mozilla")
        return true;
    return parts.first() == u".config" && (parts.size() == 1 || isChromiumFolder(parts.at(1)));
}

} // namespace olto
