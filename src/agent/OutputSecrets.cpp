#include "agent/OutputSecrets.h"

#include "agent/OutputDumps.h"
#include "agent/riskcheck/TokenShapes.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>

namespace olto {

namespace {

using Span = OutputSecrets::Span;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// QChar's questions, answered at once for ASCII.
bool isLetter(QChar c)
{
    return c.unicode() < 0x80 ? isAsciiLetter(c) : c.isLetter();
}

bool isLower(QChar c)
{
    return c.unicode() < 0x80 ? (c >= u'a' && c <= u'z') : c.isLower();
}

bool isUpper(QChar c)
{
    return c.unicode() < 0x80 ? (c >= u'A' && c <= u'Z') : c.isUpper();
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

qsizetype lineStart(QStringView text, qsizetype at)
{
    const qsizetype newline = at > 0 ? text.lastIndexOf(u'\n', at - 1) : -1;
    return newline + 1;
}

qsizetype lineEnd(QStringView text, qsizetype at)
{
    const qsizetype newline = text.indexOf(u'\n', at);
    qsizetype end = newline < 0 ? text.size() : newline;
    if (end > at && text[end - 1] == u'\r')
        --end;
    return std::max(at, end);
}

// ---- Labels ------------------------------------------------------------------------------------

// How a label is judged: what its value must look like to count.
enum class LabelKind {
    password, // any value that is not a state, a type or code
    pin,      // digits, or a value with one
    code,     // four or more characters with a digit
    key,      // strong with a word before it that makes it a credential ("api key"), else like a token's shape
    token,    // like a password, but a number is a count
    many,     // codes, keys, words: the rest of the line, or the lines below
    opens,    // what a code opens ("alarm panel: 4471", "Safe: 2580"): a number that stands alone
};

// What the user's own notes name when a code that stands after it opens it.
const QSet<QString> &openedByCode()
{
    static const QSet<QString> words{u"alarm"_qs, u"safe"_qs,   u"door"_qs,   u"gate"_qs,   u"garage"_qs,
                                     u"locker"_qs, u"padlock"_qs, u"keypad"_qs, u"tresor"_qs, u"alarmanlage"_qs};
    return words;
}

LabelKind kindOf(const QString &label)
{
    static const QSet<QString> pins{u"pin"_qs, u"psk"_qs};
    static const QSet<QString> codes{u"code"_qs, u"código"_qs, u"codigo"_qs};
    static const QSet<QString> keys{u"key"_qs, u"clé"_qs, u"cle"_qs, u"schlüssel"_qs, u"schluessel"_qs};
    static const QSet<QString> tokens{u"token"_qs, u"secret"_qs, u"jeton"_qs, u"bearer"_qs, u"cookie"_qs};
    if (pins.contains(label))
        return LabelKind::pin;
    if (codes.contains(label))
        return LabelKind::code;
    if (keys.contains(label))
        return LabelKind::key;
    if (tokens.contains(label))
        return LabelKind::token;
    static const QSet<QString> many{u"codes"_qs,       u"keys"_qs,        u"códigos"_qs,  u"codigos"_qs,
                                    u"seed phrase"_qs, u"recovery phrase"_qs, u"mnemonic"_qs, u"passphrase"_qs};
    if (many.contains(label))
        return LabelKind::many;
    if (openedByCode().contains(label))
        return LabelKind::opens;
    return LabelKind::password;
}

// The labels' words, lower case; a label of several words starts with its first.
const QSet<QString> &labelWords()
{
    static const QSet<QString> words{
        u"passphrase"_qs, u"passphrases"_qs, u"password"_qs,    u"passwords"_qs,   u"passwd"_qs,     u"passwort"_qs,
        u"passworte"_qs,  u"kennwort"_qs,    u"kennwört"_qs,    u"kennwörter"_qs,  u"kennworter"_qs, u"wachtwoord"_qs,
        u"wachtwoorden"_qs, u"contraseña"_qs, u"contraseñas"_qs, u"contrasena"_qs, u"contrasenas"_qs, u"senha"_qs,
        u"senhas"_qs,     u"apikey"_qs,      u"apikeys"_qs,     u"authtoken"_qs,   u"accesstoken"_qs, u"secretkey"_qs,
        u"privatekey"_qs, u"authorization"_qs, u"bearer"_qs,    u"cookie"_qs,      u"geheimzahl"_qs, u"zugangscode"_qs,
        u"schlüssel"_qs,  u"schluessel"_qs,  u"código"_qs,      u"códigos"_qs,     u"codigo"_qs,     u"codigos"_qs,
        u"clave"_qs,      u"claves"_qs,      u"clé"_qs,         u"clés"_qs,        u"cle"_qs,        u"cles"_qs,
        u"jeton"_qs,      u"jetons"_qs,      u"secret"_qs,      u"secrets"_qs,     u"token"_qs,      u"tokens"_qs,
        u"key"_qs,        u"keys"_qs,        u"code"_qs,        u"codes"_qs,       u"pin"_qs,        u"pins"_qs,
        u"psk"_qs,        u"mdp"_qs,         u"pass"_qs,        u"pw"_qs,          u"mnemonic"_qs,   u"mot"_qs,
        u"seed"_qs,       u"recovery"_qs};
    static const QSet<QString> all = words + openedByCode();
    return all;
}

// A letter in lower case, quickly for ASCII.
char16_t asciiLower(QChar c)
{
    const char16_t code = c.unicode();
    if (code < 0x80)
        return code >= u'A' && code <= u'Z' ? char16_t(code | 0x20) : code;
    return c.toLower().unicode();
}

// Whether a word that starts with these two letters may be a label: most words are passed over
// here, without being looked up.
bool mayStartLabel(QChar first, QChar second)
{
    static const auto starts = [] {
        std::array<bool, 26 * 26> table{};
        for (const QString &word : labelWords()) {
            const char16_t a = word[0].unicode();
            const char16_t b = word[1].unicode();
            if (a >= u'a' && a <= u'z' && b >= u'a' && b <= u'z')
                table[(a - u'a') * 26 + (b - u'a')] = true;
        }
        return table;
    }();
    const char16_t a = asciiLower(first);
    const char16_t b = asciiLower(second);
    if (a < u'a' || a > u'z' || b < u'a' || b > u'z')
        return true; // letters beyond ASCII are looked up
    return starts[(a - u'a') * 26 + (b - u'a')];
}

// Where a label starts and ends. Each word is looked at once: a word starts after a character
// that is no letter, or at a capital after a small letter (camel case); a label is a whole word
// of the list, or one of the labels of several words.
struct LabelAt {
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<LabelAt> labelsIn(QStringView text)
{
    static const QSet<QString> &words = labelWords();
    QList<LabelAt> found;
    char16_t lower[16];
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size) {
        if (!isLetter(text[at])) {
            ++at;
            continue;
        }
        qsizetype end = at + 1;
        while (end < size && isLetter(text[end]) && !(isLower(text[end - 1]) && isUpper(text[end])))
            ++end;
        const qsizetype length = end - at;
        if (length >= 2 && length <= 14 && mayStartLabel(text[at], text[at + 1])) {
            for (qsizetype i = 0; i < length; ++i)
                lower[i] = asciiLower(text[at + i]);
            const QStringView word(lower, length);
            if (words.contains(word.toString())) {
                qsizetype labelEnd = end;
                const auto followedBy = [&](QStringView rest) {
                    if (text.mid(end).startsWith(rest, Qt::CaseInsensitive)) {
                        labelEnd = end + rest.size();
                        return true;
                    }
                    return false;
                };
                bool isLabel = true;
                if (word == u"mot")
                    isLabel = followedBy(u" de passe");
                else if (word == u"recovery")
                    isLabel = followedBy(u" phrase");
                else if (word == u"seed" && !followedBy(u" phrase"))
                    followedBy(u" words");
                else if (word == u"code")
                    followedBy(u" secret");
                if (isLabel)
                    found.append(LabelAt{at, labelEnd});
            }
        }
        at = end;
    }
    return found;
}

// The canonical lower-case form of a matched label, singular where the plural means the same.
QString canonicalLabel(QStringView matched)
{
    QString label = matched.toString().toLower();
    static const QSet<QString> plainPlurals{u"passwords"_qs, u"passphrases"_qs, u"secrets"_qs, u"tokens"_qs,
                                            u"pins"_qs,      u"senhas"_qs,      u"claves"_qs,  u"clés"_qs,
                                            u"cles"_qs,      u"jetons"_qs,      u"apikeys"_qs, u"contraseñas"_qs,
                                            u"contrasenas"_qs};
    if (plainPlurals.contains(label))
        label.chop(1);
    if (label == u"passworte" || label == u"kennwörter" || label == u"kennworter" || label == u"wachtwoorden")
        label = u"password"_qs;
    if (label == u"apikey" || label == u"secretkey" || label == u"privatekey" || label == u"accesstoken"
        || label == u"authtoken" || label == u"mot de passe" || label == u"mdp" || label == u"passwd"
        || label == u"passwort" || label == u"kennwort" || label == u"kennwört" || label == u"wachtwoord"
        || label == u"contraseña" || label == u"contrasena" || label == u"senha" || label == u"clave"
        || label == u"code secret" || label == u"authorization")
        label = u"password"_qs;
    if (label == u"seed words")
        label = u"seed phrase"_qs;
    if (label == u"geheimzahl")
        label = u"pin"_qs;
    if (label == u"zugangscode")
        label = u"code"_qs;
    return label;
}

// Words before "key" that make it a credential, and words before a label that make it
// something else (a count of tokens, an exit code, a public key).
const QSet<QString> &credentialKeyWords()
{
    static const QSet<QString> words{
        u"api"_qs,     u"secret"_qs,  u"private"_qs,  u"access"_qs,   u"auth"_qs,   u"client"_qs,  u"master"_qs,
        u"encryption"_qs, u"signing"_qs, u"license"_qs, u"licence"_qs, u"product"_qs, u"account"_qs, u"app"_qs,
        u"service"_qs, u"shared"_qs,  u"session"_qs,  u"wifi"_qs,     u"wpa"_qs,    u"wlan"_qs,    u"recovery"_qs,
        u"backup"_qs,  u"deploy"_qs,  u"stripe"_qs,   u"openai"_qs,   u"aws"_qs,    u"token"_qs,   u"webhook"_qs};
    return words;
}

bool isExcludedWordBefore(const QString &label, const QString &before)
{
    static const QSet<QString> beforeKey{u"public"_qs,    u"pub"_qs,   u"primary"_qs, u"foreign"_qs,  u"sort"_qs,
                                         u"partition"_qs, u"cache"_qs, u"hash"_qs,    u"lookup"_qs,   u"row"_qs,
                                         u"map"_qs,       u"dict"_qs,  u"hot"_qs,     u"short"_qs,    u"shortcut"_qs,
                                         u"keyboard"_qs,  u"unique"_qs, u"index"_qs,  u"composite"_qs, u"idempotency"_qs,
                                         u"host"_qs,      u"known"_qs, u"sorting"_qs,   u"group"_qs, u"cluster"_qs, u"partitioning"_qs};
    static const QSet<QString> beforeToken{u"max"_qs,    u"num"_qs,   u"input"_qs,     u"output"_qs,  u"total"_qs,
                                           u"prompt"_qs, u"cached"_qs, u"completion"_qs, u"context"_qs, u"reasoning"_qs,
                                           u"count"_qs,  u"next"_qs,  u"page"_qs,      u"unexpected"_qs, u"invalid"_qs};
    static const QSet<QString> beforeCode{
        u"exit"_qs,    u"status"_qs, u"error"_qs,   u"return"_qs,   u"source"_qs,  u"zip"_qs,     u"postal"_qs,
        u"post"_qs,    u"country"_qs, u"language"_qs, u"lang"_qs,   u"area"_qs,    u"http"_qs,    u"response"_qs,
        u"result"_qs,  u"line"_qs,   u"char"_qs,    u"key"_qs,      u"qr"_qs,      u"bar"_qs,     u"color"_qs,
        u"colour"_qs,  u"currency"_qs, u"locale"_qs, u"region"_qs,  u"iso"_qs,     u"short"_qs,   u"product"_qs,
        u"promo"_qs,   u"discount"_qs, u"op"_qs,    u"machine"_qs,  u"byte"_qs,    u"object"_qs,  u"native"_qs,
        u"program"_qs, u"sample"_qs, u"example"_qs, u"pseudo"_qs,   u"dead"_qs,    u"legacy"_qs,  u"vs"_qs,
        u"visual"_qs,  u"studio"_qs, u"unicode"_qs, u"ascii"_qs,    u"escape"_qs,  u"signal"_qs,  u"reason"_qs,
        u"airport"_qs, u"stock"_qs,  u"ticker"_qs,  u"hex"_qs,      u"unsafe"_qs,  u"your"_qs,    u"the"_qs};
    if (label == u"key")
        return beforeKey.contains(before);
    if (label == u"token")
        return beforeToken.contains(before);
    if (label == u"code")
        return beforeCode.contains(before);
    return false;
}

// A word a value never is when it is a secret: a state, a type, a keyword of a language, a
// word that says where the secret is kept.
const QSet<QString> &notSecretValues()
{
    static const QSet<QString> words{
        u"str"_qs,       u"string"_qs,    u"int"_qs,        u"integer"_qs,  u"bool"_qs,      u"boolean"_qs,
        u"bytes"_qs,     u"byte"_qs,      u"char"_qs,       u"float"_qs,    u"double"_qs,    u"number"_qs,
        u"none"_qs,      u"null"_qs,      u"nil"_qs,        u"undefined"_qs, u"nullptr"_qs,  u"true"_qs,
        u"false"_qs,     u"yes"_qs,       u"no"_qs,         u"on"_qs,       u"off"_qs,       u"required"_qs,
        u"optional"_qs,  u"any"_qs,       u"object"_qs,     u"void"_qs,     u"text"_qs,      u"secretstr"_qs,
        u"invalid"_qs,   u"incorrect"_qs, u"wrong"_qs,      u"expired"_qs,  u"missing"_qs,   u"changed"_qs,
        u"updated"_qs,   u"reset"_qs,     u"set"_qs,        u"unset"_qs,    u"empty"_qs,     u"ok"_qs,
        u"okay"_qs,      u"failed"_qs,    u"failure"_qs,    u"error"_qs,    u"accepted"_qs,  u"rejected"_qs,
        u"denied"_qs,    u"hidden"_qs,    u"redacted"_qs,   u"masked"_qs,   u"protected"_qs, u"disabled"_qs,
        u"enabled"_qs,   u"saved"_qs,     u"stored"_qs,     u"removed"_qs,  u"deleted"_qs,   u"created"_qs,
        u"generated"_qs, u"valid"_qs,     u"verified"_qs,   u"needed"_qs,   u"not"_qs,       u"unknown"_qs,
        u"default"_qs,   u"auto"_qs,      u"prompt"_qs,     u"ask"_qs,      u"env"_qs,       u"environment"_qs,
        u"file"_qs,      u"keyring"_qs,   u"keychain"_qs,   u"vault"_qs,    u"see"_qs,       u"below"_qs,
        u"above"_qs,     u"here"_qs,      u"same"_qs,       u"return"_qs,   u"continue"_qs,  u"break"_qs,
        u"pass"_qs,      u"raise"_qs,     u"else"_qs,       u"fi"_qs,       u"done"_qs,      u"end"_qs,
        u"then"_qs,      u"do"_qs,        u"is"_qs,         u"the"_qs,      u"a"_qs,         u"an"_qs,
        u"for"_qs,       u"of"_qs,        u"to"_qs,         u"in"_qs,       u"and"_qs,       u"or"_qs,
        u"was"_qs,       u"has"_qs,       u"with"_qs,       u"from"_qs,     u"xxx"_qs,       u"xxxx"_qs,
        u"..."_qs,       u"…"_qs,         u"-"_qs,          u"--"_qs,       u"n/a"_qs,       u"na"_qs,
        u"supplied"_qs,  u"provided"_qs,  u"authentication"_qs, u"mismatch"_qs, u"too"_qs,   u"must"_qs,
        u"should"_qs,    u"cannot"_qs,    u"can't"_qs,      u"length"_qs,   u"policy"_qs,    u"strength"_qs,
        u"manager"_qs,   u"store"_qs,     u"type"_qs,       u"value"_qs,    u"field"_qs,     u"input"_qs,
        u"bearer"_qs,    u"basic"_qs,     u"string;"_qs,    u"str,"_qs,     u"[withheld]"_qs};
    return words;
}

// Code that reads a value rather than holding one: a call, an index, an attribute chain, a
// reference to a variable or a template, a placeholder, a mask.
bool isReferenceOrCode(QStringView value, const QString &label)
{
    const QChar first = value.front();
    if (first == u'$' || first == u'%' || first == u'!' || first == u'&' || first == u'(' || first == u'['
        || first == u'{' || first == u'@')
        return true;
    if (first == u'<' && value.back() == u'>')
        return true;
    if (first == u'*' && value.size() > 1 && (value[1].isLetter() || value[1] == u'_'))
        return true; // a pointer: `passwd *entry`
    // A statement's end after a name: `token = m_sessionToken;`.
    static const QRegularExpression statement(QStringLiteral("^[A-Za-z_][\\w.]*(->[A-Za-z_]\\w*)*;$"));
    if (statement.match(value).hasMatch())
        return true;
    if (value.contains(u'(') || value.contains(u')') || value.contains(u"os.environ") || value.contains(u"process.env")
        || value.contains(u"ENV[") || value.contains(u"{{") || value.endsWith(u'{') || value.startsWith(u"~/"))
        return true;
    static const QRegularExpression attributeChain(QStringLiteral("^[A-Za-z_$][\\w$]*(\\.[A-Za-z_$][\\w$]*)+[;,]?$"));
    if (attributeChain.match(value).hasMatch())
        return true;
    // An identifier named after the label: `password = new_password`, `token=token,`.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_]+[;,]?$"));
    if (identifier.match(value).hasMatch() && value.contains(label, Qt::CaseInsensitive))
        return true;
    // A mask: ****, ••••, xxxx.
    if (std::all_of(value.begin(), value.end(), [](QChar c) {
            return c == u'*' || c == u'•' || c == u'x' || c == u'X' || c == u'#' || c == u'.' || c == u'…';
        }))
        return true;
    return false;
}

bool hasDigit(QStringView value)
{
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
}

bool hasLetter(QStringView value)
{
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); });
}

