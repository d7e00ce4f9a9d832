#include "agent/OutputSecrets.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace olto;

namespace {

// A small picture's PNG bytes, as `base64 picture.png` prints them (wrapped at 76).
QString pictureBase64(bool wrapped)
{
    QImage image(48, 48, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 5, y * 5, (x * y) % 256, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString encoded = QString::fromLatin1(png.toBase64());
    if (!wrapped)
        return encoded;
    QStringList lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines.append(encoded.mid(at, 76));
    return lines.join(u'\n') + u'\n';
}

const QString privateKey = QStringLiteral(
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "QyNTUxOQAAACDx3kJ9qV2mQ8wZ7yR4tP1sL6nA0cE5fH3jK8bW2uX9vQAAAJgAAAAAAAAA\n"
    "-----END OPENSSH PRIVATE KEY-----\n");

} // namespace

class TestOutputSecrets : public QObject {
    Q_OBJECT

private slots:
    // Each shape in a secret form, where `secret` is what must not reach the model, and in a
    // harmless form that passes as it is (`secret` empty).
    void outputs_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("secret");

        // The token shapes the risk check knows.
        QTest::newRow("token shape") << "origin\thttps://github.com/a/b (fetch)\nGH_TOKEN ghp_0123456789abcdefABCDEF0123456789ab\n"
                                     << "ghp_0123456789abcdefABCDEF0123456789ab";
        QTest::newRow("token shape, prefix in prose") << "tokens start with ghp_ or sk_live_ on that host\n" << "";
        QTest::newRow("jwt in a log") << "GET /api 200 auth=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTYifQ.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk\n"
                                      << "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTYifQ.dBjftJeZ4CVPmB92K27uhbUJU1p1r_wW1gFWFOEjXk";
        // Private key blocks.
        QTest::newRow("private key") << privateKey << "b3BlbnNzaC1rZXktdjE";
        QTest::newRow("public key") << "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIPx3kJ9qV2mQ8wZ7yR4tP1sL6nA0cE5fH3jK8bW2uX9v me@laptop\n"
                                    << "";
        // otpauth seeds.
        QTest::newRow("otpauth seed") << "otpauth://totp/Bank:me?secret=JBSWY3DPEHPK3PXP&issuer=Bank\n" << "JBSWY3DPEHPK3PXP";
        QTest::newRow("otpauth without seed") << "scan the otpauth:// code with your phone\n" << "";
        // user:password@ in addresses, and curl's logins.
        QTest::newRow("url password") << "origin\thttps://me:s3cr3tpass@git.example.com/r.git (fetch)\n" << "s3cr3tpass";
        QTest::newRow("url without password") << "origin\thttps://git.example.com/r.git (fetch)\n" << "";
        QTest::newRow("curlrc user") << "user = \"ann:Wint3rSun\"\n" << "Wint3rSun";
        QTest::newRow("docker user and group") << "docker run -u 1000:1000 img\n" << "";
        // A value after a label of the password kind, in each syntax and language.
        QTest::newRow("prose note") << "Home wifi: Tiefgarage / pw Tr0ub4dor&3\n" << "Tr0ub4dor&3";
        QTest::newRow("prose without value") << "Change the password in the router's settings.\n" << "";
        QTest::newRow("env file") << "DB_HOST=localhost\nDB_PASSWORD=correct horse battery\n" << "correct horse battery";
        QTest::newRow("ini") << "[mail]\nuser = ann\npassword = hunter2\n" << "hunter2";
        QTest::newRow("yaml") << "db:\n  user: app\n  password: \"Sunny-Day-42\"\n" << "Sunny-Day-42";
        QTest::newRow("json") << "{\"user\": \"app\", \"api_key\": \"k3y-7f8a9b0c\", \"port\": 5432}\n" << "k3y-7f8a9b0c";
        QTest::newRow("json without value") << "{\"user\": \"app\", \"password\": null, \"max_tokens\": 4096}\n" << "";
        QTest::newRow("xml") << "<server><user>app</user><password>gr33nTea</password></server>\n" << "gr33nTea";
        QTest::newRow("mail settings") << "IMAPAccount work\nUser ann@example.com\nPass sommerwind\n" << "sommerwind";
        QTest::newRow("downloader option") << "--username ann\n--password sommerwind\n" << "sommerwind";
        QTest::newRow("pin") << "alarm panel PIN: 4471\n" << "4471";
        QTest::newRow("recovery codes") << "Recovery codes:\n8f3k-2m9x\n7h2p-4n6q\n\nSaved.\n" << "8f3k-2m9x";
        QTest::newRow("German") << "WLAN-Passwort: Sonnenblume7\n" << "Sonnenblume7";
        QTest::newRow("French") << "mot de passe : Soleil2024!\n" << "Soleil2024!";
        QTest::newRow("Spanish") << "contraseña: perro123\n" << "perro123";
        QTest::newRow("exit code") << "make: *** [all] Error 2\nexit code: 2, HTTP status code 404\n" << "";
        // Code that names a variable holds no value.
        QTest::newRow("code naming a password variable")
            << "import os\npassword = os.environ[\"DB_PASSWORD\"]\ntoken = os.getenv(\"TOKEN\")\n"
               "def login(user: str, password: str) -> bool:\n    secret_key: Optional[str] = None\n    return check(password)\n"
            << "";
        QTest::newRow("grep over code with no values")
            << "src/auth.py:14:    password = request.form.get(\"password\")\n"
               "src/auth.py:20:def check_password(password):\n"
               "src/config.py:3:DB_PASSWORD = os.getenv(\"DB_PASSWORD\")\n"
               "src/models.ts:8:  password: string;\n"
               "src/cli.py:30:    parser.add_argument(\"--password\", help=\"the password to use\")\n"
               "src/user.go:12:\tPassword string `json:\"password\"`\n"
               "src/app.js:5:const token = localStorage.getItem('token');\n"
               "README.md:40:Set the password with `app --password-file`.\n"
            << "";
        QTest::newRow("code declarations")
            << "    passwd *entry = nullptr;\n    const CancelToken token = m_sessionToken;\n"
               "using Span = OutputSecrets::Span;\nclass TestOutputSecrets : public QObject {\n"
            << "";
        QTest::newRow("prose, tables and placeholders")
            << "// Checked for secrets: what looks like one is withheld.\n// Other keys are swallowed: the panel owns them.\n"
               "ii  base-passwd      3.6.1      amd64   Debian base system master password and group files\n"
               "bwrap --unsetenv XDG_SESSION_COOKIE --unsetenv DISPLAY\n"
               "grep -r password ~/Documents\n"
               "The address takes the form scheme://user:password@host.\n"
            << "";
        QTest::newRow("log line without a secret")
            << "May  1 12:00:01 host sshd[812]: Failed password for invalid user admin from 10.0.0.5 port 2222 ssh2\n"
               "May  1 12:00:03 host sshd[812]: Accepted publickey for ann from 10.0.0.2 port 50122 ssh2: ED25519 "
               "SHA256:uJ3kq9XbZ0vT2mP8rW5yL1nA4cE7fH6jK3bM9sD2gQw\n"
               "2024-05-01 12:00:04 INFO auth: password accepted for user ann, token expired at 12:00\n"
            << "";
        QTest::newRow("log line with a secret") << "2024-05-01 12:00:04 DEBUG login user=ann password=Wint3r!Sun ok\n"
                                                << "Wint3r!Sun";
        QTest::newRow("test harness") << "PASS: tst_login\nPASS: tst_tokens\nFAIL: tst_pins\n" << "";
        // Values with the shape of a secret, and runs that only look long.
        QTest::newRow("generated secret") << "SESSION=Zq8vT2mP8rW5yL1nA4cE7fH6jK3bM9sD\n" << "Zq8vT2mP8rW5yL1nA4cE7fH6jK3bM9sD";
        QTest::newRow("hashes and names")
            << "commit 3f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a39\n"
               "_ZN4olto13OltoShellTool11executeBashENS_19AgentParsedToolCallENS_11CancelTokenE\n"
               "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6 getUserAccountSettingsForDisplay2\n"
               "\"integrity\": \"sha512-Vq3dKz0xF9cNwLrT8yQ2pH5mJ1bA6eG4uS7oI0kZ3xR9wC8vN2lM5tY1qP6jB4hD7fE0gU3sA9zK==\"\n"
               "550e8400-e29b-41d4-a716-446655440000\n"
            << "";
        // base64: a picture is no secret; encoded text holding one is.
        QTest::newRow("base64 of a picture") << "data:image/png;base64," + pictureBase64(false) + "\n" << "";
        QTest::newRow("base64 of a picture, wrapped") << pictureBase64(true) << "";
        QTest::newRow("base64 of a password")
            << QString::fromLatin1(QByteArray("db_password=Wint3rSun\n").toBase64()) + "\n"
            << QString::fromLatin1(QByteArray("db_password=Wint3rSun\n").toBase64());
        QTest::newRow("base64 of plain text")
            << QString::fromLatin1(QByteArray("just a shopping list: eggs, milk\n").toBase64()) + "\n" << "";
    }

