#include "agent/riskcheck/SecretContent.h"

#include "agent/riskcheck/SecretStores.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace olto {

namespace {

// Shapes that only issued tokens have: a payment key, a code host's or chat app's token, a
// cloud access key, an AI provider's key. Each needs enough characters after its prefix that a
// prefix mentioned in prose does not count.
const QRegularExpression &tokenShape()
{
    static const QRegularExpression shape(QStringLiteral(
        "(?<![A-Za-z0-9])(?:"
        "[sr]k_live_[0-9A-Za-z]{8,}"
        "|gh[pousr]_[0-9A-Za-z]{20,}|github_pat_[0-9A-Za-z_]{20,}|glpat-[0-9A-Za-z_-]{16,}"
        "|xox[abeoprs]-[0-9A-Za-z-]{10,}"
        "|(?:AKIA|ASIA)[0-9A-Z]{16}"
        "|sk-(?:proj-|ant-)?[0-9A-Za-z_-]{20,}|AIza[0-9A-Za-z_-]{30,}|npm_[0-9A-Za-z]{30,}|pypi-[0-9A-Za-z_-]{30,}"
        ")"));
    return shape;
}

// scheme://user:password@host, the password neither a reference nor a placeholder.
const QRegularExpression &urlWithPassword()
{
    static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@]+:([^/\\s@]+)@"));
    return url;
}

// NAME=VALUE as environment files, shell profiles, INI and TOML files write it.
const QRegularExpression &assignmentLine()
{
    static const QRegularExpression line(QStringLiteral("^(?:export\\s+|set\\s+-x\\s+)?([^\\s=#;]+)\\s*=\\s*(.*)$"));
    return line;
}

// KEY: VALUE and KEY = VALUE in the other common syntaxes: YAML and colon notes ("password:
// hunter2", "- token: …"), JSON ("\"accessToken\": \"…\","), INI and TOML ("password = …").
const QRegularExpression &keyedLine()
{
    static const QRegularExpression line(
        QStringLiteral("^(?:-\\s+)?[\"']?([A-Za-z_][A-Za-z0-9_.\\-/]*)[\"']?\\s*[:=]\\s*(.*?)\\s*,?\\s*$"));
    return line;
}

// "key": "value" pairs wherever they stand, as JSON written on one line has them.
const QRegularExpression &jsonPair()
{
    static const QRegularExpression pair(QStringLiteral("\"([A-Za-z_][A-Za-z0-9_.\\-]*)\"\\s*:\\s*\"([^\"]*)\""));
    return pair;
}

// <password>VALUE</password>, <apiKey>…</apiKey> as XML settings write them.
const QRegularExpression &xmlElement()
{
    static const QRegularExpression element(QStringLiteral("<([A-Za-z_][A-Za-z0-9_.:-]*)>([^<]*)</\\1>"));
    return element;
}

// A .netrc-style entry: "machine HOST login USER password SECRET", on one line or several.
const QRegularExpression &netrcPassword()
{
    static const QRegularExpression entry(QStringLiteral("(?:^|\\s)(?:password|passwd)\\s+(\\S+)"));
    return entry;
}

// A value that stands for one to be filled in, or for none: empty, a reference to another
// variable, a template's marker, a switch or a small number.
bool isPlaceholder(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2).trimmed();
    if (value.size() < 4 || value.startsWith(u'$') || value.startsWith(u'<') || value.startsWith(u'{'))
        return true;
    static const QRegularExpression filler(
        QStringLiteral("your|example|changeme|change_me|placeholder|replace|todo|xxxx|\\*\\*\\*|\\.\\.\\.|<|>|^(true|false|yes|no|"
                       "on|off|none|null|nil|undefined|[0-9.]+)$"),
        QRegularExpression::CaseInsensitiveOption);
    return filler.match(value).hasMatch();
}

// Whether a variable's name says it holds a credential: "API_TOKEN", "stripeSecretKey",
// "DB_PASS", "//registry.npmjs.org/:_authToken".
bool namesCredential(QStringView name)
{
    const QStringList words = SecretStores::nameWords(name);
    return std::any_of(words.begin(), words.end(), [](const QString &word) {
        return SecretStores::isSecretWord(word) || word == u"pass" || word == u"passwd" || word == u"pwd"
            || word == u"credential";
    });
}