bool isNumberLike(QStringView value)
{
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.isDigit() || c == u'.' || c == u',' || c == u'-' || c == u':' || c == u'T' || c == u'Z' || c == u'+';
    });
}

// Whether a value after a label counts as a secret. `isStrong`: the label and the value stand in
// a syntax that assigns (`:`, `=`, an element, a quoted value, a setting line); otherwise they
// stand in prose, where a plain word is only a word.
bool isSecretValue(QStringView value, const QString &label, LabelKind kind, bool isStrong, bool isCredentialKey)
{
    // A comment after a setting's value is not part of it: `password = None  # set later`.
    for (const QStringView comment : {QStringView(u" #"), QStringView(u" //"), QStringView(u"\t#")}) {
        const qsizetype at = value.indexOf(comment);
        if (at > 0)
            value = value.left(at).trimmed();
    }
    while (!value.isEmpty() && (value.back() == u',' || value.back() == u';'))
        value.chop(1);
    if (value.isEmpty())
        return false;
    const qsizetype space = value.indexOf(u' ');
    const QStringView firstWord = space < 0 ? value : value.left(space);
    if (notSecretValues().contains(value.toString().toLower())
        || notSecretValues().contains(firstWord.toString().toLower()))
        return false;
    if (isReferenceOrCode(value, label) || isReferenceOrCode(firstWord, label))
        return false;
    // A type with parameters (`Optional[str]`, `List<String>`).
    static const QRegularExpression genericType(QStringLiteral("^[A-Za-z_][\\w.]*[\\[<][\\w\\[\\]<>, .]*[\\]>]$"));
    if (genericType.match(firstWord).hasMatch())
        return false;
    if (value.startsWith(u"ssh-") || value.startsWith(u"ecdsa-"))
        return false; // a public key
    switch (kind) {
    case LabelKind::pin:
        return value.size() >= 4 && hasDigit(value) && !value.contains(u'.');
    case LabelKind::code:
        return value.size() >= 4 && hasDigit(value) && !value.contains(u'.') && !value.startsWith(u"0x")
            && !value.contains(u'/');
    case LabelKind::key:
        if (isCredentialKey)
            break;
        return value.size() >= 8 && hasDigit(value) && hasLetter(value) && !value.contains(u'.') && !value.contains(u'/');
    case LabelKind::token:
        if (isNumberLike(value) && value.size() < 12)
            return false;
        break;
    case LabelKind::many:
    case LabelKind::password:
        break;
    }
    if (isStrong)
        return true;
    // In prose a secret is no plain word and no version: it has a digit or a sign, or mixes
    // cases inside.
    QStringView word = firstWord;
    while (!word.isEmpty() && QStringView(u".,;:!?)").contains(word.back()))
        word.chop(1);
    if (word.size() < 4 || (word.contains(u'.') && isNumberLike(word)))
        return false;
    // An option, a path.
    if (word.startsWith(u'-') || word.startsWith(u'~') || word.startsWith(u'/') || word.startsWith(u"./"))
        return false;
    const bool hasSign = std::any_of(word.begin(), word.end(), [](QChar c) { return !c.isLetterOrNumber(); });
    const bool mixesCase = std::any_of(word.begin() + 1, word.end(), [](QChar c) { return c.isUpper(); })
        && std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLower(); });
    return hasDigit(word) || hasSign || mixesCase;
}

