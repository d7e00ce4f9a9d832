#include "agent/OutputSecrets.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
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
    // Each shape in a secret form, where `secret` is what must not reach the model (several
    // parted by `|`), and in a harmless form that passes as it is (`secret` empty).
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
        // Settings whose password is no NAME=VALUE.
        QTest::newRow("chat servers' list")
            << "v=2.16.1\n\nN=Libera.Chat\nL=6\nI=ann\nU=ann\nP=sommerwind\nE=UTF-8 (Unicode)\nF=19\nD=0\nS=irc.libera.chat/6697\n"
            << "sommerwind";
        QTest::newRow("P= in other settings") << "[layout]\nN=3\nW=1920\nP=landscape\nH=1080\n" << "";
        QTest::newRow("netrc on one line") << "machine mail.example.com login ann password sommerwind\n" << "sommerwind";
        QTest::newRow("netrc, wrapped") << "machine mail.example.com\n  login ann\n  password sommerwind\n" << "sommerwind";
        QTest::newRow("curl's option") << "--user ann:sommerwind\n" << "sommerwind";
        QTest::newRow("Pass and --password without a value")
            << "Pass the salt, please.\nPass 2 of 3 done\n--password\n--password \"$YTDLP_PASSWORD\"\n"
               "--username ann --password-file ~/.ytpw\n"
            << "";
        // Notes in the user's own words.
        QTest::newRow("wifi note") << "Home wifi: MyNet / pw hunter2-Lake\n" << "hunter2-Lake";
        QTest::newRow("alarm code") << "alarm panel: 4471\n" << "4471";
        QTest::newRow("codes by what they open") << "Safe: 2580\nGarage door - 13791\nFront door code 2468#\n"
                                                 << "2580|13791|2468";
        QTest::newRow("notes naming the same things")
            << "the alarm panel is in the hall\npin the tab before you close it\nsafe: yes\nalarm: 07:30\n"
               "TODO:\n- call the locksmith about the door\n- renew passport 2026\n- buy 4 light bulbs\n"
            << "";
        QTest::newRow("recovery codes under a heading")
            << "GitHub recovery codes\n\n7c5e1-0d9a2\n8f3b4-a61c7\n2b9d0-e4f58\n6a1c3-9b7e2\n"
               "0e8f5-c2d46\n4d7a9-1f3b0\n9c2e6-b8a41\n1b5f8-d3c97\n"
            << "7c5e1-0d9a2|1b5f8-d3c97";
        QTest::newRow("backup codes, numbered")
            << "SAVE YOUR BACKUP CODES\nKeep these backup codes somewhere safe but accessible.\n\n"
               "1. 4817 2291\t\t6. 9034 1187\n2. 5562 8810\t\t7. 3309 6742\n3. 7745 0193\t\t8. 2281 5590\n"
               "4. 1026 7738\t\t9. 6613 4429\n5. 8890 3356\t\t10. 4471 9902\n"
            << "4817 2291|9034 1187|4471 9902";
        QTest::newRow("wallet seed words")
            << "Wallet seed: abandon ability able about above absent absorb abstract absurd abuse access accident\n"
            << "abandon|accident";
        QTest::newRow("recovery phrase, one word a line")
            << "Recovery phrase\n1. legal\n2. winner\n3. thank\n4. year\n5. wave\n6. sausage\n7. worth\n"
               "8. useful\n9. legal\n10. winner\n11. thank\n12. yellow\n"
            << "sausage|yellow";
        QTest::newRow("seeds and codes that are none")
            << "random seed: 42\nseed the database with 12 rows of test data before you run it\n"
               "Recovery codes are shown once; store them in your password manager.\n"
            << "";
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
        for (const QString &each : secret.split(u'|'))
            QVERIFY2(!withheld->contains(each), qPrintable(*withheld));
        QVERIFY(withheld->contains(OutputSecrets::withheldMark()));
        QVERIFY(withheld->endsWith(u'\n' + OutputSecrets::withheldNote()));
    }

    // A dump (xxd, od, hexdump) shows a file's bytes a few at a time, or only as numbers: it is
    // looked at as the bytes it shows. Each row's dump is made by the program itself; the lines
    // that show a byte of `secret` are those that change when the secret does, and none of them
    // may reach the model. `secret` empty: the dump passes as it is.
    void dumps_data()
    {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("secret");
        const QByteArray settings = "user=ann\ndb_password=Wint3rSunrise\nport=5432\n";
        const QByteArray token = "deploy ghp_0123456789abcdefABCDEF0123456789ab\n";
        const QByteArray password = "Wint3rSunrise";
        const QByteArray ghToken = "ghp_0123456789abcdefABCDEF0123456789ab";
        const QByteArray notes = "shopping: eggs, milk, 2 loaves\nthe alarm panel is in the hall\n";
        QByteArray picture;
        {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(qRgb(40, 120, 200));
            QBuffer buffer(&picture);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        const QList<QStringList> programs{{u"xxd"_qs},          {u"xxd"_qs, u"-p"_qs},      {u"xxd"_qs, u"-i"_qs},
                                          {u"xxd"_qs, u"-g1"_qs}, {u"od"_qs, u"-c"_qs},      {u"od"_qs, u"-An"_qs, u"-c"_qs},
                                          {u"od"_qs, u"-b"_qs},   {u"od"_qs, u"-x"_qs},      {u"od"_qs, u"-An"_qs, u"-tx1"_qs},
                                          {u"od"_qs, u"-tx1z"_qs}, {u"hexdump"_qs},          {u"hexdump"_qs, u"-C"_qs},
                                          {u"hexdump"_qs, u"-c"_qs}};
        for (const QStringList &program : programs) {
            const QByteArray name = program.join(u' ').toUtf8();
            QTest::newRow(name + ", password") << program << settings << password;
            QTest::newRow(name + ", token") << program << token << ghToken;
            QTest::newRow(name + ", notes") << program << notes << QByteArray();
        }
        QTest::newRow("xxd, picture") << QStringList{u"xxd"_qs} << picture << QByteArray();
        QTest::newRow("hexdump -C, picture") << QStringList{u"hexdump"_qs, u"-C"_qs} << picture << QByteArray();
    }

    void dumps()
    {
        QFETCH(QStringList, program);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, secret);
        const auto dump = [&program](const QByteArray &bytes) {
            QProcess process;
            process.start(program.first(), program.mid(1));
            process.write(bytes);
            process.closeWriteChannel();
            process.waitForFinished(test::realTimeBound(30000));
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        if (QStandardPaths::findExecutable(program.first()).isEmpty())
            QSKIP("the program is not installed here");
        const QString output = dump(content);
        QVERIFY(!output.isEmpty());
        const std::optional<QString> withheld = OutputSecrets::withheld(output);
        if (secret.isEmpty()) {
            QVERIFY2(!withheld, qPrintable(withheld.value_or(QString())));
            return;
        }
        QVERIFY2(withheld, qPrintable(output));
        const QStringList shown = output.split(u'\n');
        const QStringList other = dump(QByteArray(content).replace(secret, QByteArray(secret.size(), 'Z'))).split(u'\n');
        QCOMPARE(other.size(), shown.size());
        for (qsizetype line = 0; line < shown.size(); ++line) {
            if (shown[line] != other[line])
                QVERIFY2(!withheld->contains(shown[line]), qPrintable(*withheld));
        }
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
                                u"drwxr-xr-x  2 ann ann 4096 May  1 12:00 Documents"_qs,
                                u"    return check(value, m_sessionToken);"_qs,
                                u"00000000: 7f45 4c46 0201 0100 0000 0000 0000 0000  .ELF............"_qs};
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
