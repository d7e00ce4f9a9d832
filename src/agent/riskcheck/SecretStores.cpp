#include "agent/riskcheck/SecretStores.h"

#include "agent/riskcheck/SecretContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
    u".aws/sso/cache",
    u".aws/cli/cache",
    u".azure",
    u".netrc",
    u".authinfo",
    u".authinfo.gpg",
    u".git-credentials",
    u".config/git/credentials",
    u".config/gh/hosts.yml",
    u".config/hub",
    u".config/glab-cli/config.yml",
    u".config/gcloud",
    u".config/rclone/rclone.conf",
    u".config/containers/auth.json",
    u".config/doctl/config.yaml",
    u".config/filezilla/sitemanager.xml",
    u".config/filezilla/recentservers.xml",
    u".docker/config.json",
    u".kube/config",
    u".local/share/keyrings",
    u".local/share/kwalletd",
    u".kde/share/apps/kwallet",
    u".password-store",
    u".pgpass",
    u".npmrc",
    u".pypirc",
    u".my.cnf",
    u".mylogin.cnf",
    u".vault-token",
    u".s3cfg",
    u".boto",
    u".gem/credentials",
    u".cargo/credentials",
    u".cargo/credentials.toml",
    u".terraform.d/credentials.tfrc.json",
    u".purple/accounts.xml",
    u".electrum/wallets",
    u".bitcoin/wallet.dat",
    u".bitcoin/wallets",
    u".ethereum/keystore",
    // Mail, display and build tools' logins, and password managers' own folders.
    u".msmtprc",
    u".config/msmtp/config",
    u".Xauthority",
    u".m2/settings.xml",
    u".m2/settings-security.xml",
    u".gradle/gradle.properties",
    u".composer/auth.json",
    u".config/composer/auth.json",
    u".yarnrc",
    u".yarnrc.yml",
    u".config/1Password",
    u".config/Bitwarden",
    u".config/Bitwarden CLI",
    u".config/KeePassXC",
    u".local/share/keepassxc",
    u".local/share/TelegramDesktop/tdata",
    u".config/Signal/config.json",
    u".config/Signal/sql",
    // Mail kept as files: what people wrote and received, reset links and codes among it.
    u"Maildir",
    u".maildir",
    u".mail",
    u".local/share/evolution/mail",
    u".local/share/mail",
};