// The word before the label, inside its identifier or before it in prose: "api" of "api_key",
// "apiKey" and "API key".
QString wordBefore(QStringView text, qsizetype labelStart)
{
    qsizetype end = labelStart;
    if (end > 0 && (text[end - 1] == u'_' || text[end - 1] == u'-' || text[end - 1] == u'.' || text[end - 1] == u' '))
        --end;
    qsizetype start = end;
    while (start > 0 && text[start - 1].isLetter()) {
        --start;
        // A camel-case word starts at its capital.
        if (text[start].isUpper() && start > 0 && text[start - 1].isLower())
            break;
    }
    return text.mid(start, end - start).toString().toLower();
}

// Whether what stands before the label on its line leaves it the line's own setting: nothing
// but blanks, `export`, a list's dash, option dashes, a quote, and the label's own identifier.
bool isSettingLine(QStringView text, qsizetype lineBegin, qsizetype labelStart, int maxWordsBefore = 3)
{
    QStringView before = text.mid(lineBegin, labelStart - lineBegin).trimmed();
    for (const QStringView keyword : {QStringView(u"export "), QStringView(u"set "), QStringView(u"setenv "),
                                      QStringView(u"declare -x "), QStringView(u"- ")}) {
        if (before.startsWith(keyword)) {
            before = before.mid(keyword.size()).trimmed();
            break;
        }
    }
    // A few words may name what it is for: "WiFi password:", "Bank PIN:", "Recovery codes:".
    if (before.count(u' ') >= maxWordsBefore)
        return false;
    return std::all_of(before.begin(), before.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u'"' || c == u'\'' || c == u'<'
            || c == u' ';
    });
}

