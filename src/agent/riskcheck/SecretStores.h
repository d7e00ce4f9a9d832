#pragma once

#include "agent/riskcheck/SecretContent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace olto {

// Where passwords, keys and login tokens are kept: private SSH and GnuPG keys (in any .ssh
// folder), cloud, git, package registry, database and container credentials, the desktop
// keyrings and wallets, the password store, the login, cookie and key stores of browsers and mail
// programs in every packaging, and shell histories. Whatever the agent reads goes to the model, so
// reading these needs the user's answer. The same places count in the user's home, in any
// /home/<user> and in /root. `isSecretPath` and `containsSecretPaths` go by path only;
// `holdsSecret` also looks at the file.
class SecretStores {
public:
    explicit SecretStores(QString homePath = QString()); // empty: the user's home

    // A clean absolute path that is, or lies inside, a known store of secrets.
    bool isSecretPath(QStringView absolutePath) const;
    // A clean absolute folder that holds such stores below it (home, ~/.ssh, ~/.mozilla, …), so a
    // recursive read of it reaches them.
    bool containsSecretPaths(QStringView absoluteFolder) const;

    // Whether reading the file at an absolute path would hand a secret to the model, wherever it
    // lies: a known store (above), a file whose name or folder says credential, secret, token,
    // password or key (not a public key, not source code or a document), an environment file
    // (`.env`, `.envrc`), or a file whose start holds a private key, a password database or
    // credentials (`SecretContent`). Looks at the disk: one stat and at most one bounded read.
    bool holdsSecret(const QString &absolutePath) const;
    // The content part of that rule alone, for a file found by a walk of a folder: its first
    // `maxBytes`, a gzip file's unpacked.
    static bool holdsSecretContent(const QString &path, qsizetype maxBytes = SecretContent::maxBytesLooked);

    // How far a look at a file's content goes: its first bytes, what a reader of it would see
    // first; or all of it, where a file too long for the bound is not known to hold nothing.
    enum class ContentReach { Start, Whole };
    struct ContentLook {
        bool holdsSecret = false;
        bool isReadThrough = true; // false: the file is longer than the bound, and was not looked at whole
        qint64 bytesRead = 0;      // what was read (a gzip stream's unpacked bytes), toward a walk's bound
    };
    // The content rule of `holdsSecretContent`, read in pieces up to `maxBytes`: an environment
    // file by its name, a private key or a password database by its start, text by its lines
    // (`SecretContent`), a gzip file by its unpacked text, an SQLite database by the tokens in its
    // pages and the names of its tables and columns. Other files that are not text are judged
    // by their name and place, not here. For `Whole`, a text or a database longer than `maxBytes`
    // is not read past its first piece, and is not read through.
    static ContentLook lookAtContent(const QString &path, qint64 maxBytes, ContentReach reach);

    // The name rule alone, by path (used for files that exist).
    bool isSecretName(QStringView absolutePath) const;
    // A PEM or OpenSSH private-key header (or a PuTTY key) in a file's start.
    static bool startsWithPrivateKey(const QByteArray &start);
    // Source code or a document by its ending ("tokenizer.py", "*.md"): about secrets, not one.
    static bool isCodeOrDocumentName(QStringView name);
    // The words a name is made of ("deploy-key.pem": deploy, key, pem; "apiToken": api, token),
    // lower case, and whether one of them says secret, token, password, key or credential.
    static QStringList nameWords(QStringView name);
    static bool isSecretWord(const QString &word);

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