// Folders under which stores are found by name at any depth: keys, browser and mail profiles in
// every packaging (snap and flatpak keep a profile below their own folders).
constexpr QStringView storeFolders[] = {
    u".ssh", u".gnupg", u".mozilla", u".thunderbird", u".librewolf", u".waterfox", u"snap", u".var/app",
    u".config/google-chrome", u".config/google-chrome-beta", u".config/google-chrome-unstable",
    u".config/chromium", u".config/BraveSoftware", u".config/vivaldi", u".config/opera",
    u".config/microsoft-edge", u".config/Slack", u".config/discord", u".config/Signal",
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

// Logins and keys, and what a profile keeps of a person's browsing: history, form data, open
// sessions.
bool isFirefoxStoreName(QStringView name)
{
    return isStoreName(name, {u"logins.json", u"logins-backup.json", u"key4.db", u"key3.db", u"cookies.sqlite",
                              u"signons.sqlite", u"places.sqlite", u"formhistory.sqlite", u"webappsstore.sqlite",
                              u"sessionstore.jsonlz4", u"sessionstore.js"});
}

bool isChromiumStoreName(QStringView name)
{
    return isStoreName(name, {u"Login Data", u"Login Data For Account", u"Cookies", u"Local State", u"Web Data", u"History",
                              u"Visited Links", u"Top Sites", u"Shortcuts", u"Current Session", u"Last Session",
                              u"Current Tabs", u"Last Tabs"});
}

// Folders of a profile that hold its open sessions, or a mail program's messages (Thunderbird's
// Mail and ImapMail).
bool isProfileStoreFolder(QStringView name, bool inFirefoxProfile, bool inChromiumProfile)
{
    return (inFirefoxProfile && (name == u"sessionstore-backups" || name == u"Mail" || name == u"ImapMail"))
        || (inChromiumProfile && name == u"Sessions");
}

// Profiles of Firefox and its kin (Thunderbird among them), wherever their packaging puts them.
bool isFirefoxFolder(QStringView name)
{
    return name == u".mozilla" || name == u".thunderbird" || name == u".librewolf" || name == u".waterfox";
}

// Profiles of Chromium and the browsers and desktop programs built on it, in any packaging.
bool isChromiumFolder(QStringView name)
{
    static const QStringList kinds = {QStringLiteral("chrom"), QStringLiteral("brave"), QStringLiteral("vivaldi"),
                                      QStringLiteral("opera"), QStringLiteral("edge"), QStringLiteral("slack"),
                                      QStringLiteral("discord"), QStringLiteral("signal")};
    return std::any_of(kinds.begin(), kinds.end(),
                       [name](const QString &kind) { return name.contains(kind, Qt::CaseInsensitive); });
}

// Where programs built on a browser engine keep what pages and chat apps stored, logins among it.
bool isWebStorageFolder(QStringView name)
{
    return name == u"Local Storage" || name == u"Session Storage" || name == u"IndexedDB";
}

// An editor's state database keeps the tokens of the accounts its extensions signed in with.
bool isEditorStateName(QStringView name)
{
    return isStoreName(name, {u"state.vscdb", u"state.vscdb.backup"});
}

// Shell and interpreter histories: what was typed, passwords and tokens on command lines too.
bool isHistoryName(QStringView name)
{
    return (name.startsWith(u'.') && name.endsWith(u"history")) || name == u"fish_history" || name == u".histfile";
}

bool isSameOrInside(QStringView path, QStringView folder)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/');
}

} // namespace

// The words a file or folder name is made of: "deploy-key.pem" is deploy, key, pem;
// "apiToken" is api, token.
QStringList SecretStores::nameWords(QStringView name)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!c.isLetterOrNumber()) {
            if (!word.isEmpty())
                words.append(word.toLower());
            word.clear();
            continue;
        }
        if (c.isUpper() && i > 0 && name[i - 1].isLower() && !word.isEmpty()) {
            words.append(word.toLower());
            word.clear();
        }
        word += c;
    }
    if (!word.isEmpty())
        words.append(word.toLower());
    return words;
}

bool SecretStores::isSecretWord(const QString &word)
{
    static const QSet<QString> words = {
        QStringLiteral("credential"), QStringLiteral("credentials"), QStringLiteral("creds"),
        QStringLiteral("secret"), QStringLiteral("secrets"), QStringLiteral("token"), QStringLiteral("tokens"),
        QStringLiteral("password"), QStringLiteral("passwords"), QStringLiteral("passphrase"),
        QStringLiteral("key"), QStringLiteral("keys"), QStringLiteral("apikey"), QStringLiteral("apikeys"),
        QStringLiteral("authtoken"), QStringLiteral("accesstoken"), QStringLiteral("privkey"),
        QStringLiteral("privatekey"), QStringLiteral("secretkey"), QStringLiteral("keyfile"),
        QStringLiteral("keystore"), QStringLiteral("ppk"), QStringLiteral("p12"), QStringLiteral("pfx"),
        QStringLiteral("jks"), QStringLiteral("kdbx")};
    return words.contains(word);
}