// The value that starts at `at`: quoted, up to an element's end, the rest of a setting line, or
// one word. Returns its span within the line (before trailing punctuation).
Span valueAt(QStringView text, qsizetype at, qsizetype end, bool isElement, bool isRestOfLine,
            bool endsAtAmpersand = false)
{
    if (at >= end)
        return {at, 0};
    const QChar first = text[at];
    if (first == u'"' || first == u'\'' || first == u'`') {
        qsizetype close = at + 1;
        while (close < end && text[close] != first) {
            if (text[close] == u'\\' && first == u'"')
                ++close;
            ++close;
        }
        return {at + 1, std::min(close, end) - at - 1};
    }
    qsizetype stop = at;
    if (isElement) {
        while (stop < end && text[stop] != u'<')
            ++stop;
    } else if (isRestOfLine) {
        stop = end;
    } else {
        // After `=` a value may be one of an address's parameters (`?token=…&page=2`).
        while (stop < end && !text[stop].isSpace() && text[stop] != u'"' && text[stop] != u'\'' && text[stop] != u'<'
               && !(endsAtAmpersand && text[stop] == u'&'))
            ++stop;
    }
    while (stop > at && (text[stop - 1].isSpace() || text[stop - 1] == u',' || text[stop - 1] == u';'
                         || (!isRestOfLine && !isElement
                             && (text[stop - 1] == u'.' || text[stop - 1] == u')' || text[stop - 1] == u'!'
                                 || text[stop - 1] == u'?' || text[stop - 1] == u':'))))
        --stop;
    return {at, stop - at};
}

void addSpan(QList<Span> &spans, qsizetype start, qsizetype length)
{
    if (length > 0)
        spans.append(Span{start, length});
}

// The lines below a label that ends its line ("Recovery codes:"): each one that is a value and
// not a setting of its own, up to a blank line. `many`: all of them; otherwise the first only.
void addLinesBelow(QStringView text, qsizetype from, bool many, const QString &label, LabelKind kind,
                   QList<Span> &spans)
{
    qsizetype at = from;
    for (int count = 0; count < (many ? 24 : 1) && at < text.size(); ++count) {
        const qsizetype end = lineEnd(text, at);
        const QStringView line = text.mid(at, end - at).trimmed();
        if (line.isEmpty() || line.contains(u':') || line.contains(u'=') || line.startsWith(u'-') || line.startsWith(u'#')
            || line.startsWith(u'['))
            return;
        if (!many && (line.contains(u' ') || !isSecretValue(line, label, kind, true, true)))
            return;
        const qsizetype lineAt = text.indexOf(line, at);
        addSpan(spans, lineAt, line.size());
        at = end + 1;
        if (at < text.size() && text[at - 1] == u'\r')
            ++at;
    }
}

// The words of a line, each with where it starts, without a list's number or bullet ("1.",
// "10)", "-") in front of them.
QList<Span> wordsOfLine(QStringView text, qsizetype at, qsizetype end)
{
    QList<Span> words;
    while (at < end) {
        while (at < end && text[at].isSpace())
            ++at;
        qsizetype stop = at;
        while (stop < end && !text[stop].isSpace())
            ++stop;
        const QStringView word = text.mid(at, stop - at);
        const bool isNumbering = word == u"-" || word == u"*" || word == u"•"
            || (word.size() >= 2 && word.size() <= 3 && (word.back() == u'.' || word.back() == u')')
                && std::all_of(word.begin(), word.end() - 1, isAsciiDigit));
        if (stop > at && !isNumbering)
            words.append(Span{at, stop - at});
        at = stop;
    }
    return words;
}

qsizetype nextLine(QStringView text, qsizetype at)
{
    const qsizetype newline = text.indexOf(u'\n', at);
    return newline < 0 ? text.size() : newline + 1;
}