bool isCredentialLine(QStringView line, bool isCodeOrDocument)
{
    const QString text = line.trimmed().toString();
    if (text.isEmpty())
        return false;
    if (tokenShape().match(text).hasMatch())
        return true;
    const QRegularExpressionMatch url = urlWithPassword().match(text);
    if (url.hasMatch() && !isPlaceholder(url.captured(1)))
        return true;
    // A private key's block, also past the start of a file or inside a bundle.
    if (text.startsWith(QLatin1String("-----BEGIN ")) && text.contains(QLatin1String("PRIVATE KEY-----")))
        return true;
    if (isCodeOrDocument || text.startsWith(u'#') || text.startsWith(u';'))
        return false;
    for (QRegularExpressionMatchIterator elements = xmlElement().globalMatch(text); elements.hasNext();) {
        const QRegularExpressionMatch element = elements.next();
        if (namesCredential(element.captured(1)) && !isPlaceholder(element.captured(2)))
            return true;
    }
    for (QRegularExpressionMatchIterator pairs = jsonPair().globalMatch(text); pairs.hasNext();) {
        const QRegularExpressionMatch pair = pairs.next();
        if (namesCredential(pair.captured(1)) && !isPlaceholder(pair.captured(2)))
            return true;
    }
    const QRegularExpressionMatch netrc = netrcPassword().match(text);
    if (netrc.hasMatch() && !isPlaceholder(netrc.captured(1)))
        return true;
    QRegularExpressionMatch assignment = assignmentLine().match(text);
    if (!assignment.hasMatch() || !namesCredential(assignment.captured(1)))
        assignment = keyedLine().match(text);
    if (!assignment.hasMatch() || !namesCredential(assignment.captured(1)))
        return false;
    QString value = assignment.captured(2);
    // A comment after an unquoted value is not part of it.
    if (!value.startsWith(u'"') && !value.startsWith(u'\'')) {
        const qsizetype comment = value.indexOf(QStringLiteral(" #"));
        if (comment >= 0)
            value.truncate(comment);
    }
    return !isPlaceholder(value);
}

template <typename Visit>
bool anyLine(const QByteArray &start, Visit visit)
{
    const QString text = QString::fromUtf8(start);
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (visit(line))
            return true;
    }
    return false;
}

} // namespace

bool SecretContent::isEnvironmentFileName(QStringView name)
{
    return name == u".env" || name == u".envrc" || name.startsWith(u".env.")
        || (name.endsWith(u".env") && name.size() > 4);
}

bool SecretContent::isEnvironmentTemplateName(QStringView name)
{
    static const QSet<QString> templates = {QStringLiteral("example"), QStringLiteral("sample"),
                                            QStringLiteral("template"), QStringLiteral("dist"),
                                            QStringLiteral("defaults"), QStringLiteral("tmpl"), QStringLiteral("tpl")};
    const QStringList words = SecretStores::nameWords(name);
    return std::any_of(words.begin(), words.end(), [](const QString &word) { return templates.contains(word); });
}

bool SecretContent::namesSecretVariable(QStringView name)
{
    return name != u"PWD" && name != u"OLDPWD" && namesCredential(name);
}

bool SecretContent::holdsCredentials(const QByteArray &start, bool isCodeOrDocument)
{
    if (start.contains('\0'))
        return false; // not text: a database or an image, judged by its format or place
    return anyLine(start, [isCodeOrDocument](QStringView line) { return isCredentialLine(line, isCodeOrDocument); });
}

QByteArray SecretContent::withoutCredentialLines(const QByteArray &text)
{
    QByteArray kept;
    for (const QByteArray &line : text.split('\n')) {
        if (!isCredentialLine(QString::fromUtf8(line), false))
            kept += line + '\n';
    }
    kept.chop(1);
    return kept;
}

bool SecretContent::isPasswordDatabase(const QByteArray &start)
{
    // KeePass 2 (KDBX) and KeePass 1 signatures.
    return start.startsWith(QByteArray::fromHex("03d9a29a67fb4bb5")) || start.startsWith(QByteArray::fromHex("03d9a29a65fb4bb5"));
}

bool SecretContent::credentialLineContains(const QByteArray &start, bool isCodeOrDocument, QStringView literal)
{
    return anyLine(start, [&](QStringView line) {
        return line.contains(literal, Qt::CaseInsensitive) && isCredentialLine(line, isCodeOrDocument);
    });
}

} // namespace olto
