#pragma once

#include <QByteArray>
#include <QStringView>

namespace olto {

// Secrets by what a file holds rather than where it lies: a project's `.env`, notes that keep a
// token, a folder of keys under an ordinary name. Whatever the agent prints goes to the model, so
// a file whose text carries a credential is a secret wherever it is.
class SecretContent {
public:
    // How much of a file is looked at: its start, this long. A credential further in is not
    // looked for, so that a check never reads more than this of any one file.
    static constexpr qsizetype maxBytesLooked = 16 * 1024;

    // `.env`, `.env.<anything>`, `NAME.env` and `.envrc`: files that hold a program's settings
    // and keys by convention. Templates (`.env.example`, `.env.sample` …) are judged by content.
    static bool isEnvironmentFileName(QStringView name);
    static bool isEnvironmentTemplateName(QStringView name);

    // Whether a file's start holds a credential: a line `NAME=VALUE` (also `export NAME=VALUE`,
    // `NAME = VALUE`) whose name holds token, secret, key, password or credential and whose value
    // is not empty, a reference or a placeholder; or, in any text, a value of a known token shape
    // (`sk_live_…`, `ghp_…`, `xoxb-…`, `AKIA…`) or a URL that carries a password. In source code
    // and documents (`isCodeOrDocument`) only the token shapes count: `token = next()` is code.
    static bool holdsCredentials(const QByteArray &start, bool isCodeOrDocument);

    // Whether a variable's name says it holds a credential ("GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY",
    // "DB_PASS"): the shell's own PWD and OLDPWD name folders.
    static bool namesSecretVariable(QStringView name);

    // The text without its credential lines: a shell's start file as the contained shell shows
    // it, so the paths and settings it makes still hold while its tokens are gone.
    static QByteArray withoutCredentialLines(const QByteArray &text);

    // A password manager's database by its format (KeePass), whatever its name.
    static bool isPasswordDatabase(const QByteArray &start);

    // Whether `text` holds a credential line that also holds `literal` (compared without case):
    // what a search for that text would print of the file.
    static bool credentialLineContains(const QByteArray &start, bool isCodeOrDocument, QStringView literal);
};

} // namespace olto