// Source code and documents: a project's own `tokenizer.py`, `password_reset.py` or
// `api-keys.md` is about keys and passwords, not one of them.
bool SecretStores::isCodeOrDocumentName(QStringView name)
{
    static const QSet<QString> extensions = {
        QStringLiteral("c"), QStringLiteral("h"), QStringLiteral("cc"), QStringLiteral("cpp"), QStringLiteral("cxx"),
        QStringLiteral("hpp"), QStringLiteral("hh"), QStringLiteral("hxx"), QStringLiteral("m"), QStringLiteral("mm"),
        QStringLiteral("py"), QStringLiteral("pyi"), QStringLiteral("js"), QStringLiteral("mjs"), QStringLiteral("cjs"),
        QStringLiteral("jsx"), QStringLiteral("ts"), QStringLiteral("tsx"), QStringLiteral("rs"), QStringLiteral("go"),
        QStringLiteral("java"), QStringLiteral("kt"), QStringLiteral("kts"), QStringLiteral("scala"),
        QStringLiteral("swift"), QStringLiteral("rb"), QStringLiteral("php"), QStringLiteral("pl"), QStringLiteral("pm"),
        QStringLiteral("lua"), QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("fish"),
        QStringLiteral("cs"), QStringLiteral("fs"), QStringLiteral("dart"), QStringLiteral("ex"), QStringLiteral("exs"),
        QStringLiteral("erl"), QStringLiteral("hs"), QStringLiteral("ml"), QStringLiteral("clj"), QStringLiteral("el"),
        QStringLiteral("vim"), QStringLiteral("r"), QStringLiteral("jl"), QStringLiteral("zig"), QStringLiteral("sql"),
        QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("css"), QStringLiteral("scss"),
        QStringLiteral("vue"), QStringLiteral("svelte"), QStringLiteral("md"), QStringLiteral("markdown"),
        QStringLiteral("rst"), QStringLiteral("adoc"), QStringLiteral("tex"), QStringLiteral("qml"),
        QStringLiteral("cmake"), QStringLiteral("pdf"), QStringLiteral("svg"), QStringLiteral("png")};
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && extensions.contains(name.mid(dot + 1).toString().toLower());
}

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
    const QList<QStringView> all = absolutePath.split(u'/', Qt::SkipEmptyParts);
    if (all.isEmpty())
        return false;
    const QStringView name = all.last();
    if (isHistoryName(name) || name == u"wallet.dat" || isEditorStateName(name))
        return true;
    // A program's environment, the login shell's tokens among it (/proc/self/environ).
    if (all.first() == u"proc" && name == u"environ")
        return true;
    // A web page's or a chat app's stored logins: the storage folders of every browser engine
    // profile and desktop program built on one, wherever it keeps them.
    for (qsizetype i = 0; i + 1 < all.size(); ++i) {
        if (isWebStorageFolder(all[i]) && i > 0)
            return true;
    }
    // Container registries' logins, kept in the runtime folder as often as in the home folder.
    if (name == u"auth.json" && all.size() >= 2 && all[all.size() - 2] == u"containers")
        return true;
    // A key folder wherever it lies (an old laptop's home copied into this one, a mounted disk).
    for (qsizetype i = 0; i + 1 < all.size(); ++i) {
        if (all[i] == u".ssh")
            return !isPublicSshName(all[i + 1]);
        if (all[i] == u".gnupg" && (all[i + 1] == u"private-keys-v1.d" || all[i + 1] == u"secring.gpg"))
            return true;
    }
    // A browser's or mail program's store, in whatever packaging.
    bool inFirefoxProfile = false;
    bool inChromiumProfile = false;
    for (qsizetype k = 0; k + 1 < all.size(); ++k) {
        inFirefoxProfile = inFirefoxProfile || isFirefoxFolder(all[k]);
        inChromiumProfile = inChromiumProfile || isChromiumFolder(all[k]);
    }
    if ((inFirefoxProfile && isFirefoxStoreName(name)) || (inChromiumProfile && isChromiumStoreName(name)))
        return true;
    for (qsizetype k = 1; k < all.size(); ++k) {
        if (isProfileStoreFolder(all[k], inFirefoxProfile, inChromiumProfile))
            return true;
    }
    const std::optional<QStringView> inside = inHome(absolutePath);
    if (!inside || inside->isEmpty())
        return false;
    for (const QStringView store : fixedStores) {
        if (isSameOrInside(*inside, store))
            return true;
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
        return absoluteFolder.split(u'/').contains(u".ssh");
    if (inside->isEmpty())
        return true;
    for (const QStringView store : fixedStores) {
        if (isSameOrInside(store, *inside))
            return true;
    }
    for (const QStringView store : storeFolders) {
        if (isSameOrInside(store, *inside) || isSameOrInside(*inside, store))
            return true;
    }
    const QList<QStringView> parts = inside->split(u'/');
    return parts.contains(u".ssh") || parts.contains(u".mozilla") || parts.contains(u".thunderbird");
}

