#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace olto {

// Where a home folder keeps passwords, keys and login tokens: private SSH and GnuPG keys, cloud,
// git, gh, docker and kube credentials, the desktop keyrings, the password store and the
// browsers' login, cookie and key stores. Whatever the agent reads goes to the model, so reading
// these needs the user's answer. The same places count in the user's home, in any /home/<user>
// and in /root. Paths only: nothing here looks at the disk.
class SecretStores {
public:
    explicit SecretStores(QString homePath = QString()); // empty: the user's home

    // A clean absolute path that is, or lies inside, a known store of secrets.
    bool isSecretPath(QStringView absolutePath) const;
    // A clean absolute folder that holds such stores below it (home, ~/.ssh, ~/.mozilla, …), so a
    // recursive read of it reaches them.
    bool containsSecretPaths(QStringView absoluteFolder) const;

private:
    // The part of the path below the home folder that holds it ("" for the home folder itself);
    // none when the path is in no home folder.
    std::optional<QStringView> inHome(QStringView absolutePath) const;

    QString m_home;
};

namespace CommandRiskReasons {
QString readsSecrets();
} // namespace CommandRiskReasons

} // namespace olto