// A wallet's seed after its label ("seed:", "recovery phrase", "mnemonic"): 12 to 25 short words
// in lower case, on the label's line or one a line below it. Each line's words are withheld.
bool addSeedWords(QStringView text, qsizetype from, QList<Span> &spans)
{
    static constexpr int minWords = 12;
    static constexpr int maxWords = 25;
    QList<Span> lines;
    int count = 0;
    qsizetype at = from;
    while (at < text.size() && (text[at] == u':' || text[at] == u'=' || isBlank(text[at])))
        ++at;
    for (bool isLabelLine = true; at < text.size() && count <= maxWords; isLabelLine = false) {
        const qsizetype end = lineEnd(text, at);
        const QList<Span> words = wordsOfLine(text, at, end);
        if (words.isEmpty() && !isLabelLine)
            break;
        for (const Span &word : words) {
            const QStringView value = text.mid(word.start, word.length);
            if (value.size() < 3 || value.size() > 8
                || !std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
                return false;
        }
        if (!words.isEmpty()) {
            count += int(words.size());
            lines.append(Span{words.first().start, words.last().start + words.last().length - words.first().start});
        }
        at = nextLine(text, end);
    }
    if (count < minWords || count > maxWords)
        return false;
    spans += lines;
    return true;
}

// A code after what it opens, in the user's own words: "alarm panel: 4471", "Safe: 2580",
// "Garage door - 13791". A word or two may follow the label; then a sign that gives a value, and
// a number that stands alone (a time, a count or a sentence is no code).
void addOpeningCode(QStringView text, qsizetype at, QList<Span> &spans)
{
    const qsizetype end = lineEnd(text, at);
    for (int words = 0; words < 3; ++words) {
        while (at < end && isBlank(text[at]))
            ++at;
        if (at < end && !isLetter(text[at]))
            break;
        while (at < end && isLetter(text[at]))
            ++at;
    }
    if (at >= end || !QStringView(u":=-–").contains(text[at]))
        return;
    ++at;
    while (at < end && isBlank(text[at]))
        ++at;
    qsizetype stop = at;
    while (stop < end && isAsciiDigit(text[stop]))
        ++stop;
    const qsizetype digits = stop - at;
    while (stop < end && (text[stop] == u'#' || text[stop] == u'*'))
        ++stop;
    const bool standsAlone = stop == end || isBlank(text[stop]) || QStringView(u",;.)").contains(text[stop]);
    if (digits >= 4 && digits <= 10 && standsAlone && !(stop + 1 < end && text[stop] == u'.' && isAsciiDigit(text[stop + 1])))
        addSpan(spans, at, stop - at);
}

// Whether a word makes a line one code, or a few, of a block of recovery codes ("7c5e1-0d9a2",
// "4817 2291"): letters and digits in groups joined by dashes, with a digit or a dash.
bool isRecoveryCode(QStringView word)
{
    if (word.size() < 4 || word.size() > 24)
        return false;
    bool hasDigit = false;
    bool hasDash = false;
    qsizetype group = 0;
    for (const QChar c : word) {
        if (c == u'-') {
            if (group < 3)
                return false;
            hasDash = true;
            group = 0;
        } else if (isAsciiLetter(c) || isAsciiDigit(c)) {
            hasDigit = hasDigit || isAsciiDigit(c);
            ++group;
        } else {
            return false;
        }
    }
    return group >= 3 && (hasDigit || hasDash);
}

// The block of codes under a heading of recovery or backup codes, past a line or two that say
// what they are: at least four lines of one to four codes each, all withheld.
bool addRecoveryCodes(QStringView text, qsizetype from, QList<Span> &spans)
{
    static constexpr int minLines = 4;
    static constexpr int maxLinesBefore = 3;
    QList<Span> lines;
    int before = 0;
    for (qsizetype at = nextLine(text, from); at < text.size(); at = nextLine(text, lineEnd(text, at))) {
        const qsizetype end = lineEnd(text, at);
        const QList<Span> words = wordsOfLine(text, at, end);
        const bool isCodes = !words.isEmpty() && words.size() <= 8 && std::all_of(words.begin(), words.end(), [&](const Span &word) {
            return isRecoveryCode(text.mid(word.start, word.length));
        });
        if (isCodes) {
            lines.append(Span{words.first().start, words.last().start + words.last().length - words.first().start});
            continue;
        }
        if (!lines.isEmpty() || ++before > maxLinesBefore)
            break;
    }
    if (lines.size() < minLines)
        return false;
    spans += lines;
    return true;
}

void findLabelledValues(QStringView text, QList<Span> &spans)
{
    for (const LabelAt &found : labelsIn(text)) {
        const qsizetype start = found.start;
        const qsizetype labelEnd = found.end;
        const QStringView matched = text.mid(start, labelEnd - start);
        // The label ends its identifier and starts it, or starts a camel-case word in it.
        if (start > 0) {
            const QChar before = text[start - 1];
            if (before.isDigit())
                continue;
            if (before.isLetter() && !(before.isLower() && text[start].isUpper()))
                continue;
        }
        if (labelEnd < text.size()) {
            const QChar after = text[labelEnd];
            if (isWordChar(after))
                continue;
            if ((after == u'-' || after == u'.') && labelEnd + 1 < text.size() && text[labelEnd + 1].isLetter())
                continue;
        }
        // A label's word inside a long run of letters and digits is no label: base64, a hash.
        qsizetype identifierStart = start;
        while (identifierStart > 0 && start - identifierStart <= 40
               && (isWordChar(text[identifierStart - 1]) || text[identifierStart - 1] == u'+'
                   || text[identifierStart - 1] == u'/'))
            --identifierStart;
        if (start - identifierStart > 40)
            continue;
        const QString label = canonicalLabel(matched);
        LabelKind kind = kindOf(label);
        const QString before = wordBefore(text, start);
        if (isExcludedWordBefore(label, before))
            continue;
        const bool isCredentialKey = credentialKeyWords().contains(before);
        // A test harness's verdict ("PASS: tst_x", "PASS  test_login").
        if (matched == u"PASS" && (labelEnd >= text.size() || text[labelEnd] != u'='))
            continue;
        // A property list's own key element.
        if (label == u"key" && start > 0 && text[start - 1] == u'<')
            continue;
        if (kind == LabelKind::opens) {
            addOpeningCode(text, labelEnd, spans);
            continue;
        }
        // A wallet's seed words; a seed of another kind (a random generator's) is none.
        if (label == u"seed" || label == u"seed phrase" || label == u"recovery phrase" || label == u"mnemonic") {
            if (addSeedWords(text, labelEnd, spans) || label == u"seed")
                continue;
        }
        // A heading over a block of recovery codes.
        if (label == u"codes" && (before == u"recovery" || before == u"backup" || before == u"scratch")
            && text.mid(labelEnd, lineEnd(text, labelEnd) - labelEnd).trimmed().size() <= 1
            && addRecoveryCodes(text, labelEnd, spans))
            continue;

        const qsizetype lineBegin = lineStart(text, start);
        const qsizetype end = lineEnd(text, labelEnd);
        qsizetype at = labelEnd;
        bool isStrong = false;
        bool isElement = false;
        bool isAssigned = false;
        // A colon after a bare word is prose as often as a setting ("for secrets: what …").
        bool isColon = false;
        // A quoted name (`"password": …`, `key="DbPassword" value="…"`).
        const bool isQuotedName = at < end && (text[at] == u'"' || text[at] == u'\'');
        if (isQuotedName)
            ++at;
        // A property list: <key>Password</key> <string>…</string>.
        if (text.mid(at).startsWith(u"</key>")) {
            qsizetype next = at + 6;
            while (next < text.size() && text[next].isSpace())
                ++next;
            if (!text.mid(next).startsWith(u"<string>"))
                continue;
            const Span value = valueAt(text, next + 8, text.indexOf(u'<', next + 8) < 0 ? text.size() : text.indexOf(u'<', next + 8),
                                       true, false);
            if (isSecretValue(text.mid(value.start, value.length), label, kind, true, isCredentialKey))
                addSpan(spans, value.start, value.length);
            continue;
        }
        qsizetype blanks = at;
        while (blanks < end && isBlank(text[blanks]))
            ++blanks;
        const bool hadBlank = blanks > at;
        // Two blanks or a tab after a word set out a table's columns ("base-passwd   3.6.1").
        const bool isColumn = blanks - at >= 2 || (hadBlank && text[at] == u'\t');
        at = blanks;
        if (at < end && start > 0 && text[start - 1] == u'<' && text[at] == u'>') {
            isStrong = isElement = true;
            ++at;
        } else if (at + 1 < end && (text.mid(at, 2) == u"==" || text.mid(at, 2) == u"!=")) {
            continue; // a comparison in code
        } else if (at + 1 < end && text.mid(at, 2) == u"::") {
            continue; // a scope: `OutputSecrets::Span`
        } else if (at < end && (text[at] == u':' || text[at] == u'=')) {
            isStrong = true;
            isAssigned = text[at] == u'=';
            isColon = !isAssigned && !isQuotedName;
            ++at;
            if (at < end && (text[at] == u'=' || text[at] == u'>'))
                ++at;
        } else if (isQuotedName && text.mid(at).startsWith(u"value=")) {
            isStrong = true;
            at += 6;
        } else if (!hadBlank || isColumn) {
            continue;
        }
        while (at < end && isBlank(text[at]))
            ++at;
        const bool isSetting = isSettingLine(text, lineBegin, start);
        // Prose: "the password is …", "Passwort lautet …".
        if (!isStrong) {
            static const QSet<QString> connectors{u"is"_qs, u"ist"_qs, u"est"_qs, u"es"_qs, u"lautet"_qs, u"was"_qs,
                                                  u"are"_qs, u"sind"_qs, u"é"_qs, u"is:"_qs};
            qsizetype wordEnd = at;
            while (wordEnd < end && !text[wordEnd].isSpace())
                ++wordEnd;
            if (connectors.contains(text.mid(at, wordEnd - at).toString().toLower())) {
                at = wordEnd;
                while (at < end && isBlank(text[at]))
                    ++at;
            }
        }
        // An authorisation header: the scheme is not the secret, what follows it is.
        if (label == u"password" && matched.compare(u"authorization", Qt::CaseInsensitive) == 0) {
            for (const QStringView scheme : {QStringView(u"Bearer "), QStringView(u"Basic "), QStringView(u"Token ")}) {
                if (text.mid(at).startsWith(scheme, Qt::CaseInsensitive)) {
                    at += scheme.size();
                    break;
                }
            }
        }
        if (at >= end) {
            // "Recovery codes:" with the codes below; "password:" in a settings file with the
            // value on the next line.
            if (isStrong && isSetting && !isElement)
                addLinesBelow(text, end + 1, kind == LabelKind::many, label, kind, spans);
            continue;
        }
        if (isStrong && (text[at] == u'|' || text[at] == u'>') && at + 1 >= end) {
            addLinesBelow(text, end + 1, true, label, kind, spans); // a YAML block
            continue;
        }
        // A line that is only the label and its value ("Pass secret" in a mail program's
        // settings, "--password hunter" in a downloader's) is a setting too.
        const QStringView rest = text.mid(at, end - at).trimmed();
        const bool isLoneValue = !isStrong && isSettingLine(text, lineBegin, start, 1) && !rest.contains(u' ');
        // A login file's line: `machine host login name password value`.
        const QStringView lead = text.mid(lineBegin, start - lineBegin).trimmed();
        const bool isLoginEntry = !isStrong && label == u"password"
            && (lead.startsWith(u"machine ") || lead.startsWith(u"default ") || lead == u"default");
        const bool isManyWords = kind == LabelKind::many || label == u"cookie";
        const Span value = valueAt(text, at, end, isElement, (isStrong && isSetting) || isManyWords, isAssigned);
        const QStringView valueText = text.mid(value.start, value.length);
        // Words are no secret by their shape: a phrase of them after its label is.
        const bool isPhrase = label.endsWith(u"phrase") || label == u"mnemonic";
        const bool isQuotedValue = text[at] == u'"' || text[at] == u'\'' || text[at] == u'`';
        const bool isAssigning = isStrong && (!isColon || isSetting || isQuotedValue);
        if (label == u"cookie" && !isStrong)
            continue; // "XDG_SESSION_COOKIE --unsetenv …", "cookie jar"
        if (isSecretValue(valueText, label, kind, isAssigning || isLoneValue || isLoginEntry || isPhrase, isCredentialKey))
            addSpan(spans, value.start, value.length);
    }
}

// ---- Shapes without a label --------------------------------------------------------------------

void findPrivateKeys(QStringView text, QList<Span> &spans)
{
    static const QRegularExpression begin(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----"));
    if (text.contains(u"PRIVATE KEY")) {
        QRegularExpressionMatchIterator matches = begin.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype bodyStart = match.capturedEnd();
            const qsizetype endMark = text.indexOf(u"-----END", bodyStart);
            addSpan(spans, bodyStart, (endMark < 0 ? text.size() : endMark) - bodyStart);
        }
    }
    // PuTTY's key file: the private lines and their MAC.
    static const QRegularExpression putty(QStringLiteral("Private-Lines: *[0-9]+\\r?\\n"));
    if (text.contains(u"Private-Lines:")) {
        QRegularExpressionMatchIterator matches = putty.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype macAt = text.indexOf(u"Private-MAC:", match.capturedEnd());
            addSpan(spans, match.capturedEnd(),
                    (macAt < 0 ? text.size() : lineEnd(text, macAt)) - match.capturedEnd());
        }
    }
}