bool SecretStores::isSecretName(QStringView absolutePath) const
{
    const QList<QStringView> parts = absolutePath.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const QStringView name = parts.last();
    if (name.endsWith(u".pub") || isCodeOrDocumentName(name))
        return false;
    // The file's own name, and the folders it lies in below the home folder (or all of them
    // elsewhere): "~/proj/secrets/prod.yaml", "~/Documents/api-token.txt".
    qsizetype first = 0;
    if (absolutePath.startsWith(m_home + u'/'))
        first = m_home.count(u'/');
    for (qsizetype i = first; i < parts.size(); ++i) {
        const QStringList words = nameWords(parts[i]);
        if (std::any_of(words.begin(), words.end(), isSecretWord))
            return true;
    }
    return false;
}

bool SecretStores::startsWithPrivateKey(const QByteArray &start)
{
    static const QRegularExpression header(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY( BLOCK)?-----"));
    const QByteArray head = start.left(SecretContent::maxBytesLooked);
    return head.contains("PuTTY-User-Key-File-")
        || (head.contains("PRIVATE KEY") && header.match(QString::fromLatin1(head)).hasMatch());
}

bool SecretStores::holdsSecret(const QString &absolutePath) const
{
    const QString path = QDir::cleanPath(absolutePath);
    if (isSecretPath(path))
        return true;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty() && canonical != path && isSecretPath(canonical))
        return true;
    if (info.isFile() && (isSecretName(path) || (!canonical.isEmpty() && isSecretName(canonical))))
        return true;
    return holdsSecretContent(path);
}

namespace {

// How much of a file is read at once when it is read through; its first piece is small, enough to
// tell text from what is not (a picture, a program, an archive has a zero byte in its header), so
// that a home full of photos costs a walk little.
constexpr qint64 firstPieceBytes = 4 * 1024;
constexpr qint64 pieceBytes = 1024 * 1024;
// A token in a database's pages may lie across two pieces; none is longer than this.
constexpr qint64 tokenOverlapBytes = 16 * 1024;

// Reads a file's content piece by piece, a gzip stream's unpacked, no more than a bound in all.
class ContentReader {
public:
    ContentReader(int fd, qint64 maxBytes)
        : m_maxBytes(maxBytes)
    {
        m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }
    ~ContentReader()
    {
        if (m_isUnpacking)
            inflateEnd(&m_stream);
    }
    ContentReader(const ContentReader &) = delete;
    ContentReader &operator=(const ContentReader &) = delete;