    void outputs()
    {
        QFETCH(QString, output);
        QFETCH(QString, secret);
        const std::optional<QString> withheld = OutputSecrets::withheld(output);
        if (secret.isEmpty()) {
            QVERIFY2(!withheld, qPrintable(withheld.value_or(QString())));
            return;
        }
        QVERIFY2(withheld, qPrintable(output));
        QVERIFY2(!withheld->contains(secret), qPrintable(*withheld));
        QVERIFY(withheld->contains(OutputSecrets::withheldMark()));
        QVERIFY(withheld->endsWith(u'\n' + OutputSecrets::withheldNote()));
    }

    // Only the value goes: the rest of the output still tells the model what happened.
    void keepsWhatIsNoSecret()
    {
        const std::optional<QString> withheld =
            OutputSecrets::withheld(u"Exit code: 0\nuser = ann\npassword = hunter2\nport = 993\n"_qs);
        QVERIFY(withheld);
        QCOMPARE(*withheld, u"Exit code: 0\nuser = ann\npassword = [withheld]\nport = 993\n"_qs + OutputSecrets::withheldNote());
    }

    // The cost of a look, for the record (no bound: a test never depends on the machine's speed).
    void costPer100Kilobytes()
    {
        QString text;
        QRandomGenerator random(7);
        const QStringList lines{u"2024-05-01 12:00:04 INFO request GET /api/items?page=3 200 12ms"_qs,
                                u"src/auth.py:14:    password = request.form.get(\"password\")"_qs,
                                u"commit 3f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a39"_qs,
                                u"    \"dependencies\": { \"left-pad\": \"^1.3.0\", \"token-parser\": \"2.1.0\" },"_qs,
                                u"drwxr-xr-x  2 ann ann 4096 May  1 12:00 Documents"_qs};
        while (text.size() < 100 * 1024)
            text += lines.at(random.bounded(int(lines.size()))) + u'\n';
        QList<qint64> nanoseconds;
        for (int round = 0; round < 101; ++round) {
            QElapsedTimer timer;
            timer.start();
            const QList<OutputSecrets::Span> spans = OutputSecrets::find(text);
            nanoseconds.append(timer.nsecsElapsed());
            QVERIFY(spans.isEmpty());
        }
        std::sort(nanoseconds.begin(), nanoseconds.end());
        qInfo("median cost of the output check: %.2f ms per 100 KB", double(nanoseconds.at(50)) / 1e6);
    }
};

QTEST_GUILESS_MAIN(TestOutputSecrets)
#include "tst_outputsecrets.moc"