// Blocks whose base64 is public by its kind: certificates, public keys, signatures, encrypted
// messages.
QList<Span> publicBlocks(QStringView text)
{
    QList<Span> blocks;
    if (!text.contains(u"-----BEGIN "))
        return blocks;
    static const QRegularExpression begin(
        QStringLiteral("-----BEGIN (?:[A-Z0-9]+ )*(?:CERTIFICATE|PUBLIC KEY|PUBLIC KEY BLOCK|SIGNATURE|MESSAGE|"
                       "CERTIFICATE REQUEST|X509 CRL)-----"));
    QRegularExpressionMatchIterator matches = begin.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype endMark = text.indexOf(u"-----END", match.capturedEnd());
        blocks.append(Span{match.capturedStart(), (endMark < 0 ? text.size() : endMark) - match.capturedStart()});
    }
    return blocks;
}

// A chat program's list of servers: a network's paragraph of one-letter settings, its name
// (`N=`) and servers (`S=`) among them, holds the server's password in `P=` and the nick's in
// `B=`. A `P=` in other settings is no password.
void findServerListPasswords(QStringView text, QList<Span> &spans)
{
    const auto startsAt = [&text](qsizetype at) {
        return at + 2 <= text.size() && (text[at] == u'P' || text[at] == u'B') && text[at + 1] == u'=';
    };
    if (!startsAt(0) && !text.contains(u"\nP=") && !text.contains(u"\nB="))
        return;
    QList<Span> values;
    bool hasName = false;
    bool hasServer = false;
    for (qsizetype at = 0; at <= text.size();) {
        const qsizetype end = lineEnd(text, at);
        if (end == at) {
            // A blank line ends a network's paragraph.
            if (hasName && hasServer)
                spans += values;
            values.clear();
            hasName = hasServer = false;
        } else if (end - at >= 2 && text[at + 1] == u'=') {
            hasName = hasName || text[at] == u'N';
            hasServer = hasServer || text[at] == u'S';
            if (startsAt(at))
                addSpan(values, at + 2, end - at - 2);
        }
        if (end >= text.size())
            break;
        at = nextLine(text, end);
    }
    if (hasName && hasServer)
        spans += values;
}