    // The next piece; empty at the end, at the bound or when a gzip stream breaks.
    QByteArray next()
    {
        const qint64 allowed = std::min(m_given == 0 ? firstPieceBytes : pieceBytes, m_maxBytes - m_given);
        if (allowed <= 0)
            return QByteArray();
        if (!m_isUnpacking) {
            QByteArray piece = m_file.read(allowed);
            m_given += piece.size();
            return piece;
        }
        QByteArray out(allowed, Qt::Uninitialized);
        m_stream.next_out = reinterpret_cast<Bytef *>(out.data());
        m_stream.avail_out = uInt(out.size());
        while (m_stream.avail_out > 0 && !m_hasEnded) {
            if (m_stream.avail_in == 0) {
                m_packed = m_file.read(pieceBytes);
                if (m_packed.isEmpty())
                    break;
                m_stream.next_in = reinterpret_cast<Bytef *>(m_packed.data());
                m_stream.avail_in = uInt(m_packed.size());
            }
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            m_hasEnded = result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR);
        }
        out.truncate(out.size() - qsizetype(m_stream.avail_out));
        m_given += out.size();
        return out;
    }
    // From here on, what comes out is the gzip stream's unpacked text, from its start.
    bool unpack()
    {
        if (!m_file.seek(0) || inflateInit2(&m_stream, 16 + MAX_WBITS) != Z_OK)
            return false;
        m_isUnpacking = true;
        m_given = 0;
        return true;
    }
    // Whether everything the file holds was given.
    bool isAtEnd() const { return m_isUnpacking ? m_hasEnded || (m_stream.avail_in == 0 && m_file.atEnd()) : m_file.atEnd(); }
    bool isPacked() const { return m_isUnpacking; }
    qint64 given() const { return m_given; }
    qint64 size() const { return m_file.size(); }

private:
    QFile m_file;
    qint64 m_maxBytes;
    qint64 m_given = 0;
    bool m_isUnpacking = false;
    bool m_hasEnded = false;
    z_stream m_stream{};
    QByteArray m_packed;
};

} // namespace

bool SecretStores::holdsSecretContent(const QString &path, qsizetype maxBytes)
{
    return lookAtContent(path, maxBytes, ContentReach::Start).holdsSecret;
}

SecretStores::ContentLook SecretStores::lookAtContent(const QString &path, qint64 maxBytes, ContentReach reach)
{
    ContentLook look;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return look; // a folder, a device or a pipe is never opened here
    const QString name = info.fileName();
    const QString target = info.isSymLink() ? QFileInfo(info.canonicalFilePath()).fileName() : name;
    for (const QString &judged : {name, target}) {
        if (SecretContent::isEnvironmentFileName(judged) && !SecretContent::isEnvironmentTemplateName(judged)) {
            look.holdsSecret = true;
            return look;
        }
    }
    // Never waits for a pipe's writer, and never reads what is not a plain file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return look;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        ::close(fd);
        return look;
    }
    ContentReader reader(fd, maxBytes);
    QByteArray piece = reader.next();
    QString judgedName = target;
    // A compressed note or backup ("secrets.txt.gz") is judged by what it holds.
    if (piece.startsWith("\x1f\x8b") && reader.unpack()) {
        piece = reader.next();
        if (judgedName.endsWith(QLatin1String(".gz")))
            judgedName.chop(3);
    }
    const auto finish = [&](bool holdsSecret) {
        look.holdsSecret = holdsSecret;
        look.bytesRead = reader.given();
        look.isReadThrough = holdsSecret || reader.isAtEnd();
        return look;
    };
    if (startsWithPrivateKey(piece) || SecretContent::isPasswordDatabase(piece))
        return finish(true);
    const bool isDatabase = piece.startsWith(QByteArrayView("SQLite format 3\0", 16));
    if (!isDatabase && piece.contains('\0')) {
        look.bytesRead = reader.given();
        return look; // not text: an image, a program, an archive, judged by its name or place
    }
    // What cannot be read through within the bound is not read at all: it counts as unread.
    if (reach == ContentReach::Whole && !reader.isPacked() && reader.size() > maxBytes)
        return finish(false);
    if (isDatabase) {
        QByteArray tail;
        while (!piece.isEmpty()) {
            const QByteArray pages = tail + piece;
            if (SecretContent::holdsTokens(pages) || SecretContent::namesCredentialColumns(pages))
                return finish(true);
            tail = pages.right(tokenOverlapBytes);
            piece = reader.next();
        }
        return finish(false);
    }
    SecretContent::Scan scan(isCodeOrDocumentName(judgedName));
    while (!piece.isEmpty()) {
        if (scan.add(piece))
            return finish(true);
        piece = reader.next();
    }
    return finish(scan.finish());
}

} // namespace olto
