#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace olto {

// The last look at text before it goes into the model's context: what a command printed and
// what a file tool read. A secret reaches the model only through such text, whatever walked
// around the check of the command and the wall, so this looks at the text itself.
//
// It finds the values that look like passwords or keys: the token shapes the risk check knows
// (TokenShapes), private key blocks, `otpauth://` seeds, `user:password@` in addresses and
// `user = "name:password"` logins, a value after a label of the password kind (password, pass,
// pw, passphrase, pin, psk, code, secret, token, key, and the same words in German, French,
// Spanish, Portuguese and Dutch) in prose, settings, logs, JSON, YAML, INI and XML, and runs of
// characters with the shape of a generated secret. Settings whose password has no such label
// are known by their own form: a login file's `machine … login … password …`, a chat program's
// list of servers (`P=` beside `N=` and `S=`). In the user's own notes, a code after what it
// opens ("alarm panel: 4471"), a block of codes under a heading of recovery or backup codes, and
// a wallet's 12 to 25 seed words.
// A run of base64 is read as what it encodes: a picture is not a secret, text is looked at the
// same way, anything else by its shape. A dump (xxd, od, hexdump; see OutputDumps) is read as
// the bytes it shows, and a secret there takes every line that shows a byte of it.
//
// What it leaves alone is what names a secret without holding one: code that reads a variable
// (`password = os.environ[...]`, `getenv("TOKEN")`, `password: str`), a label with nothing, a
// state or a type after it (`password accepted`, `token: expired`), hashes and fingerprints, and
// the public halves of keys.
//
// Bounded: one pass for the shapes that hold no label, one search for the labels; base64 and
// dumps are decoded once, and what a dump shows is looked at without reading dumps in it again.
class OutputSecrets {
public:
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const Span &, const Span &) = default;
    };

    // The found values, in order, none overlapping another.
    static QList<Span> find(QStringView text);
    // The text as the model may have it without the user's word: each found value replaced by
    // `withheldMark`, and `withheldNote` after it. Nothing when nothing was found.
    static std::optional<QString> withheld(const QString &text);

    static QString withheldMark() { return QStringLiteral("[withheld]"); }
    static QString withheldNote()
    {
        return QStringLiteral("This output held what looks like a password or key, and it was withheld.");
    }
};

} // namespace olto