void findPatterned(QStringView text, QList<Span> &spans)
{
    findServerListPasswords(text, spans);
    // The token shapes the risk check knows, kept in one place. Searched for by their prefixes,
    // which the expression can look for fast; the boundary before them is looked at here.
    {
        static const QRegularExpression shapes(riskcheck::TokenShapes::pattern());
        QRegularExpressionMatchIterator matches = shapes.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype start = match.capturedStart();
            if (start > 0 && (isAsciiLetter(text[start - 1]) || isAsciiDigit(text[start - 1])))
                continue;
            addSpan(spans, start, match.capturedLength());
        }
    }
    if (text.contains(u"://")) {
        static const QRegularExpression url(riskcheck::TokenShapes::urlPasswordPattern());
        QRegularExpressionMatchIterator matches = url.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const QStringView password = match.capturedView(1);
            static const QSet<QString> placeholders{u"password"_qs, u"pass"_qs, u"passwd"_qs, u"pw"_qs,
                                                    u"pwd"_qs,      u"secret"_qs, u"token"_qs, u"xxx"_qs};
            if (!password.startsWith(u'$') && !password.startsWith(u'%') && !password.startsWith(u'<')
                && !placeholders.contains(password.toString().toLower())
                && !std::all_of(password.begin(), password.end(), [](QChar c) { return c == u'*'; }))
                addSpan(spans, match.capturedStart(1), match.capturedLength(1));
        }
        static const QRegularExpression seed(
            QStringLiteral("otpauth(?:-migration)?://[^\\s\"'<>]*?[?&](?:secret|data)=([^&\\s\"'<>#]+)"),
            QRegularExpression::CaseInsensitiveOption);
        matches = seed.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            addSpan(spans, match.capturedStart(1), match.capturedLength(1));
        }
    }
    // A login given as "name:password": curl's `-u`/`--user` and its settings' `user = "…"`.
    static const QRegularExpression login(
        QStringLiteral("(?:-u|--user|user)(?:[ \\t]*=[ \\t]*|[ \\t]+)[\"']?[^\\s\"':/]+:([^\\s\"'@]+)"));
    if (!text.contains(u"-u") && !text.contains(u"user"))
        return;
    QRegularExpressionMatchIterator matches = login.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        if (start > 0 && !text[start - 1].isSpace() && text[start - 1] != u'"' && text[start - 1] != u'\'')
            continue;
        const QStringView password = match.capturedView(1);
        // A user and group ("-u 1000:1000"), a reference.
        if (isNumberLike(password) || password.startsWith(u'$'))
            continue;
        addSpan(spans, match.capturedStart(1), match.capturedLength(1));
    }
}

// ---- Values with the shape of a secret ---------------------------------------------------------

bool isRunChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'+' || c == u'/' || c == u'=' || c == u'_' || c == u'-';
}

double entropyOf(QStringView run)
{
    int counts[128] = {};
    for (const QChar c : run)
        ++counts[c.unicode() & 0x7F];
    double entropy = 0;
    for (const int count : counts) {
        if (count) {
            const double p = double(count) / double(run.size());
            entropy -= p * std::log2(p);
        }
    }
    return entropy;
}

// Whether a run of letters, digits and base64 signs has the shape of a generated secret rather
// than of a word, a name, a path or a hash.
bool hasSecretShape(QStringView run)
{
    while (!run.isEmpty() && (run.back() == u'=' || run.back() == u'-' || run.back() == u'_'))
        run.chop(1);
    while (!run.isEmpty() && (run.front() == u'-' || run.front() == u'_' || run.front() == u'/'))
        run = run.mid(1);
    if (run.size() < 24)
        return false;
    int upper = 0, lower = 0, digits = 0, separators = 0, slashes = 0, vowels = 0;
    bool isHex = true;
    for (const QChar c : run) {
        if (c >= u'A' && c <= u'Z')
            ++upper;
        else if (c >= u'a' && c <= u'z')
            ++lower;
        else if (isAsciiDigit(c))
            ++digits;
        else if (c == u'/')
            ++slashes;
        else
            ++separators;
        if (QStringView(u"aeiouAEIOU").contains(c))
            ++vowels;
        if (!(isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'-'))
            isHex = false;
    }
    // Hashes, commit ids and UUIDs; paths, versions and names joined by separators.
    if (isHex || separators >= 3 || slashes >= 3)
        return false;
    const int letters = upper + lower;
    if (letters < 6 || entropyOf(run) < 3.5)
        return false;
    if (upper >= 3 && lower >= 3) {
        // Mixed case: generated text changes class every two characters or so, names every word.
        int tokens = 0;
        int inLongWords = 0;
        qsizetype at = 0;
        while (at < run.size()) {
            qsizetype end = at + 1;
            const QChar c = run[at];
            if (isAsciiDigit(c)) {
                while (end < run.size() && isAsciiDigit(run[end]))
                    ++end;
            } else if (c.isUpper() && end < run.size() && run[end].isLower()) {
                while (end < run.size() && run[end].isLower())
                    ++end;
            } else if (isAsciiLetter(c)) {
                const bool isUpperRun = c.isUpper();
                while (end < run.size() && isAsciiLetter(run[end]) && run[end].isUpper() == isUpperRun)
                    ++end;
            }
            if (isAsciiLetter(c) || isAsciiDigit(c)) {
                ++tokens;
                if (end - at >= 4 && !isAsciiDigit(c))
                    inLongWords += int(end - at);
            }
            at = end;
        }
        const double averageToken = double(letters + digits) / std::max(1, tokens);
        return averageToken <= 2.6 && inLongWords * 2 <= letters && entropyOf(run) >= 3.8;
    }
    // One case (base32, base36): digits throughout and few vowels, unlike a word or a constant.
    return separators == 0 && slashes == 0 && digits * 8 >= int(run.size()) && vowels * 10 <= letters * 3;
}

bool startsWithBytes(const QByteArray &bytes, QByteArrayView magic)
{
    return bytes.startsWith(magic);
}

// What the decoded bytes of a base64 run are. A picture, a font or a public key are no secret.
enum class Decoded { publicData, text, binary };

Decoded kindOfDecoded(const QByteArray &bytes)
{
    static constexpr QByteArrayView pictures[] = {
        QByteArrayView("\x89PNG\r\n\x1a\n", 8), QByteArrayView("\xFF\xD8\xFF", 3), QByteArrayView("GIF87a"),
        QByteArrayView("GIF89a"), QByteArrayView("BM"), QByteArrayView("II*\0", 4), QByteArrayView("MM\0*", 4),
        QByteArrayView("\0\0\1\0", 4), QByteArrayView("%PDF-"), QByteArrayView("wOFF"), QByteArrayView("wOF2"),
        QByteArrayView("OTTO"), QByteArrayView("\0\1\0\0", 4), QByteArrayView("ID3"), QByteArrayView("OggS"),
        QByteArrayView("fLaC")};
    for (const QByteArrayView magic : pictures) {
        if (startsWithBytes(bytes, magic))
            return Decoded::publicData;
    }
    if (bytes.startsWith("RIFF") && bytes.size() >= 12
        && (bytes.mid(8, 4) == "WEBP" || bytes.mid(8, 4) == "WAVE" || bytes.mid(8, 4) == "AVI "))
        return Decoded::publicData;
    if (bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp")
        return Decoded::publicData; // HEIC, AVIF, MP4
    // An SSH public key's wire form: a length, then "ssh-…", "ecdsa-…" or "sk-…".
    if (bytes.size() > 8 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0
        && (bytes.mid(4).startsWith("ssh-") || bytes.mid(4).startsWith("ecdsa-") || bytes.mid(4).startsWith("sk-")))
        return Decoded::publicData;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return Decoded::binary;
    const qsizetype controls = std::count_if(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 && c != u'\n' && c != u'\r' && c != u'\t';
    });
    return controls == 0 ? Decoded::text : Decoded::binary;
}

