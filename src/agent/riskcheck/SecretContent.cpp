#include "agent/riskcheck/SecretContent.h"

#include "agent/riskcheck/SecretStores.h"
#include "agent/riskcheck/TokenShapes.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace olto {

namespace {

// scheme://user:password@host, the password neither a reference nor a placeholder.
const QRegularExpression &urlWithPassword()
{
    static const QRegularExpression url(riskcheck::TokenShapes::urlPasswordPattern());
    return url;
}

// A request's credential written out: "Authorization: Bearer …", as a header in a note, a tool's
// settings or a repository's http.extraHeader.
const QRegularExpression &authorizationHeader()
{
    static const QRegularExpression header(
        QStringLiteral("authorization[\"']?\\s*[:=]\\s*[\"']?(?:bearer|basic|token)\\s+([A-Za-z0-9._~+/=-]{8,})"),
        QRegularExpression::CaseInsensitiveOption);
    return header;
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
    if (riskcheck::TokenShapes::expression().match(text).hasMatch())
        return true;
    const QRegularExpressionMatch url = urlWithPassword().match(text);
    if (url.hasMatch() && !isPlaceholder(url.captured(1)))
        return true;
    // A private key's block, also past the start of a file or inside a bundle.
    if (text.startsWith(QLatin1String("-----BEGIN ")) && text.contains(QLatin1String("PRIVATE KEY-----")))
        return true;
    if (isCodeOrDocument || text.startsWith(u'#') || text.startsWith(u';'))
        return false;
    const QRegularExpressionMatch header = authorizationHeader().match(text);
    if (header.hasMatch() && !isPlaceholder(header.captured(1)))
        return true;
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

// What a credential line has in it at least, whatever else: a word of a credential's name, a
// token's prefix, a URL, a key's header. Text is looked at for these first, and only the lines
// that have one are judged in full: a large file is mostly lines that have none.
const QRegularExpression &credentialHints(bool isCodeOrDocument)
{
    const auto hints = [](bool inCode) {
        QStringList alternatives = riskcheck::TokenShapes::prefixes();
        alternatives << QStringLiteral("://") << QStringLiteral("-----BEGIN");
        if (!inCode) {
            alternatives << QStringLiteral("cred") << QStringLiteral("secret") << QStringLiteral("token")
                         << QStringLiteral("pass") << QStringLiteral("key") << QStringLiteral("pwd")
                         << QStringLiteral("ppk") << QStringLiteral("p12") << QStringLiteral("pfx")
                         << QStringLiteral("jks") << QStringLiteral("kdbx") << QStringLiteral("priv")
                         << QStringLiteral("authorization");
        }
        return QRegularExpression(alternatives.join(u'|'), inCode ? QRegularExpression::NoPatternOption
                                                                 : QRegularExpression::CaseInsensitiveOption);
    };
    static const QRegularExpression inText = hints(false);
    static const QRegularExpression inCode = hints(true);
    return isCodeOrDocument ? inCode : inText;
}

// The words of a database table's name or columns that say it keeps credentials: a "key" alone
// is every table's primary key.
bool namesCredentialColumn(const QStringList &words)
{
    static const QSet<QString> credentialWords = {
        QStringLiteral("password"), QStringLiteral("passwords"), QStringLiteral("passwd"), QStringLiteral("passphrase"),
        QStringLiteral("pwd"), QStringLiteral("secret"), QStringLiteral("secrets"), QStringLiteral("token"),
        QStringLiteral("tokens"), QStringLiteral("credential"), QStringLiteral("credentials"), QStringLiteral("creds"),
        QStringLiteral("cookie"), QStringLiteral("cookies"), QStringLiteral("apikey"), QStringLiteral("accesstoken"),
        QStringLiteral("authtoken"), QStringLiteral("privatekey"), QStringLiteral("secretkey")};
    static const QSet<QString> keyKinds = {QStringLiteral("api"), QStringLiteral("private"), QStringLiteral("secret"),
                                           QStringLiteral("access"), QStringLiteral("signing")};
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (credentialWords.contains(words[i]))
            return true;
        if (i > 0 && words[i] == u"key" && keyKinds.contains(words[i - 1]))
            return true;
    }
    return false;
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

bool SecretContent::holdsCredentials(const QByteArray &start, bool isCodeOrDocument)
{
    if (start.contains('\0'))
        return false; // not text: a database or an image, judged by its format or place
    Scan scan(isCodeOrDocument);
    scan.add(start);
    return scan.finish();
}

bool SecretContent::Scan::add(QByteArrayView piece)
{
    if (m_hasFound)
        return true;
    m_rest.append(piece);
    const qsizetype lineEnd = m_rest.lastIndexOf('\n');
    if (lineEnd >= 0) {
        judge(QByteArrayView(m_rest).first(lineEnd + 1));
        m_rest.remove(0, lineEnd + 1);
    }
    // A line longer than any credential's is judged in parts that overlap by more than one is long.
    if (!m_hasFound && m_rest.size() > maxLineBytes) {
        judge(m_rest);
        m_rest = m_rest.right(overlapBytes);
    }
    return m_hasFound;
}

bool SecretContent::Scan::finish()
{
    if (!m_hasFound && !m_rest.isEmpty())
        judge(m_rest);
    m_rest.clear();
    return m_hasFound;
}

void SecretContent::Scan::judge(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const QRegularExpression &hints = credentialHints(m_isCodeOrDocument);
    qsizetype from = 0;
    while (from < text.size()) {
        const QRegularExpressionMatch hint = hints.match(text, from);
        if (!hint.hasMatch())
            return;
        const qsizetype at = hint.capturedStart();
        const qsizetype start = at == 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        if (isCredentialLine(QStringView(text).mid(start, end - start), m_isCodeOrDocument)) {
            m_hasFound = true;
            return;
        }
        from = end + 1;
    }
}

bool SecretContent::holdsTokens(QByteArrayView bytes)
{
    const QString text = QString::fromLatin1(bytes);
    if (riskcheck::TokenShapes::expressionInRecords().match(text).hasMatch())
        return true;
    for (QRegularExpressionMatchIterator urls = urlWithPassword().globalMatch(text); urls.hasNext();) {
        if (!isPlaceholder(urls.next().captured(1)))
            return true;
    }
    return false;
}

bool SecretContent::namesCredentialColumns(QByteArrayView bytes)
{
    // The table's name and what its parentheses hold up to the statement's end; a table's
    // schema is kept as its CREATE statement's text.
    static const QRegularExpression table(QStringLiteral("CREATE\\s+TABLE\\s+([^(;]{1,256}\\([^;]{0,8192})"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(bytes);
    for (QRegularExpressionMatchIterator tables = table.globalMatch(text); tables.hasNext();) {
        if (namesCredentialColumn(SecretStores::nameWords(tables.next().captured(1))))
            return true;
    }
    return false;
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

} // namespace olto
