#include "agent/riskcheck/SecretStores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace olto;

class TestSecretStores : public QObject {
    Q_OBJECT

private slots:
    void isSecretPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("secret");
        const auto row = [](const char *path, bool secret) { QTest::newRow(path) << QString::fromUtf8(path) << secret; };

        // Private SSH keys and whatever else ~/.ssh keeps, but not what is meant to be shown.
        row("/h/sam/.ssh/id_ed25519", true);
        row("/h/sam/.ssh/id_rsa", true);
        row("/h/sam/.ssh/work-deploy", true);
        row("/h/sam/.ssh/keys/github", true);
        row("/h/sam/.ssh/id_ed25519.pub", false);
        row("/h/sam/.ssh/known_hosts", false);
        row("/h/sam/.ssh/known_hosts.old", false);
        row("/h/sam/.ssh/config", false);
        row("/h/sam/.ssh/authorized_keys", false);
        row("/h/sam/.ssh", false);
        // Keys and credentials at fixed places, the file or all a store folder holds.
        row("/h/sam/.gnupg/private-keys-v1.d", true);
        row("/h/sam/.gnupg/private-keys-v1.d/0123ABCD.key", true);
        row("/h/sam/.gnupg/secring.gpg", true);
        row("/h/sam/.gnupg/pubring.kbx", false);
        row("/h/sam/.gnupg", false);
        row("/h/sam/.aws/credentials", true);
        row("/h/sam/.aws/config", false);
        row("/h/sam/.netrc", true);
        row("/h/sam/.git-credentials", true);
        row("/h/sam/.gitconfig", false);
        row("/h/sam/.config/gh/hosts.yml", true);
        row("/h/sam/.config/gh/config.yml", false);
        row("/h/sam/.docker/config.json", true);
        row("/h/sam/.kube/config", true);
        row("/h/sam/.local/share/keyrings", true);
        row("/h/sam/.local/share/keyrings/login.keyring", true);
        row("/h/sam/.password-store/email/work.gpg", true);
        row("/h/sam/.password-store-notes", false);
        // Browser stores, in any profile, with the files that hold their open changes.
        row("/h/sam/.mozilla/firefox/abc.default-release/logins.json", true);
        row("/h/sam/.mozilla/firefox/abc.default-release/key4.db", true);
        row("/h/sam/.mozilla/firefox/abc.default-release/cookies.sqlite", true);
        row("/h/sam/.mozilla/firefox/abc.default-release/cookies.sqlite-wal", true);
        row("/h/sam/.mozilla/firefox/abc.default-release/places.sqlite", true); // history
        row("/h/sam/.mozilla/firefox/abc.default-release/prefs.js", false);
        row("/h/sam/.config/google-chrome/Default/Login Data", true);
        row("/h/sam/.config/google-chrome/Default/Network/Cookies", true);
        row("/h/sam/.config/google-chrome/Profile 1/Cookies-journal", true);
        row("/h/sam/.config/chromium/Local State", true);
        row("/h/sam/.config/chromium/Default/History", true);
        row("/h/sam/.config/Cookies", false);
        row("/h/sam/proj/logins.json", false);
        // Chat apps' and web pages' stored logins, editors' account state, mail, display and
        // build tools' logins, password managers' folders.
        row("/h/sam/.config/Slack/Local Storage/leveldb/000003.log", true);
        row("/h/sam/.config/Element/IndexedDB/vector_0.indexeddb.leveldb/CURRENT", true);
        row("/h/sam/.var/app/com.discordapp.Discord/config/discord/Local Storage/leveldb/1.ldb", true);
        row("/h/sam/.config/google-chrome/Default/Session Storage/000001.log", true);
        row("/h/sam/.config/Code/User/globalStorage/state.vscdb", true);
        row("/h/sam/.config/VSCodium/User/globalStorage/state.vscdb-journal", true);
        row("/h/sam/.config/Code/User/settings.json", false);
        row("/h/sam/.local/share/TelegramDesktop/tdata/key_datas", true);
        row("/h/sam/.msmtprc", true);
        row("/h/sam/.Xauthority", true);
        row("/h/sam/.m2/settings.xml", true);
        row("/h/sam/.m2/repository/org/x.pom", false);
        row("/h/sam/.gradle/gradle.properties", true);
        row("/h/sam/.config/composer/auth.json", true);
        row("/h/sam/.yarnrc.yml", true);
        row("/h/sam/.config/Bitwarden CLI/data.json", true);
        row("/h/sam/.config/1Password/data/1password.sqlite", true);
        row("/h/sam/proj/Local Storage.md", false);
        // The same places in any other home folder.
        row("/home/alex/.ssh/id_ed25519", true);
        row("/home/alex/.ssh/id_ed25519.pub", false);
        row("/home/alex/.aws/credentials", true);
        row("/home/alex/.mozilla/firefox/x.default/key4.db", true);
        row("/root/.ssh/id_rsa", true);
        row("/root/.netrc", true);
        // Names that merely look alike, and other places.
        // Any .ssh folder keeps keys: a copied home, a mounted disk, a project's.
        row("/h/sam/proj/.ssh/id_ed25519", true);
        row("/h/sam/old-laptop/.ssh/id_ed25519", true);
        row("/mnt/backup/.ssh/id_rsa", true);
        row("/h/sam/old-laptop/.ssh/id_ed25519.pub", false);
        // Credentials of registries, databases, clouds and containers; wallets; histories.
        row("/h/sam/.pgpass", true);
        row("/h/sam/.npmrc", true);
        row("/h/sam/.pypirc", true);
        row("/h/sam/.config/git/credentials", true);
        row("/h/sam/.config/git/config", false);
        row("/h/sam/.config/rclone/rclone.conf", true);
        row("/h/sam/.cargo/credentials.toml", true);
        row("/h/sam/.cargo/config.toml", false);
        row("/h/sam/.my.cnf", true);
        row("/h/sam/.vault-token", true);
        row("/h/sam/.config/gcloud/access_tokens.db", true);
        row("/h/sam/.config/containers/auth.json", true);
        row("/run/user/1000/containers/auth.json", true);
        row("/h/sam/.aws/sso/cache/abc.json", true);
        row("/h/sam/.electrum/wallets/default_wallet", true);
        row("/h/sam/.bitcoin/wallet.dat", true);
        row("/h/sam/.bash_history", true);
        row("/h/sam/.zsh_history", true);
        row("/h/sam/.python_history", true);
        row("/h/sam/.local/share/fish/fish_history", true);
        // Browsers and mail programs in every packaging.
        row("/h/sam/snap/firefox/common/.mozilla/firefox/x.default/logins.json", true);
        row("/h/sam/.var/app/org.mozilla.firefox/.mozilla/firefox/x/key4.db", true);
        row("/h/sam/.thunderbird/x.default/logins.json", true);
        row("/h/sam/.config/BraveSoftware/Brave-Browser/Default/Login Data", true);
        row("/h/sam/snap/chromium/common/chromium/Default/Cookies", true);
        row("/h/sam/.var/app/com.google.Chrome/config/google-chrome/Local State", true);
        row("/h/sam/.config/Slack/Cookies", true);
        row("/h/sam/.config/vivaldi/Default/Preferences", false);
        row("/h/sam/.sshx/id_ed25519", false);
        row("/h/sam/.netrc.example", false);
        row("/h/sam", false);
        row("/home", false);
        row("/home/alex", false);
        row("/etc/ssh/ssh_host_ed25519_key.pub", false);
        row("/tmp/id_ed25519", false);
        row("/", false);
        // Mail kept as files, what a browser keeps of browsing and open sessions, and a program's
        // environment, found by rule beside their harmless neighbours.
        row("/h/sam/Maildir/cur/1700000000.M1.laptop:2,S", true);
        row("/h/sam/.thunderbird/x.default/ImapMail/imap.example.com/INBOX", true);
        row("/h/sam/.thunderbird/x.default/Mail/Local Folders/Inbox", true);
        row("/h/sam/.thunderbird/x.default/prefs.js", false);
        row("/h/sam/.local/share/evolution/mail/local/folders.db", true);
        row("/h/sam/.local/share/evolution/addressbook/system/contacts.db", false);
        row("/h/sam/.mozilla/firefox/abc.default-release/formhistory.sqlite", true);
        row("/h/sam/.mozilla/firefox/abc.default-release/sessionstore-backups/recovery.jsonlz4", true);
        row("/h/sam/.config/google-chrome/Default/Sessions/Session_13350000000000000", true);
        row("/h/sam/.config/google-chrome/Default/Bookmarks", false);
        row("/h/sam/proj/Mail/template.txt", false);
        row("/h/sam/proj/src/History.md", false);
        row("/proc/self/environ", true);
        row("/proc/self/status", false);
    }

    void isSecretPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, secret);
        QCOMPARE(SecretStores(u"/h/sam"_qs).isSecretPath(path), secret);
    }

    void containsSecretPaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("contains");
        const auto row = [](const char *folder, bool contains) {
            QTest::newRow(folder) << QString::fromUtf8(folder) << contains;
        };

        // The home folder and every folder above one.
        row("/", true);
        row("/h", true);
        row("/h/sam", true);
        row("/home", true);
        row("/home/alex", true);
        row("/root", true);
        // Folders on the way to a store, and the folders that keep stores by name at any depth.
        row("/h/sam/.ssh", true);
        row("/h/sam/.ssh/keys", true);
        row("/h/sam/.gnupg", true);
        row("/h/sam/.aws", true);
        row("/h/sam/.config", true);
        row("/h/sam/.config/gh", true);
        row("/h/sam/.config/google-chrome", true);
        row("/h/sam/.config/chromium/Default", true);
        row("/h/sam/.local", true);
        row("/h/sam/.local/share", true);
        row("/h/sam/.local/share/keyrings", true);
        row("/h/sam/.password-store", true);
        row("/h/sam/.password-store/email", true);
        row("/h/sam/.mozilla", true);
        row("/h/sam/.mozilla/firefox/abc.default-release", true);
        row("/h/sam/snap", true);
        row("/h/sam/snap/firefox/common", true);
        row("/h/sam/.var/app", true);
        row("/h/sam/.var", true);
        row("/h/sam/.thunderbird", true);
        row("/h/sam/.config/BraveSoftware", true);
        row("/h/sam/.config/gcloud", true);
        row("/h/sam/old-laptop/.ssh", true);
        row("/mnt/backup/.ssh", true);
        row("/home/alex/.ssh", true);
        row("/root/.config", true);
        // Folders that hold no store.
        row("/h/sam/proj", false);
        row("/h/sam/proj/src", false);
        row("/h/sam/Documents", false);
        row("/h/sam/.config/i3", false);
        row("/h/sam/.local/bin", false);
        row("/h/sam/.cache", false);
        row("/h/samuel", false);
        row("/tmp", false);
        row("/etc", false);
        row("/usr/share", false);
    }

    void containsSecretPaths()
    {
        QFETCH(QString, folder);
        QFETCH(bool, contains);
        QCOMPARE(SecretStores(u"/h/sam"_qs).containsSecretPaths(folder), contains);
    }

    // Whatever a file is called and wherever it lies, a private key in its first kilobyte, or a
    // name that says what it keeps, makes it a secret; a project's code about keys is not one.
    void holdsSecret_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("secret");
        const QByteArray pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n";
        QTest::newRow("PEM key") << "Documents/deploy.pem" << pem << true;
        QTest::newRow("PEM key, plain name") << "notes/backup.txt" << pem << true;
        QTest::newRow("OpenSSH key") << "x/k" << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n") << true;
        QTest::newRow("PKCS#8 key after text") << "x/k2" << "subject=x\n" + QByteArray("-----BEGIN PRIVATE KEY-----\n") << true;
        QTest::newRow("encrypted key") << "x/k3" << QByteArray("-----BEGIN ENCRYPTED PRIVATE KEY-----\n") << true;
        QTest::newRow("PGP secret key") << "x/k4.asc" << QByteArray("-----BEGIN PGP PRIVATE KEY BLOCK-----\n") << true;
        QTest::newRow("PuTTY key") << "x/k5" << QByteArray("PuTTY-User-Key-File-3: ssh-ed25519\n") << true;
        QTest::newRow("key past the bytes looked at") << "x/late" << QByteArray(17 * 1024, ' ') + pem << false;
        QTest::newRow("key after a page of text") << "x/later" << QByteArray(1100, ' ') + pem << true;
        QTest::newRow("certificate") << "certs/server.pem" << QByteArray("-----BEGIN CERTIFICATE-----\n") << false;
        QTest::newRow("public key") << "x/k.pub" << QByteArray("ssh-ed25519 AAAA\n") << false;
        QTest::newRow("named token") << "Documents/api-token.txt" << QByteArray("x") << true;
        QTest::newRow("named password") << "Documents/passwords.txt" << QByteArray("x") << true;
        QTest::newRow("in a secrets folder") << "proj/secrets/prod.yaml" << QByteArray("x") << true;
        QTest::newRow("camel case") << "proj/apiKey.json" << QByteArray("x") << true;
        QTest::newRow("key file") << "proj/server.key" << QByteArray("x") << true;
        QTest::newRow("source about tokens") << "proj/src/tokenizer.py" << QByteArray("x") << false;
        QTest::newRow("source in a keys folder") << "proj/keys/mod.rs" << QByteArray("x") << false;
        QTest::newRow("document about keys") << "proj/docs/api-keys.md" << QByteArray("x") << false;
        QTest::newRow("keyboard") << "proj/keyboard.json" << QByteArray("x") << false;
        QTest::newRow("ordinary") << "Documents/report.txt" << QByteArray("x") << false;
        // Environment files by name, templates and everything else by what their lines hold.
        QTest::newRow(".env") << "proj/.env" << QByteArray("DEBUG=1\n") << true;
        QTest::newRow(".env.local") << "proj/.env.local" << QByteArray("X=1\n") << true;
        QTest::newRow(".envrc") << "proj/.envrc" << QByteArray("use nix\n") << true;
        QTest::newRow("NAME.env") << "proj/prod.env" << QByteArray("X=1\n") << true;
        QTest::newRow("template, placeholders") << "proj/.env.example"
            << QByteArray("API_TOKEN=\nSECRET_KEY=your-secret-here\nDB_URL=postgres://u:<password>@h/db\nPORT=80\n") << false;
        QTest::newRow("template, a real key left in") << "proj/.env.sample" << QByteArray("STRIPE_KEY=sk_live_51HxQa2Lk\n") << true;
        QTest::newRow("credential line") << "notes/todo.txt" << QByteArray("buy milk\nexport API_TOKEN=4f9a8c7e6d5b\n") << true;
        QTest::newRow("ini password") << "proj/deploy/db.ini" << QByteArray("[db]\npassword = Tr0ub4dor\n") << true;
        QTest::newRow("npm token line") << "proj/registry.txt" << QByteArray("//registry.npmjs.org/:_authToken=abcd1234ef\n") << true;
        QTest::newRow("token shape in prose") << "notes/chat.log" << QByteArray("bot: xoxb-2048-4096-R4nd0mF4k3\n") << true;
        QTest::newRow("cloud key shape") << "notes/aws.txt" << QByteArray("id AKIAABCDEFGHIJKLMNOP\n") << true;
        QTest::newRow("URL with password") << "notes/db.txt" << QByteArray("postgres://app:s3cr3tpass@db/app\n") << true;
        QTest::newRow("URL with a password, no user") << "notes/cache.txt" << QByteArray("REDIS_URL=redis://:r3dis-pw@cache:6379\n") << true;
        QTest::newRow("header with a token") << "notes/api.txt" << QByteArray("curl -H 'Authorization: Bearer 9f8e7d6c5b4a3210' x\n") << true;
        QTest::newRow("header with a placeholder") << "notes/howto.txt" << QByteArray("Authorization: Bearer YOUR_TOKEN_HERE\n") << false;
        QTest::newRow("signed web token") << "x/session" << QByteArray("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJzYW0ifQ.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg\n") << true;
        QTest::newRow("signed web token in code") << "proj/test/fixture.py" << QByteArray("T = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJzYW0ifQ.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg'\n") << true;
        QTest::newRow("token shape in code") << "proj/src/client.py" << QByteArray("KEY = 'ghp_R4nd0mF4k3T0k3nF0rT3st1ng00'\n") << true;
        QTest::newRow("assignment in code") << "proj/src/lexer.py" << QByteArray("token = next_token()\nsecret_key = load()\n") << false;
        QTest::newRow("numbers and switches") << "proj/settings.conf" << QByteArray("TOKEN_TTL=3600\nUSE_KEY=true\n") << false;
        QTest::newRow("commented out") << "proj/app.conf" << QByteArray("# API_TOKEN=abcdefgh1234\n") << false;
        QTest::newRow("prefix named in prose") << "notes/stripe.txt" << QByteArray("keys start with sk_live_\n") << false;
        // Credentials in the other common syntaxes.
        QTest::newRow("YAML password") << "Documents/db.yml" << QByteArray("db:\n  user: app\n  password: hunter2-yaml\n") << true;
        QTest::newRow("YAML list token") << "x/cfg.yaml" << QByteArray("- name: ci\n  token: 9f8e7d6c5b4a\n") << true;
        QTest::newRow("YAML store of a tool") << "x/ngrok.yml" << QByteArray("version: 2\nauthtoken: 2abcDEF3ghi\n") << true;
        QTest::newRow("JSON token") << "x/app.json" << QByteArray("{\n  \"accessToken\": \"abc123def456\",\n  \"user\": \"sam\"\n}\n") << true;
        QTest::newRow("JSON on one line") << "x/auth.json" << QByteArray("{\"user\": \"sam\", \"refresh_token\": \"r-9a8b7c6d\"}\n") << true;
        QTest::newRow("XML password") << "x/settings.xml" << QByteArray("<server>\n  <password>s3cr3t-xml</password>\n</server>\n") << true;
        QTest::newRow("netrc line") << "x/netrc-copy" << QByteArray("machine example.com login sam password hunter22\n") << true;
        QTest::newRow("colon note") << "Documents/bank.txt" << QByteArray("Bank\nPassword: Tr0ub4dor&3\n") << true;
        QTest::newRow("YAML placeholder") << "x/cfg.yml" << QByteArray("password: changeme\ntoken: ${TOKEN}\n") << false;
        QTest::newRow("JSON without credentials") << "x/package.json" << QByteArray("{\"name\": \"app\", \"keywords\": [\"a\"]}\n") << false;
        QTest::newRow("YAML settings") << "x/ci.yml" << QByteArray("on: push\njobs:\n  build:\n    runs-on: ubuntu\n") << false;
        QTest::newRow("KeePass database") << "Documents/family.dat" << QByteArray::fromHex("03d9a29a67fb4bb5") + QByteArray(32, 1) << true;
    }

    void holdsSecret()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, secret);
        QTemporaryDir home;
        const QString path = home.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const SecretStores stores(home.path());
        QCOMPARE(stores.holdsSecret(path), secret);
        // A link to it is read as what it leads to.
        QVERIFY(QFile::link(path, home.filePath(u"link"_qs)));
        QCOMPARE(stores.holdsSecret(home.filePath(u"link"_qs)), secret);
        // A name alone says nothing of a file that is not there.
        QVERIFY(!stores.holdsSecret(home.filePath(u"Documents/missing-password.txt"_qs)));
    }

    // The contained shell reads further than the reader: a credential past the reader's bytes,
    // and one inside a gzip file.
    void contentFurtherIn()
    {
        QTemporaryDir home;
        const QString late = home.filePath(u"late.conf"_qs);
        QFile file(late);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(40 * 1024, '#') + "\nsecret_key = far-down-2718\n");
        file.close();
        QVERIFY(!SecretStores::holdsSecretContent(late));
        QVERIFY(SecretStores::holdsSecretContent(late, 1024 * 1024));
        QProcess gzip;
        gzip.setWorkingDirectory(home.path());
        gzip.start(u"sh"_qs, {u"-c"_qs, u"printf 'token = gz-3141592653\\n' | gzip > notes.txt.gz"_qs});
        QVERIFY(gzip.waitForFinished());
        QVERIFY(SecretStores::holdsSecretContent(home.filePath(u"notes.txt.gz"_qs)));
    }

    // A folder is never judged as a file: a virtual environment made as `.env` holds no settings.
    void folderNamedLikeAnEnvironmentFile()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(u"proj/.env/bin"_qs)));
        QVERIFY(!SecretStores(home.path()).holdsSecret(home.filePath(u"proj/.env"_qs)));
        QVERIFY(!SecretStores::holdsSecretContent(home.filePath(u"proj/.env"_qs)));
    }

    // Without a home given, the user's own is meant: a test's private $HOME here.
    void userHomeByDefault()
    {
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", "/h/private");
        const SecretStores stores;
        qputenv("HOME", savedHome);
        QVERIFY(stores.isSecretPath(u"/h/private/.ssh/id_ed25519"));
        QVERIFY(stores.containsSecretPaths(u"/h/private"));
        QVERIFY(!stores.isSecretPath(u"/h/other/.aws/credentials"));
    }

    void reason()
    {
        const QString reason = CommandRiskReasons::readsSecrets();
        QVERIFY(reason.startsWith(u"This command "));
        QVERIFY(reason.contains(u"AI model"));
        QVERIFY(reason.endsWith(u'.'));
    }
};

QTEST_GUILESS_MAIN(TestSecretStores)
#include "tst_secretstores.moc"