void findShapes(QStringView text, const QList<Span> &found, const QList<Span> &exempt, QList<Span> &spans)
{
    const auto isCovered = [](const QList<Span> &list, qsizetype start, qsizetype end) {
        return std::any_of(list.cbegin(), list.cend(), [start, end](const Span &span) {
            return span.start < end && start < span.start + span.length;
        });
    };
    qsizetype at = 0;
    while (at < text.size()) {
        if (!isRunChar(text[at])) {
            ++at;
            continue;
        }
        // `=` belongs to a run only as its padding: `NAME=value` is two runs.
        const auto runEnd = [&text](qsizetype from) {
            qsizetype stop = from;
            while (stop < text.size() && isRunChar(text[stop])) {
                if (text[stop] == u'=' && stop + 1 < text.size() && isRunChar(text[stop + 1]) && text[stop + 1] != u'=')
                    break;
                ++stop;
            }
            return stop;
        };
        qsizetype end = runEnd(at);
        if (end == at) {
            ++at;
            continue;
        }
        qsizetype runStart = at;
        // Wrapped base64 (`base64`, a PEM body): lines of one length, each filled by the run.
        const qsizetype firstLength = end - at;
        const auto fillsLine = [&text](qsizetype start, qsizetype stop) {
            return (start == 0 || text[start - 1] == u'\n') && (stop == text.size() || text[stop] == u'\n'
                                                                || text[stop] == u'\r');
        };
        if (firstLength >= 40 && fillsLine(at, end)) {
            while (true) {
                qsizetype next = end;
                if (next < text.size() && text[next] == u'\r')
                    ++next;
                if (next >= text.size() || text[next] != u'\n')
                    break;
                ++next;
                const qsizetype nextEnd = runEnd(next);
                if (nextEnd == next || !fillsLine(next, nextEnd) || nextEnd - next > firstLength)
                    break;
                const bool isLast = nextEnd - next < firstLength;
                end = nextEnd;
                if (isLast)
                    break;
            }
        }
        at = end;
        const qsizetype length = end - runStart;
        if (length < 16 || isCovered(found, runStart, end) || isCovered(exempt, runStart, end))
            continue;
        const QStringView run = text.mid(runStart, length);
        // A hash or an id in hex (a commit, a checksum, a UUID) encodes nothing and is no secret.
        if (std::all_of(run.begin(), run.end(), [](QChar c) {
                return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'-';
            }))
            continue;
        // Hashes named as such: npm's integrity strings, fingerprints.
        static const QRegularExpression hashPrefix(QStringLiteral("^(sha1|sha256|sha384|sha512|md5)-"),
                                                   QRegularExpression::CaseInsensitiveOption);
        if (hashPrefix.match(run).hasMatch())
            continue;
        const QStringView lead = text.mid(std::max<qsizetype>(0, runStart - 8), std::min<qsizetype>(8, runStart));
        if (lead.endsWith(u"SHA256:") || lead.endsWith(u"SHA1:") || lead.endsWith(u"MD5:") || lead.endsWith(u"sha256:")
            || lead.endsWith(u"sha1:"))
            continue;
        {
            QString joined = run.toString();
            joined.remove(u'\n');
            joined.remove(u'\r');
            const bool isUrlSafe = joined.contains(u'-') || joined.contains(u'_');
            const auto decoded = QByteArray::fromBase64Encoding(
                joined.toLatin1(), (isUrlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding)
                                       | QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && decoded.decoded.size() >= 12) {
                switch (kindOfDecoded(decoded.decoded)) {
                case Decoded::publicData:
                    continue;
                case Decoded::text: {
                    const QString inner = QString::fromUtf8(decoded.decoded);
                    // Looked at as text once: what it encodes is not decoded again.
                    QList<Span> innerSpans;
                    findPrivateKeys(inner, innerSpans);
                    findPatterned(inner, innerSpans);
                    findLabelledValues(inner, innerSpans);
                    if (!innerSpans.isEmpty())
                        addSpan(spans, runStart, length);
                    continue; // text that holds no secret is no secret by its shape either
                }
                case Decoded::binary:
                    break;
                }
            }
        }
        // A wrapped block is judged by its first line.
        if (hasSecretShape(run.left(firstLength)))
            addSpan(spans, runStart, length);
    }
}

QList<Span> merged(QList<Span> spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Span> result;
    for (const Span &span : spans) {
        if (!result.isEmpty() && span.start <= result.last().start + result.last().length) {
            Span &last = result.last();
            last.length = std::max(last.start + last.length, span.start + span.length) - last.start;
        } else {
            result.append(span);
        }
    }
    return result;
}

QList<Span> findInText(QStringView text)
{
    QList<Span> spans;
    findPrivateKeys(text, spans);
    findPatterned(text, spans);
    findLabelledValues(text, spans);
    spans = merged(spans);
    QList<Span> shaped;
    findShapes(text, spans, publicBlocks(text), shaped);
    return merged(spans + shaped);
}

// What a dump shows (`xxd`, `od -c`, `hexdump -C`) is looked at as the bytes it shows, once: as
// UTF-8 where they are, else one character a byte. A secret found there takes every line that
// shows a byte of it.
void findInDumps(QStringView text, QList<Span> &spans)
{
    for (const OutputDumps::Block &block : OutputDumps::blocksIn(text)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString shown = decoder.decode(block.bytes);
        if (decoder.hasError())
            shown = QString::fromLatin1(block.bytes);
        // Where a character's bytes start: found values are few, so this is counted for them only.
        const bool isByteForByte = shown.size() == block.bytes.size();
        const auto byteAt = [&shown, isByteForByte](qsizetype at) {
            return isByteForByte ? at : QStringView(shown).left(at).toUtf8().size();
        };
        for (const Span &found : findInText(shown)) {
            const qsizetype firstByte = byteAt(found.start);
            const qsizetype endByte = byteAt(found.start + found.length);
            for (const OutputDumps::Line &line : block.lines) {
                if (line.firstByte < endByte && firstByte < line.endByte)
                    addSpan(spans, line.start, line.end - line.start);
            }
        }
    }
}

} // namespace

QList<Span> OutputSecrets::find(QStringView text)
{
    QList<Span> spans = findInText(text);
    findInDumps(text, spans);
    return merged(spans);
}

std::optional<QString> OutputSecrets::withheld(const QString &text)
{
    const QList<Span> spans = find(text);
    if (spans.isEmpty())
        return std::nullopt;
    QString result;
    result.reserve(text.size() + 64);
    qsizetype at = 0;
    for (const Span &span : spans) {
        result += QStringView(text).mid(at, span.start - at);
        result += withheldMark();
        at = span.start + span.length;
    }
    result += QStringView(text).mid(at);
    if (!result.endsWith(u'\n'))
        result += u'\n';
    result += withheldNote();
    return result;
}

} // namespace olto
