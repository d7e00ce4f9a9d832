#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    // is not empty, a reference or a placeholder, or an `Authorization:` header written out; or,
    // in any text, a value of a known token shape (`TokenShapes`: `sk_live_…`, `ghp_…`, `AKIA…`, a
    // signed JWT) or a URL that carries a password. In source code and documents
    // (`isCodeOrDocument`) only the token shapes and URLs count: `token = next()` is code.
    static bool holdsCredentials(const QByteArray &start, bool isCodeOrDocument);

    // Reads text handed over in pieces, as a file is read, for what `holdsCredentials` finds: a
    // line that two pieces split is judged whole, and a line too long to keep is judged in parts
    // that overlap by more than any credential is long.
    class Scan {
    public:
        explicit Scan(bool isCodeOrDocument)
            : m_isCodeOrDocument(isCodeOrDocument)
        {
        }
        // Whether what was handed over so far holds a credential.
        bool add(QByteArrayView piece);
        // The same, once the last line, which no line end closed, is judged too.
        bool finish();

    private:
        static constexpr qsizetype maxLineBytes = 64 * 1024;
        static constexpr qsizetype overlapBytes = 16 * 1024;
        void judge(QByteArrayView text);
        bool m_isCodeOrDocument;
        bool m_hasFound = false;
        QByteArray m_rest;
    };

    // Whether bytes that are not text (a database's pages) hold a token of a known shape or a URL
    // that carries a password.
    static bool holdsTokens(QByteArrayView bytes);
    // Whether a database's bytes hold a table whose name or columns say it keeps passwords,
    // tokens, keys or cookies (its CREATE statement, as the database keeps it).
    static bool namesCredentialColumns(QByteArrayView bytes);

    // The text without its credential lines: a shell's start file as the contained shell shows
    // it, so the paths and settings it makes still hold while its tokens are gone.
    static QByteArray withoutCredentialLines(const QByteArray &text);

    // A password manager's database by its format (KeePass), whatever its name.
    static bool isPasswordDatabase(const QByteArray &start);
};

} // namespace olto
